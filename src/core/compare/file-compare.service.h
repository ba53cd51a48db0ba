#pragma once

#include "core/compare/file-comparison.model.h"
#include "core/models/remote-file-entry.model.h"
#include "core/models/site.model.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <qcoro/qcorotask.h>

class DatabaseService;
class FilesService;
class SitesService;

namespace TemporaryNames {
class InUse;
}

// Compares changed or conflicting files of a website with the service's versions. The service's
// versions come in one archive into a folder of the app's own (user-only, never the site folder)
// and the latest kKeptFetches of them stay for as long as this service lives, so the view can
// hand both files to the system; the folder goes with the service, and one left by a process
// that ended goes at the next start.
class FileCompareService {
public:
    // How many fetched copies stay: enough for the compares a user has open, without piling up
    // over a long session.
    static constexpr int kKeptFetches = 8;

    // folder: where the fetched copies go, each process in a folder of its own inside it.
    FileCompareService(
        SitesService *sites, FilesService *files, DatabaseService *database, QString folder = defaultFolder());
    ~FileCompareService();
    FileCompareService(const FileCompareService &) = delete;
    FileCompareService &operator=(const FileCompareService &) = delete;

    // Under the per-user cache folder.
    static QString defaultFolder();

    // One comparison per path (paths on the service), in the given order. A failed fetch throws
    // and leaves no copy behind; the site folder is only read.
    QCoro::Task<QList<FileComparison>> compare(SiteModel site, QStringList paths);
    // The same with the service's file list just fetched by the caller.
    QCoro::Task<QList<FileComparison>> compare(SiteModel site, QStringList paths, QList<RemoteFileEntry> remoteFiles);

private:
    // The service's versions of the paths, unpacked into a new folder of ours; its path.
    QCoro::Task<QString> fetch(SiteModel site, QStringList paths);
    QString sessionFolder();
    void removeSessionWhenEmpty();

    SitesService *m_sites;
    FilesService *m_files;
    DatabaseService *m_database;
    QString m_folder;
    QString m_session;
    std::unique_ptr<TemporaryNames::InUse> m_inUse;
    int m_fetches = 0;
    int m_activeFetches = 0;
    // The folders of the successful fetches, oldest first.
    QStringList m_kept;
};
