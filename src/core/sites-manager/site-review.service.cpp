#include "core/sites-manager/site-review.service.h"

#include "core/compare/file-compare.service.h"
#include "core/database/database.service.h"
#include "core/errors/app-exception.h"
#include "core/feedback/navigation.service.h"
#include "core/feedback/popup.service.h"
#include "core/feedback/toast.service.h"
#include "core/files/files.service.h"
#include "core/files/ignore-file.service.h"
#include "core/files/private-temporary-folder.h"
#include "core/logging/app-logger.h"
#include "core/logging/user-activity-log.service.h"
#include "core/paths/path-guard.h"
#include "core/sites-manager/sites-manager.service.h"
#include "core/sync/file-sync.service.h"
#include "core/sync/snapshot-rows.h"
#include "core/threads/background-work.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>

namespace {

using Flag = SitesState::Flag;

qint64 nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

// What a review shows of a file the service lists: its path and, when the service sent one, its
// time (without one the dialog shows the present moment).
ReviewEntry reviewEntry(const RemoteFileEntry &entry)
{
    return ReviewEntry {.path = entry.path, .modified = entry.modified};
}

QHash<QString, QString> hashesByPath(const QList<RemoteFileEntry> &remoteFiles)
{
    QHash<QString, QString> hashes;
    for (const RemoteFileEntry &entry : remoteFiles)
        hashes.insert(entry.path, entry.hash);
    return hashes;
}

QString withoutHttps(QString url)
{
    const qsizetype at = url.indexOf(QStringLiteral("https://"));
    if (at >= 0)
        url.remove(at, 8);
    return url;
}

void removeQuietly(const QString &file)
{
    if (!file.isEmpty() && QFileInfo::exists(file))
        QFile::remove(file);
}

// Deleted entries first, then by path in code-unit order.
void sortDeletedFirst(QList<ReviewEntry> &entries)
{
    std::stable_sort(entries.begin(), entries.end(), [](const ReviewEntry &a, const ReviewEntry &b) {
        if (a.deleted != b.deleted)
            return a.deleted;
        return a.path < b.path;
    });
}

} // namespace

SiteReview::SiteReview(
    SitesManagerService *manager, SiteWorkflowServices services, PopupService *popup, ReplacedFiles replacedFiles)
    : m_manager(manager)
    , m_services(services)
    , m_popup(popup)
    , m_replacedFiles(std::move(replacedFiles))
{
    if (services.sites && services.files && services.database)
        m_compare = std::make_unique<FileCompareService>(services.sites, services.files, services.database);
}

SiteReview::~SiteReview() = default;

void SiteReview::closeDialog() const
{
    if (NavigationService *navigator = navigation ? navigation() : nullptr)
        navigator->backFromPopup();
}

// ---- dispatch ----

QCoro::Task<void> SiteReview::startUpload(SiteModel site)
{
    return startTransfer(std::move(site), Direction::upload);
}

QCoro::Task<void> SiteReview::startDownload(SiteModel site)
{
    return startTransfer(std::move(site), Direction::download);
}

QCoro::Task<void> SiteReview::startTransfer(SiteModel site, Direction direction)
{
    const qint64 id = site.id();
    const bool upload = direction == Direction::upload;
    const SitesState &state = m_manager->state();
    if (state.flag(Flag::hasConflicts, id)) {
        auto opening = openSyncConflictPopup(site);
        co_await std::move(opening);
        co_return;
    }
    // A website the service deleted can still be downloaded, never uploaded to.
    if (state.flag(Flag::planExpired, id) || (upload && state.flag(Flag::deletedOnServer, id)))
        co_return;
    if (!upload) {
        auto downloading
            = m_manager->operations().siteDownloader().startDownload(site, state.flag(Flag::hasRemoteChanges, id));
        co_await std::move(downloading);
        co_return;
    }
    if (state.flag(Flag::hasLocalChanges, id)) {
        auto uploading = m_manager->operations().siteUploader().startUpload(site, true);
        co_await std::move(uploading);
        co_return;
    }
    // A full upload replaces the website's content: an edit made on the service since the last
    // check would be gone. Look first, and let the user review what the service has.
    std::optional<SyncResult> changes;
    try {
        auto fetching = m_services.sites->getRemoteFiles(site.pid());
        const QList<RemoteFileEntry> remoteFiles = co_await std::move(fetching);
        // The dialogs read the manager's list: they must show what this look found.
        m_manager->state()._storeRemoteFiles(site.pid(), remoteFiles);
        auto detecting = m_services.fileSync->detectChangesChecked(site, remoteFiles);
        changes = co_await std::move(detecting);
    } catch (const std::exception &error) {
        AppLogger::log(QStringLiteral("SitesManagerService.startUpload: check failed"), {{"error", errorText(error)}});
    }
    if (!changes) {
        m_services.toast->showErrorToast();
        co_return;
    }
    if (changes->conflictCount() > 0) {
        auto opening = openSyncConflictPopup(site);
        co_await std::move(opening);
        co_return;
    }
    if (changes->remoteCount() > 0) {
        auto opening = openChangesPopup(site, true);
        co_await std::move(opening);
        co_return;
    }
    auto uploading = m_manager->operations().siteUploader().startUpload(site, changes->localCount() > 0);
    co_await std::move(uploading);
}

// ---- the dialogs ----

QCoro::Task<QList<RemoteFileEntry>> SiteReview::remoteFilesOf(SiteModel site, bool fetchWhenEmpty)
{
    const auto cached = m_manager->state().remoteFilesCache().constFind(site.pid());
    if (cached != m_manager->state().remoteFilesCache().constEnd() && (!fetchWhenEmpty || !cached->isEmpty()))
        co_return *cached;
    auto fetching = m_services.sites->getRemoteFiles(site.pid());
    co_return co_await std::move(fetching);
}

QCoro::Task<ChangedPaths> SiteReview::getChangedFilesForSite(SiteModel site)
{
    if (m_manager->state().flag(Flag::deletedOnServer, site.id()))
        co_return ChangedPaths {};
    auto listing = remoteFilesOf(site, false);
    const QList<RemoteFileEntry> remoteFiles = co_await std::move(listing);
    auto detecting = m_services.fileSync->detectChanges(site, remoteFiles);
    const SyncResult result = co_await std::move(detecting);
    co_return ChangedPaths {result.localPaths(), result.remotePaths(), result.conflictPaths()};
}

QCoro::Task<QList<ReviewEntry>> SiteReview::changedFileEntries(
    SiteModel site, QStringList paths, bool isRemote, QList<RemoteFileEntry> remoteFiles)
{
    auto listing = localFilesByRemotePath(site);
    const QHash<QString, LocalFileEntry> localByRemotePath = co_await std::move(listing);
    QHash<QString, RemoteFileEntry> remoteByPath;
    for (const RemoteFileEntry &entry : remoteFiles)
        remoteByPath.insert(entry.path, entry);

    QList<ReviewEntry> entries;
    for (const QString &path : std::as_const(paths)) {
        const auto local = localByRemotePath.constFind(path);
        const auto remote = remoteByPath.constFind(path);
        if (isRemote) {
            if (remote != remoteByPath.constEnd()) {
                entries << reviewEntry(*remote);
                continue;
            }
            const qint64 modified = local != localByRemotePath.constEnd() ? local->modified : nowSeconds();
            entries << ReviewEntry {.path = path, .modified = modified, .deleted = true};
        } else if (local != localByRemotePath.constEnd()) {
            entries << ReviewEntry {.path = path, .modified = local->modified, .deleted = false};
        } else {
            const std::optional<qint64> remoteModified
                = remote != remoteByPath.constEnd() ? remote->modified : std::nullopt;
            const qint64 modified = remoteModified.value_or(nowSeconds());
            entries << ReviewEntry {.path = path, .modified = modified, .deleted = true};
        }
    }
    markSameContent(entries, localByRemotePath, remoteByPath);
    sortDeletedFirst(entries);
    co_return entries;
}

QCoro::Task<QHash<QString, LocalFileEntry>> SiteReview::localFilesByRemotePath(SiteModel site)
{
    if (!site.localPath() || site.localPath()->isEmpty())
        co_return QHash<QString, LocalFileEntry> {};
    auto readingMapping = m_services.database->getPathMapping(site.id());
    const QHash<QString, QString> mapping = co_await std::move(readingMapping);
    auto listing = m_services.files->getLocalFiles(*site.localPath());
    const QList<LocalFileEntry> localFiles = co_await std::move(listing);
    QHash<QString, LocalFileEntry> localByRemotePath;
    for (const LocalFileEntry &file : localFiles)
        localByRemotePath.insert(mapping.value(file.path, file.path), file);
    co_return localByRemotePath;
}

void SiteReview::markSameContent(QList<ReviewEntry> &entries, const QHash<QString, LocalFileEntry> &local,
    const QHash<QString, RemoteFileEntry> &remote)
{
    for (ReviewEntry &entry : entries) {
        const QString localHash = local.value(entry.path).hash;
        entry.sameContent = !localHash.isEmpty() && localHash == remote.value(entry.path).hash;
    }
}

void SiteReview::offerCompare(SiteChangesReview &review)
{
    if (!m_compare)
        return;
    FileCompareService *comparer = m_compare.get();
    const SiteModel site = review.site;
    review.compare = [comparer, site](QStringList paths) { return comparer->compare(site, paths); };
}

QCoro::Task<std::optional<SiteChangesReview>> SiteReview::changesReview(SiteModel site, bool isRemote)
{
    // The service has no files of a deleted website to compare with: there is nothing to review.
    if (m_manager->state().flag(Flag::deletedOnServer, site.id()))
        co_return std::nullopt;
    try {
        auto listing = remoteFilesOf(site, true);
        const QList<RemoteFileEntry> remoteFiles = co_await std::move(listing);
        auto collecting = getChangedFilesForSite(site);
        const ChangedPaths changed = co_await std::move(collecting);
        const QStringList paths = isRemote ? changed.remote : changed.local;
        if (paths.isEmpty() && !changed.conflicts.isEmpty()) {
            // The indicator was drawn before the other side changed the same files: what is left
            // to review is a conflict, and a link that opened nothing would leave the user guessing.
            auto reviewing = conflictReview(site);
            co_return co_await std::move(reviewing);
        }
        if (paths.isEmpty())
            co_return std::nullopt;
        auto building = changedFileEntries(site, paths, isRemote, remoteFiles);
        QList<ReviewEntry> entries = co_await std::move(building);
        SiteChangesReview review {.site = site,
            .kind = isRemote ? SiteChangesReview::Kind::remoteChanges : SiteChangesReview::Kind::localChanges,
            .entries = std::move(entries)};
        review.applySelected
            = [this, site, isRemote](QStringList ticked) { return applyChanges(site, isRemote, ticked); };
        review.discardSelected
            = [this, site, isRemote](QStringList ticked) { return discardFromDialog(site, isRemote, ticked); };
        offerCompare(review);
        co_return review;
    } catch (const std::exception &error) {
        AppLogger::log(QStringLiteral("SitesManagerService.openChangesPopup failed"), {{"error", errorText(error)}});
        m_services.toast->showErrorToast();
    }
    co_return std::nullopt;
}

QCoro::Task<void> SiteReview::openChangesPopup(SiteModel site, bool isRemote)
{
    auto reviewing = changesReview(site, isRemote);
    std::optional<SiteChangesReview> review = co_await std::move(reviewing);
    show(std::move(review));
}

void SiteReview::show(std::optional<SiteChangesReview> review) const
{
    if (review && showReview)
        showReview(std::move(*review));
}

QCoro::Task<void> SiteReview::applyChanges(SiteModel site, bool isRemote, QStringList paths)
{
    if (paths.isEmpty())
        co_return;
    if (sitesScreenOpen()) {
        m_manager->state().setSelectedSite(site);
        m_manager->state().setSelectedAction(site.id(), isRemote);
    }
    closeDialog();
    if (isRemote) {
        auto downloading
            = m_manager->operations().siteDownloader().downloadSelectedFiles(paths, QStringLiteral("Download changes"),
                {{"flow", "partial-download"}}, site, QStringLiteral("Changes downloaded successfully."), true);
        co_await std::move(downloading);
    } else {
        auto uploading
            = m_manager->operations().siteUploader().uploadSelectedFiles(paths, QStringLiteral("Upload changes"),
                {{"flow", "partial-upload"}}, site, QStringLiteral("Changes uploaded successfully!"), true);
        co_await std::move(uploading);
    }
}

QCoro::Task<void> SiteReview::discardFromDialog(SiteModel site, bool isRemote, QStringList paths)
{
    if (paths.isEmpty())
        co_return;
    closeDialog();
    auto discarding = discardSelectedChanges(site, paths, isRemote);
    co_await std::move(discarding);
}

QCoro::Task<std::optional<SiteChangesReview>> SiteReview::conflictReview(SiteModel site)
{
    // The service has no files of a deleted website to compare with: there is nothing to review.
    if (m_manager->state().flag(Flag::deletedOnServer, site.id()))
        co_return std::nullopt;
    try {
        auto listing = remoteFilesOf(site, true);
        const QList<RemoteFileEntry> remoteFiles = co_await std::move(listing);
        auto collecting = getChangedFilesForSite(site);
        const ChangedPaths changed = co_await std::move(collecting);
        if (changed.conflicts.isEmpty())
            co_return std::nullopt;
        const QSet<QString> conflicts(changed.conflicts.cbegin(), changed.conflicts.cend());
        SiteChangesReview review {.site = site, .kind = SiteChangesReview::Kind::conflicts};
        QHash<QString, RemoteFileEntry> remoteByPath;
        for (const RemoteFileEntry &entry : remoteFiles) {
            if (!conflicts.contains(entry.path))
                continue;
            review.entries << reviewEntry(entry);
            remoteByPath.insert(entry.path, entry);
        }
        auto listingLocal = localFilesByRemotePath(site);
        const QHash<QString, LocalFileEntry> localByRemotePath = co_await std::move(listingLocal);
        markSameContent(review.entries, localByRemotePath, remoteByPath);
        review.keepRemote = [this, site](QStringList ticked) { return resolveConflictsDownload(site, ticked); };
        review.keepLocal = [this, site](QStringList ticked) { return resolveConflictsUpload(site, ticked); };
        offerCompare(review);
        co_return review;
    } catch (const std::exception &error) {
        AppLogger::log(
            QStringLiteral("SitesManagerService.openSyncConflictPopup failed"), {{"error", errorText(error)}});
        m_services.toast->showErrorToast();
    }
    co_return std::nullopt;
}

QCoro::Task<void> SiteReview::openSyncConflictPopup(SiteModel site)
{
    auto reviewing = conflictReview(site);
    std::optional<SiteChangesReview> review = co_await std::move(reviewing);
    show(std::move(review));
}

QCoro::Task<void> SiteReview::resolveConflictsUpload(SiteModel site, QStringList paths)
{
    // The service's versions the dialog showed are the ones the user chose to replace; one that
    // changed again since stays.
    const QHash<QString, QString> shown = hashesByPath(m_manager->state().remoteFilesCache().value(site.pid()));
    QHash<QString, QString> replacing;
    for (const QString &path : std::as_const(paths))
        replacing.insert(path, shown.value(path));
    auto uploading = m_manager->operations().siteUploader().uploadSelectedFiles(paths,
        QStringLiteral("Resolve conflicts upload"), {{"flow", "conflict-resolution"}}, site,
        QStringLiteral("Conflicts resolved successfully."), true, replacing);
    co_await std::move(uploading);
}

QCoro::Task<void> SiteReview::resolveConflictsDownload(SiteModel site, QStringList paths)
{
    // The download sets the local versions aside itself, once the service's are here and verified:
    // a failed download leaves them where they are.
    auto downloading = m_manager->operations().siteDownloader().downloadSelectedFiles(paths,
        QStringLiteral("Resolve conflicts download"), {{"flow", "conflict-resolution"}}, site,
        QStringLiteral("Conflicts resolved successfully."), true);
    co_await std::move(downloading);
}

// ---- discard ----

QCoro::Task<void> SiteReview::discardSelectedChanges(SiteModel site, QStringList paths, bool isRemote)
{
    if (!site.localPath() || site.localPath()->isEmpty()) {
        m_services.toast->showErrorToast();
        co_return;
    }
    QString failure;
    try {
        if (isRemote) {
            auto discarding = discardRemote(site, paths);
            co_await std::move(discarding);
        } else {
            auto discarding = discardLocal(site, paths);
            co_await std::move(discarding);
        }
        auto refreshing = m_manager->refreshSites();
        co_await std::move(refreshing);
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (failure.isEmpty())
        co_return;
    m_manager->state()._safeRemoveUploads(site.id());
    auto logging = m_services.activityLog->logAction(QStringLiteral("Discard changes failed"),
        {{"sitePid", site.pid()}, {"site", site.title()}, {"error", failure}});
    co_await std::move(logging);
    m_services.toast->showErrorToast();
}

QCoro::Task<void> SiteReview::discardLocal(SiteModel site, QStringList paths)
{
    const qint64 id = site.id();
    m_manager->state()._safeUpdateUploads(id, 0.0);
    SitesManagerService *manager = m_manager;
    const FileSyncService::Places places = std::make_shared<QList<SetAsideCopy>>();
    auto undoing = m_services.fileSync->undoLocalChanges(
        paths, [](QString) {}, [manager, id](double progress) { manager->state()._safeUpdateUploads(id, progress); },
        site, places);
    co_await std::move(undoing);
    auto pausing = SiteWorkflow::settlePause(500);
    co_await std::move(pausing);
    m_manager->state()._safeRemoveUploads(id);
    LogDetails details {{"sitePid", site.pid()}, {"site", site.title()}, {"filesCount", int(paths.size())},
        {"flow", "discard-local-changes"}};
    if (!places->isEmpty())
        details.append({"setAside", placesOf(*places)});
    auto logging = m_services.activityLog->logAction(QStringLiteral("Discard local changes"), details);
    co_await std::move(logging);
    m_services.toast->showSuccessToast(QStringLiteral("Changes discarded successfully."));
}

QCoro::Task<void> SiteReview::discardRemote(SiteModel site, QStringList paths)
{
    const qint64 id = site.id();
    QList<RemoteFileEntry> remoteFiles = m_manager->state().remoteFilesCache().value(site.pid());
    if (remoteFiles.isEmpty()) {
        auto fetching = m_services.sites->getRemoteFiles(site.pid());
        remoteFiles = co_await std::move(fetching);
        m_manager->state()._storeRemoteFiles(site.pid(), remoteFiles);
    }
    QHash<QString, QString> remoteHashes = hashesByPath(remoteFiles);
    auto readingMapping = m_services.database->getPathMapping(id);
    const QHash<QString, QString> mapping = co_await std::move(readingMapping);
    auto readingReverse = m_services.database->getReversePathMapping(id);
    const QHash<QString, QString> reverse = co_await std::move(readingReverse);

    const QString folder = *site.localPath();
    QStringList toRestore;
    for (const QString &path : std::as_const(paths)) {
        if (!remoteHashes.value(path).isEmpty())
            continue;
        const std::optional<QString> local = PathGuard::resolveInside(folder, reverse.value(path, path));
        if (local && QFileInfo(*local).isFile())
            toRestore << path;
    }
    if (!toRestore.isEmpty()) {
        m_manager->state()._safeUpdateUploads(id, 0.0);
        SitesManagerService *manager = m_manager;
        // They go back where the service no longer has them, and only there.
        QHash<QString, QString> replacing;
        for (const QString &path : std::as_const(toRestore))
            replacing.insert(path, QString());
        auto uploading = m_services.fileSync->uploadFiles(
            toRestore, [manager, id](double progress) { manager->state()._safeUpdateUploads(id, progress); }, site,
            true, replacing);
        co_await std::move(uploading);
        auto pausing = SiteWorkflow::settlePause(300);
        co_await std::move(pausing);
        m_manager->state()._safeRemoveUploads(id);
        auto fetching = m_services.sites->getRemoteFiles(site.pid());
        remoteFiles = co_await std::move(fetching);
        m_manager->state()._storeRemoteFiles(site.pid(), remoteFiles);
        remoteHashes = hashesByPath(remoteFiles);
    }

    const QSet<QString> ticked(paths.cbegin(), paths.cend());
    const QSet<QString> restored(toRestore.cbegin(), toRestore.cend());
    auto listing = m_services.files->getLocalFiles(folder);
    const QList<LocalFileEntry> localFiles = co_await std::move(listing);
    QStringList rewritten;
    QList<SnapshotEntry> entries;
    for (const LocalFileEntry &file : localFiles) {
        if (file.hash.isEmpty())
            continue;
        const QString remotePath = mapping.value(file.path, file.path);
        if (!ticked.contains(remotePath) || restored.contains(remotePath) || remoteHashes.value(remotePath).isEmpty())
            continue;
        rewritten << file.path;
        entries << SnapshotEntry {file.path, remotePath, file.hash, remoteHashes.value(remotePath)};
    }
    if (!rewritten.isEmpty()) {
        auto storing = m_services.database->updateFileSnapshotsForPaths(id, rewritten, entries);
        co_await std::move(storing);
    }
    auto logging = m_services.activityLog->logAction(QStringLiteral("Discard remote changes"),
        {{"sitePid", site.pid()}, {"site", site.title()}, {"filesCount", int(paths.size())},
            {"restoredOnServer", int(toRestore.size())}, {"flow", "discard-remote-changes"}});
    co_await std::move(logging);
    m_services.toast->showSuccessToast(QStringLiteral("Changes discarded successfully."));
}

// ---- remove, download anew, restore ----

QCoro::Task<void> SiteReview::deleteSite(SiteModel site)
{
    auto asking = m_popup->confirm(ConfirmPopupModel::removeWebsite());
    const bool confirmed = co_await std::move(asking);
    if (!confirmed)
        co_return;
    try {
        if (site.localPath() && !site.localPath()->isEmpty() && QFileInfo(*site.localPath()).isDir()) {
            // It may hold work that never reached the service: it goes where every piece of
            // given-up work goes, never to deletion.
            const QString folder = *site.localPath();
            const ReplacedFiles replaced = m_replacedFiles;
            const QString pid = site.pid();
            auto moving = runInBackground([replaced, folder, pid] { return replaced.setAsideFolder(folder, pid); });
            const QString place = co_await std::move(moving);
            AppLogger::log(QStringLiteral("SitesManagerService.deleteSite: folder set aside"),
                {{"siteId", site.id()}, {"setAside", place}});
        }
        auto deleting = m_services.database->deleteSite(site.id());
        co_await std::move(deleting);
        auto tracking = SiteWorkflow::track(m_services.analytics, QStringLiteral("site_deleted"), site.id(),
            {{"site_pid", site.pid()}, {"site_slug", site.slug()}});
        co_await std::move(tracking);
        m_manager->state()._setFlag(Flag::deletedOnServer, site.id(), false);
        m_manager->state()._setFlag(Flag::localFolderMissing, site.id(), false);
        if (m_manager->state().selectedSite() && m_manager->state().selectedSite()->id() == site.id())
            m_manager->state().setSelectedSite(std::nullopt);
        auto loading = m_manager->loadSites();
        co_await std::move(loading);
        m_services.toast->showSuccessToast(QStringLiteral("Website removed successfully"));
    } catch (const std::exception &error) {
        AppLogger::log(QStringLiteral("SitesManagerService.deleteSite failed"), {{"error", errorText(error)}});
        m_services.toast->showErrorToast();
    }
}

QCoro::Task<void> SiteReview::reDownloadSite(SiteModel site)
{
    try {
        m_manager->state().setSelectedSite(site);
        m_manager->state()._safeUpdateUploads(site.id(), 0.0);
        if (site.localPath() && !site.localPath()->isEmpty() && !QFileInfo::exists(*site.localPath()))
            if (!QDir().mkpath(*site.localPath()))
                throw AppException::raised(QStringLiteral("Could not create the local folder"));
    } catch (const std::exception &error) {
        AppLogger::log(QStringLiteral("SitesManagerService.reDownloadSite failed"), {{"error", errorText(error)}});
        m_services.toast->showErrorToast();
    }
    auto downloading = m_manager->operations().siteDownloader().startDownload(site, true, true);
    co_await std::move(downloading);
    m_manager->state()._setFlag(Flag::localFolderMissing, site.id(), false);
    auto logging = m_services.activityLog->logAction(QStringLiteral("Re-download site"),
        {{"sitePid", site.pid()}, {"site", site.title()}, {"localPath", site.localPath().value_or(QString())}});
    co_await std::move(logging);
}

QCoro::Task<void> SiteReview::reloadDeletedSite(SiteModel site)
{
    if (!site.localPath() || site.localPath()->isEmpty()) {
        m_services.toast->showErrorToast(QStringLiteral("No local files found"));
        co_return;
    }
    const QString folder = *site.localPath();
    if (!QFileInfo(folder).isDir()) {
        m_services.toast->showErrorToast(QStringLiteral("Local folder not found"));
        co_return;
    }
    const qint64 id = site.id();
    QString archive;
    // A private folder made for this restore alone and removed with it.
    PrivateTemporaryFolder scratch;
    try {
        m_manager->state().setSelectedSite(site);
        m_manager->state()._safeUpdateUploads(id, 0.0);
        // The service names the new website after the archive; a stored slug that is no plain
        // name (kept from before such slugs were refused) gives way to a neutral one.
        const QString name = PathGuard::isPlainName(site.slug()) ? site.slug() : QStringLiteral("site");
        archive = scratch.filePath(
            name + QStringLiteral("_restore_") + QString::number(QDateTime::currentMSecsSinceEpoch()) + ".zip");
        m_manager->state()._safeUpdateUploads(id, 0.1);
        // The snapshots describe what goes into the archive: an edit made while the service
        // unpacks must still show as a local change afterwards, not pass for synchronised.
        auto listing = m_services.files->getLocalFiles(folder);
        const QList<LocalFileEntry> localFiles = co_await std::move(listing);
        auto zipping = m_services.files->createZip(folder, archive);
        co_await std::move(zipping);

        m_manager->state()._safeUpdateUploads(id, 0.3);
        auto uploading = SiteWorkflow::uploadArchive(m_services, archive);
        const QJsonObject answer = co_await std::move(uploading);
        const QString pid = answer.value(QStringLiteral("pid")).toString();
        const QString answeredSlug = answer.value(QStringLiteral("slug")).toString();
        const QString slug = PathGuard::isPlainName(answeredSlug) ? answeredSlug : site.slug();
        const QString url = answer.value(QStringLiteral("url")).toString();
        // The service made a new website with an id of its own; the record follows it, or later
        // full uploads would name a website that no longer exists.
        const qint64 newId = answer.value(QStringLiteral("site_id")).toInteger(id);

        m_manager->state()._safeUpdateUploads(id, 0.7);
        auto waiting = m_services.sites->getRemoteFilesWhenReadyAfterZipUpload(int(localFiles.size()), pid);
        const QList<RemoteFileEntry> remoteFiles = co_await std::move(waiting);

        m_manager->state()._safeUpdateUploads(id, 0.8);
        const IgnoreFileService ignoreFiles;
        auto ensuring = ignoreFiles.ensureVantleignoreExists(folder);
        co_await std::move(ensuring);
        auto saving
            = m_services.database->saveFileSnapshots(id, SnapshotRows::ofUploadedArchive(localFiles, remoteFiles));
        co_await std::move(saving);

        m_manager->state()._safeUpdateUploads(id, 0.9);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        SiteModel::Fields fields = site.copyWith({.pid = pid,
                                                     .slug = slug,
                                                     .url = withoutHttps(url),
                                                     .fullUrl = url,
                                                     .updatedAt = now,
                                                     .lastSyncAt = now})
                                       .fields();
        fields.id = newId;
        auto rekeying = m_services.database->replaceSiteId(id, SiteModel(fields));
        co_await std::move(rekeying);

        m_manager->state()._setFlag(Flag::deletedOnServer, id, false);
        m_manager->state()._setFlag(Flag::deletedOnServer, newId, false);
        removeQuietly(archive);
        m_manager->state()._safeUpdateUploads(id, 1.0);
        auto loading = m_manager->loadSites();
        co_await std::move(loading);
        auto pausing = SiteWorkflow::settlePause(500);
        co_await std::move(pausing);
        m_manager->_onOperationComplete(id);
        auto logging = m_services.activityLog->logAction(QStringLiteral("Restore deleted site"),
            {{"oldPid", site.pid()}, {"newPid", pid}, {"slug", slug}, {"localPath", folder}});
        co_await std::move(logging);
        m_services.toast->showSuccessToast(QStringLiteral("Site restored successfully"));
    } catch (const std::exception &error) {
        AppLogger::log(QStringLiteral("SitesManagerService.reloadDeletedSite failed"), {{"error", errorText(error)}});
        m_manager->state()._onOperationError(id);
        m_services.toast->showErrorToast();
        removeQuietly(archive);
    }
}
