#pragma once

#include "core/sites/sites.service.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class FilesService;

// A whole website folder assembled in a folder of ours in the root folder before it takes its
// place: created exclusively under a name no user or other website holds, never one from the
// service (a slug or an id), and removed with everything in it when the object goes.
// Blocking: for worker threads.
class StagedSiteFolder {
public:
    // Throws when the folder cannot be made.
    explicit StagedSiteFolder(const QString &root);
    ~StagedSiteFolder();
    StagedSiteFolder(const StagedSiteFolder &) = delete;
    StagedSiteFolder &operator=(const StagedSiteFolder &) = delete;

    QString archivePath() const { return m_folder + QStringLiteral("/site.zip"); }
    QString contentFolder() const { return m_folder + QStringLiteral("/site"); }

    // Throws, naming the path, when a file the service lists is missing from the content or holds
    // other bytes than listed.
    void verify(const QList<RemoteFileEntry> &listing) const;

    // Downloads the archive at url into a staged folder in root, checks it against the service's
    // listing and puts it in place of destination, whose old content is set aside first (the
    // trash, else beside it) and put back when the move fails. Returns where the old content went.
    // progress hears 0.4 before the download, 0.6 before unpacking and 0.8 before the move.
    static QCoro::Task<std::optional<QString>> place(FilesService *files, QString root, QString url,
        QList<RemoteFileEntry> listing, QString destination, std::function<void(double)> progress);

private:
    QString m_folder;
};
