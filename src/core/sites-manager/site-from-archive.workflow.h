#pragma once

#include "core/files/ignore-file.service.h"
#include "core/logging/log-value.h"
#include "core/models/local-file-entry.model.h"
#include "core/models/site.model.h"
#include "core/models/snapshot-entry.model.h"
#include "core/sites-manager/site-workflow.h"
#include "core/sites/sites.service.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

// A new website made from a ZIP archive the user chose: the steps the sites screen and the
// drop zone of the download screen share. One object per archive; it remembers what it has
// learnt so far, so a failure can be logged with what is known.
class SiteFromArchive {
public:
    using Progress = std::function<void(double)>;

    SiteFromArchive(SiteWorkflowServices services, QString zipPath, Progress progress);

    // Uploads the archive without a site id (the service creates the website), unpacks it into
    // the root folder under the new slug and waits until the service lists its files.
    // withIgnoreFile: a default ".vantleignore" is written when the archive brought none.
    QCoro::Task<void> uploadAndUnpack(bool withIgnoreFile);

    // Replaces the new website's snapshots: each local file paired with the service's file.
    // remoteHashFromLocal: the rows take the local hash as the remote one. The files are those
    // unpacked from the archive, or, with listAgain, the folder as it is now. A file the service
    // does not list gets no row: it still has to go up, and a pull must never take it for one
    // deleted on the service. Returns the rows.
    QCoro::Task<QList<SnapshotEntry>> saveSnapshots(bool remoteHashFromLocal, bool listAgain = false);

    // Stores the new website's record at the end of the list.
    QCoro::Task<void> insertSite(QDateTime now);
    // Throws "The service did not confirm: …" naming the unpacked files the service still did not
    // list when the wait for it ended: the website stands, but those files did not arrive.
    void requireConfirmed() const;

    // "archivePath", then "sitePid", "slug" and "localPath" as far as they are known, and
    // "previousFolder" when a folder of that name had to make room.
    LogDetails knownDetails() const;

    const QString &zipPath() const { return m_zipPath; }
    qint64 siteId() const { return m_siteId.value_or(0); }
    const QString &pid() const { return m_pid; }
    const QString &slug() const { return m_slug; }
    const QString &url() const { return m_url; }
    const QString &rootFolder() const { return m_root; }
    const QString &folder() const { return m_folder; }
    const QList<RemoteFileEntry> &remoteFiles() const { return m_remoteFiles; }

    // The record of the new website: title = slug, the address without its "https://".
    SiteModel newSite(QDateTime now, int sort) const;

private:
    SiteWorkflowServices m_services;
    QString m_zipPath;
    Progress m_progress;
    IgnoreFileService m_ignoreFiles;

    std::optional<qint64> m_siteId;
    QString m_pid;
    QString m_slug;
    QString m_url;
    QString m_root;
    QString m_folder;
    QString m_previousFolder;
    QList<LocalFileEntry> m_localFiles;
    QList<RemoteFileEntry> m_remoteFiles;
};
