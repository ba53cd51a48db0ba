#pragma once

#include "service-database.store.h"

#include <QHash>
#include <QString>
#include <atomic>
#include <mutex>
#include <optional>

namespace devserver {

// Download links: archives built on request, kept on disk under <data>/downloads/ and
// reachable for a while through a random token. Test controls can queue a ready-made
// archive for a site's next download.
class DownloadsStore {
public:
    DownloadsStore(ServiceDatabase &db, const QString &dataDir, std::atomic<int> &ttlSeconds);

    // Takes the archive file over and returns the token of its link.
    QString publish(const QString &zipFile);
    // The archive file of a live link.
    std::optional<QString> archiveOf(const QString &token);
    // Expires every link at once (tests of expiry).
    void expireAll();

    void setNextArchive(const QString &pid, const QString &zipFile);
    // The queued archive of the site, handed over once.
    std::optional<QString> takeNextArchive(const QString &pid);

private:
    void purgeExpired();

    ServiceDatabase &m_db;
    QString m_dir;
    std::atomic<int> &m_ttlSeconds;
    std::mutex m_mutex;
    QHash<QString, QString> m_nextArchives;
};

} // namespace devserver
