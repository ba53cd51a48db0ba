#pragma once

#include "core/files/ignore-file.service.h"
#include "core/models/local-file-entry.model.h"
#include "core/models/operation-outcome.model.h"
#include "core/models/site.model.h"
#include "core/sites/sites.service.h"
#include "core/sync/replaced-files.h"
#include "core/sync/sync-result.model.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class DatabaseService;
class FilesService;
class SharedPreferencesService;
class SiteFolderChange;

// Three-way change detection of a downloaded website (last snapshot, local folder, service)
// and the transfers that bring both sides and the snapshots back in step.
class FileSyncService {
public:
    using Progress = std::function<void(double)>;
    using Messages = std::function<void(QString)>;
    // Collects the local work a transfer gave up and where each version went (the trash, replaced/).
    using Places = std::shared_ptr<QList<SetAsideCopy>>;
    // Collects the paths a transfer left alone and why: a path that leads out of the site folder
    // (through a link), or a file that is the one just written under another name.
    using Skipped = std::shared_ptr<QList<LeftPath>>;

    // replacedFiles: where given-up local work goes when the trash cannot take it.
    FileSyncService(DatabaseService *database, FilesService *files, SitesService *sites,
        SharedPreferencesService *preferences,
        ReplacedFiles replacedFiles = ReplacedFiles(ReplacedFiles::defaultDataFolder()));

    // Never fails: an error is logged and answered with the empty result.
    QCoro::Task<SyncResult> detectChanges(
        SiteModel site, std::optional<QList<RemoteFileEntry>> remoteFiles = std::nullopt);
    // A site folder's listing, as a detection takes it. Started ahead of the detection (while the
    // service's lists are on their way), it spares the detection the wait for the folder; it
    // fails as the detection would when the folder cannot be listed.
    using Listing = QCoro::Task<QList<LocalFileEntry>>;
    Listing listSiteFolder(SiteModel site);
    // The same detection for callers that must not read a failure as "no changes": it throws
    // the error that detectChanges logs. listedAhead: the folder's listing, already started.
    QCoro::Task<SyncResult> detectChangesChecked(SiteModel site,
        std::optional<QList<RemoteFileEntry>> remoteFiles = std::nullopt, std::optional<Listing> listedAhead = {});

    bool isSyncInProgress(qint64 siteId) const { return m_syncingSiteIds.value(siteId) > 0; }

    // Marks the website as transferring while the action runs. The mark counts, so two
    // overlapping transfers of one website keep it until the last of them ends.
    template <typename T> QCoro::Task<T> withSyncGuard(qint64 siteId, std::function<QCoro::Task<T>()> action)
    {
        SyncMark mark(m_syncingSiteIds, siteId);
        QCoro::Task<T> running = action();
        co_return co_await std::move(running);
    }

    // The detection of the frequent local pass, which never asks the service: its side is the
    // cached list or, without one, the service as the last sync left it.
    QCoro::Task<SyncResult> detectLocally(SiteModel site, std::optional<QList<RemoteFileEntry>> cachedList);

    // Before anything goes up, each path must still be on the service as it was at the last sync
    // (or already hold what goes up): a change made there since is a change nobody reviewed, and
    // the upload fails naming it. replacing: the service's versions the user chose to replace
    // (path -> the hash they saw, empty for "absent"), which take the place of the last sync's.
    // A site folder, or the root folder above it, that is a symbolic link fails every transfer
    // and detection, naming the folder.
    QCoro::Task<void> uploadFiles(QStringList paths, Progress progress, SiteModel site, bool updateOnlySelectedFiles,
        QHash<QString, QString> replacing = {}, Skipped skipped = {});
    QCoro::Task<void> downloadFiles(QStringList paths, Progress progress, SiteModel site, bool updateOnlySelectedFiles,
        Places setAside = {}, Skipped skipped = {});
    QCoro::Task<void> undoLocalChanges(QStringList paths, Messages messages, Progress progress, SiteModel site,
        Places setAside = {}, Skipped skipped = {});
    // The site's folder; throws, naming the folder, when it or the root folder above it is a
    // symbolic link (what it leads to was never chosen to be published).
    QCoro::Task<QString> checkedSiteFolder(SiteModel site) const;
    // The sync-back of an upload; never fails.
    QCoro::Task<void> syncDownloadFiles(QStringList serverPaths, SiteModel site);
    // Removes dirPath and then each emptied ancestor, stopping below siteFolder.
    static void removeEmptyParentDirectories(const QString &dirPath, const QString &siteFolder);

private:
    class SyncMark {
    public:
        SyncMark(QHash<qint64, int> &marks, qint64 siteId);
        ~SyncMark();
        SyncMark(const SyncMark &) = delete;
        SyncMark &operator=(const SyncMark &) = delete;

    private:
        QHash<qint64, int> &m_marks;
        qint64 m_siteId;
    };

    // What the service's side is when no list is given.
    enum class RemoteSide { fetchWhenUnlisted, lastSyncedWhenUnlisted };

    QCoro::Task<SyncResult> detect(
        SiteModel site, std::optional<QList<RemoteFileEntry>> remoteFiles, std::optional<Listing> listedAhead);
    // The one detector: the folder, the snapshot rows and the service's side, classified by the
    // change rule with the user's delete preference.
    QCoro::Task<SyncResult> classify(SiteModel site, std::optional<QList<RemoteFileEntry>> remoteFiles,
        RemoteSide unlisted, std::optional<Listing> listedAhead = {});
    QCoro::Task<HashCollection> _collectHashes(
        SiteModel site, std::optional<QList<RemoteFileEntry>> remoteFiles, std::optional<Listing> listedAhead);
    // The one path of uploads and downloads: the website is marked as transferring while work
    // runs, and a failure is logged under failureMessage before it reaches the caller.
    QCoro::Task<void> transfer(qint64 siteId, QString failureMessage, std::function<QCoro::Task<void>()> work);
    QCoro::Task<void> upload(QStringList paths, Progress progress, SiteModel site, bool updateOnlySelectedFiles,
        QHash<QString, QString> replacing, Skipped skipped);
    // The paths of uploads and deletions whose copy on the service is neither the last-synced
    // one (nor the one in replacing) nor what goes up.
    QCoro::Task<QStringList> changedOnService(
        SiteModel site, QHash<QString, QString> sending, QStringList deleting, QHash<QString, QString> replacing);
    QCoro::Task<void> download(QStringList paths, Progress progress, SiteModel site, bool updateOnlySelectedFiles,
        Places setAside, Skipped skipped);
    // uploadedHashes: remote path -> the local hash that went up; a path without one is compared
    // with its snapshot row.
    QCoro::Task<void> syncBack(QStringList serverPaths, QHash<QString, QString> uploadedHashes, SiteModel site);
    QCoro::Task<void> syncBackGuarded(QStringList serverPaths, QHash<QString, QString> uploadedHashes, SiteModel site);
    QCoro::Task<QString> localRootFolder() const;

    DatabaseService *m_database;
    FilesService *m_files;
    SitesService *m_sites;
    SharedPreferencesService *m_preferences;
    IgnoreFileService m_ignoreFiles;
    ReplacedFiles m_replacedFiles;
    QHash<qint64, int> m_syncingSiteIds;
};
