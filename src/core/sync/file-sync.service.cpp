/*
 * Compares a website's folder with the service and with the rows of the last sync, and moves files
 * in either direction. Detection gathers the three sides into one HashCollection, keyed by remote
 * path, and leaves the verdict to ChangeRule. Uploads and downloads run through transfer(), which
 * holds a mark on the site; detectChanges() and detectChangesChecked() answer empty while it is
 * there. Files move first and snapshot rows are written afterwards, so a transfer that fails
 * midway does not record its files as in step. Downloads, undo and the fetch after an upload
 * change the folder through SiteFolderChange, off the calling thread.
 */
#include "core/sync/file-sync.service.h"

#include "core/database/database.service.h"
#include "core/errors/app-exception.h"
#include "core/files/file-hasher.h"
#include "core/files/files.service.h"
#include "core/files/os-error.h"
#include "core/files/part-file.h"
#include "core/logging/app-logger.h"
#include "core/paths/path-guard.h"
#include "core/shared-preferences/shared-preferences.service.h"
#include "core/sync/change-rule.h"
#include "core/sync/site-folder-change.h"
#include "core/threads/background-work.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <algorithm>
#include <cerrno>
#include <optional>

namespace {

// Files that desktops leave in folders: a folder holding nothing else counts as empty.
bool isDesktopLitter(const QString &name)
{
    // Kept in lower case because the name is lowered before the lookup: Thumbs.db and THUMBS.DB
    // both match.
    static const QStringList litter {".ds_store", "thumbs.db", ".localized", "desktop.ini"};
    const QString lower = name.toLower();
    return litter.contains(lower) || lower.startsWith(QStringLiteral("._"));
}

// Works on the text of the path and does not resolve links, so a link stays visible to the
// isSymLink tests. It also folds "..", and drops a trailing slash, which the prefix test in
// liesBelow relies on.
QString normalisedAbsolute(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Both paths must come from normalisedAbsolute. The added slash keeps neighbours apart: /www/site2
// does not lie below /www/site. The root does not lie below itself, which is what stops the
// clean-up of empty folders at the website folder.
bool liesBelow(const QString &folder, const QString &root)
{
    return folder != root && folder.startsWith(root + QLatin1Char('/'));
}

// The website file of a remote path, or nothing when it would lie outside the website folder.
std::optional<QString> localFileOf(
    const QString &remotePath, const QHash<QString, QString> &reverseMapping, const QString &siteFolder)
{
    // Only files whose local name differs from the remote one need a mapping; any other path
    // stands for itself.
    const QString relative = reverseMapping.value(remotePath, remotePath);
    std::optional<QString> file = PathGuard::resolveInside(siteFolder, relative);
    if (!file)
        AppLogger::log(QStringLiteral("FileSyncService: path outside the site folder skipped"),
            {{QStringLiteral("path"), relative}});
    return file;
}

// Deletes a file, a link (never what it points at) or a real folder with its content.
bool removeFileOrFolder(const QString &path)
{
    const QFileInfo info(path);
    // isDir follows links, so a link to a folder would pass for a folder. The second test sends it
    // to QFile::remove, which takes the link away and leaves its target alone.
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

// With filesOnly, a path missing from the result is no file on the service. Without it folders are
// in too, so contains() tells whether the service lists the path at all. If a path occurs twice,
// the later entry wins.
QHash<QString, QString> remoteFileHashes(const QList<RemoteFileEntry> &entries, bool filesOnly)
{
    QHash<QString, QString> hashes;
    for (const RemoteFileEntry &entry : entries)
        if (!filesOnly || !entry.isDir)
            hashes.insert(entry.path, entry.hash);
    return hashes;
}

// The rows of the files just written from the service's copy: the service's hash on both sides.
// remoteOf: local path -> remote path.
QList<SnapshotEntry> writtenRows(
    const QStringList &written, const QHash<QString, QString> &remoteOf, const QHash<QString, QString> &remoteHashes)
{
    QList<SnapshotEntry> rows;
    for (const QString &localPath : written) {
        // remoteOf must hold every path passed to replace(): one that is missing would give a row
        // with an empty remote path and empty hashes.
        const QString remotePath = remoteOf.value(localPath);
        const QString hash = remoteHashes.value(remotePath);
        rows.append({localPath, remotePath, hash, hash});
    }
    return rows;
}

LogDetails siteError(qint64 siteId, const std::exception &error)
{
    return {{QStringLiteral("siteId"), siteId}, {QStringLiteral("error"), errorText(error)}};
}

QString siteFolderOf(const SiteModel &site)
{
    if (!site.localPath() || site.localPath()->isEmpty())
        throw AppException::raised(QStringLiteral("Site has no local folder"));
    return *site.localPath();
}

// A site folder, or the root folder above it, that is a symbolic link leads somewhere the user
// never chose to publish (a link to the home folder would send it all and delete the site's
// pages): nothing is read, sent or written through it.
void refuseLinkedFolders(const QString &siteFolder, const QString &root)
{
    const QString folder = normalisedAbsolute(siteFolder);
    const QString top = root.isEmpty() ? QString() : normalisedAbsolute(root);
    const bool belowRoot = !top.isEmpty() && liesBelow(folder, top);
    // Climbs from the site folder to the root folder and tests each level, both ends included.
    // With root /home/u/sites and folder /home/u/sites/a/b it tests b, a and sites, then stops.
    // Without a root, or with a folder outside it, only the site folder itself is tested.
    for (QString at = folder;; at = QFileInfo(at).absolutePath()) {
        if (QFileInfo(at).isSymLink())
            throw AppException::raised(QStringLiteral("The folder is a symbolic link, not synced: ") + at);
        if (!belowRoot || at == top || at.size() <= top.size())
            break;
    }
}

// The snapshot row of a path as SiteFolderChange compares it, when there is one.
std::optional<SiteFolderChange::LastSync> lastSyncOf(
    const QHash<QString, FileSnapshotHashes> &snapshots, const QString &remotePath)
{
    // A path without a row yields nothing instead of two empty hashes, which keeps "never synced"
    // apart from a row that holds empty values.
    const auto row = snapshots.constFind(remotePath);
    if (row == snapshots.cend())
        return std::nullopt;
    return SiteFolderChange::LastSync {row->localHash, row->remoteHash};
}

// The rows of files the service keeps with the bytes that went up: what went up on both sides, as
// a fetch of the same bytes would have left them; a file saved since keeps showing as a local
// change, as its hash differs from the row's.
QCoro::Task<void> rebaseUnchanged(DatabaseService *database, qint64 siteId, QStringList serverPaths,
    QHash<QString, QString> remoteHashes, QHash<QString, QString> reverse, QHash<QString, FileSnapshotHashes> snapshots)
{
    QStringList localPaths;
    QList<SnapshotEntry> entries;
    for (const QString &path : serverPaths) {
        const QString hash = remoteHashes.value(path);
        const FileSnapshotHashes row = snapshots.value(path);
        // Usually true right after an upload whose bytes the service kept as they were: upload()
        // has already written this very row, so there is nothing to store again.
        if (row.localHash == hash && row.remoteHash == hash)
            continue;
        const QString localPath = reverse.value(path, path);
        localPaths.append(localPath);
        entries.append({localPath, path, hash, hash});
    }
    if (localPaths.isEmpty())
        co_return;
    QCoro::Task<void> writing = database->updateFileSnapshotsForPaths(siteId, localPaths, entries);
    co_await std::move(writing);
}

} // namespace

// Counts instead of setting a flag, so overlapping work on one site keeps the mark until the last
// part ends: 1, 2, 1, then gone. It holds a reference to the map, which must outlive the mark.
FileSyncService::SyncMark::SyncMark(QHash<qint64, int> &marks, qint64 siteId)
    : m_marks(marks)
    , m_siteId(siteId)
{
    ++m_marks[m_siteId];
}

FileSyncService::SyncMark::~SyncMark()
{
    // Dropping the entry at zero keeps the map down to the sites being worked on, and the
    // destructor does it on an exception too.
    if (--m_marks[m_siteId] <= 0)
        m_marks.remove(m_siteId);
}

// The services are kept as plain pointers and used again after each suspension, so they must stay
// alive until the last running task has ended.
FileSyncService::FileSyncService(DatabaseService *database, FilesService *files, SitesService *sites,
    SharedPreferencesService *preferences, ReplacedFiles replacedFiles)
    : m_database(database)
    , m_files(files)
    , m_sites(sites)
    , m_preferences(preferences)
    , m_replacedFiles(std::move(replacedFiles))
{
}

// Turns a failure into an empty result after logging it. An empty answer can therefore mean no
// changes, a sync in progress or an error; a caller that has to see the error needs
// detectChangesChecked, which lets it through.
QCoro::Task<SyncResult> FileSyncService::detectChanges(
    SiteModel site, std::optional<QList<RemoteFileEntry>> remoteFiles)
{
    try {
        QCoro::Task<SyncResult> detecting = detectChangesChecked(site, std::move(remoteFiles));
        co_return co_await std::move(detecting);
    } catch (const std::exception &error) {
        AppLogger::log(QStringLiteral("FileSyncService.detectChanges error"), siteError(site.id(), error));
    }
    co_return SyncResult::empty();
}

// Gives the listing as a task of its own, of the type detectChangesChecked takes as listedAhead,
// so that a caller can start reading the folder early without having it read twice.
FileSyncService::Listing FileSyncService::listSiteFolder(SiteModel site)
{
    QCoro::Task<QString> checking = checkedSiteFolder(site);
    const QString folder = co_await std::move(checking);
    if (!QFileInfo(folder).isDir())
        throw AppException::raised(QStringLiteral("Folder not found: ") + folder);
    Listing listing = m_files->getLocalFiles(folder);
    co_return co_await std::move(listing);
}

QCoro::Task<SyncResult> FileSyncService::detectChangesChecked(
    SiteModel site, std::optional<QList<RemoteFileEntry>> remoteFiles, std::optional<Listing> listedAhead)
{
    // During a transfer the folder, the service and the rows are out of step with each other, and
    // a comparison would report changes that the transfer itself is making.
    if (isSyncInProgress(site.id())) {
        AppLogger::log(QStringLiteral("FileSyncService.detectChanges: sync in progress, skipping"),
            {{QStringLiteral("siteId"), site.id()}});
        co_return SyncResult::empty();
    }
    QCoro::Task<SyncResult> detecting = detect(site, std::move(remoteFiles), std::move(listedAhead));
    co_return co_await std::move(detecting);
}

QCoro::Task<SyncResult> FileSyncService::detect(
    SiteModel site, std::optional<QList<RemoteFileEntry>> remoteFiles, std::optional<Listing> listedAhead)
{
    QCoro::Task<SyncResult> classifying
        = classify(site, std::move(remoteFiles), RemoteSide::fetchWhenUnlisted, std::move(listedAhead));
    SyncResult result = co_await std::move(classifying);
    if (result.isEmpty())
        co_return SyncResult::empty();
    co_return result;
}

// Needs no answer from the service: without a cached list the remote hashes of the last sync stand
// in for it, so only what changed on this computer shows up. Unlike detectChangesChecked it does
// not look at the sync mark, and errors reach the caller.
QCoro::Task<SyncResult> FileSyncService::detectLocally(SiteModel site, std::optional<QList<RemoteFileEntry>> cachedList)
{
    return classify(std::move(site), std::move(cachedList), RemoteSide::lastSyncedWhenUnlisted);
}

QCoro::Task<SyncResult> FileSyncService::classify(SiteModel site, std::optional<QList<RemoteFileEntry>> remoteFiles,
    RemoteSide unlisted, std::optional<Listing> listedAhead)
{
    // Worked out before remoteFiles is filled, as afterwards a missing list could not be told from
    // an empty one. The empty list keeps _collectHashes from asking the service, and
    // useSnapshotAsRemote then supplies the remote side from the rows.
    const bool lastSynced = !remoteFiles && unlisted == RemoteSide::lastSyncedWhenUnlisted;
    if (lastSynced)
        remoteFiles = QList<RemoteFileEntry>();
    QCoro::Task<HashCollection> collecting = _collectHashes(site, std::move(remoteFiles), std::move(listedAhead));
    HashCollection hashes = co_await std::move(collecting);
    if (lastSynced)
        hashes.useSnapshotAsRemote();
    QCoro::Task<std::optional<bool>> reading
        = m_preferences->getBool(SharedPreferencesConstants::syncRemoveRemoteOnLocalDelete);
    const std::optional<bool> removeRemote = co_await std::move(reading);
    // A preference that was never stored counts as on, so a file deleted here is then reported as
    // localDeleted.
    co_return ChangeRule::classify(hashes, SyncOptions {.removeRemoteOnLocalDelete = removeRemote.value_or(true)});
}

QCoro::Task<HashCollection> FileSyncService::_collectHashes(
    SiteModel site, std::optional<QList<RemoteFileEntry>> remoteFiles, std::optional<Listing> listedAhead)
{
    QCoro::Task<QString> checking = checkedSiteFolder(site);
    const QString folder = co_await std::move(checking);
    // A missing folder has to stop the detection. Taken for an empty one, it would make every
    // synced file look deleted here, and with removeRemoteOnLocalDelete on those would be offered
    // for deletion on the service.
    if (!QFileInfo(folder).isDir())
        throw AppException::raised(QStringLiteral("Folder not found: ") + folder);

    // The ignore rules and the listing (worker threads) and the snapshot (database thread) are
    // read side by side.
    // The service's list, when it is not given, is asked for at the same time.
    QCoro::Task<QStringList> readingPatterns = m_ignoreFiles.readIgnorePatterns(folder);
    QCoro::Task<SnapshotsForDetection> readingSnapshots = m_database->getSnapshotsForDetection(site.id());
    std::optional<QCoro::Task<QList<RemoteFileEntry>>> fetching;
    if (!remoteFiles)
        fetching.emplace(m_sites->getRemoteFiles(site.pid()));
    Listing listing = listedAhead ? std::move(*listedAhead) : m_files->getLocalFiles(folder);
    // The reads were all started above and are awaited only from here on. Awaiting each one where
    // it is made would run them one after the other.
    const QList<LocalFileEntry> localFiles = co_await std::move(listing);
    const QStringList patterns = co_await std::move(readingPatterns);
    const SnapshotsForDetection snapshots = co_await std::move(readingSnapshots);
    if (fetching)
        remoteFiles = co_await std::move(*fetching);

    // All three sides are keyed by the remote path, so a file that has another name here still
    // meets its row and its copy on the service.
    HashCollection hashes;
    for (const auto &[remotePath, snapshot] : snapshots.rows)
        hashes.setSnapshot(remotePath, snapshot.localHash, snapshot.remoteHash);
    // The listing has already tested every local path against these patterns: only a path it
    // did not list needs the test again. Without renamed paths a listed path is its own key.
    const QHash<QString, QString> &renamed = snapshots.renamed;
    QSet<QString> listed;
    for (const LocalFileEntry &entry : localFiles) {
        if (!renamed.isEmpty())
            listed.insert(entry.path);
        const QString key = renamed.value(entry.path, entry.path);
        // The listing tested a renamed file only under its local name. It has to pass under its
        // remote name too, or it would be compared although the service's entry of that name is
        // left out as ignored.
        if (key != entry.path && !patterns.isEmpty() && m_ignoreFiles.isIgnored(key, patterns))
            continue;
        hashes.setLocal(key, entry.hash);
    }
    // With renamed paths the collection holds remote names and cannot say what the listing found,
    // so the separate set answers. For a file a.html stored as b.html the collection has b.html,
    // while the listing had a.html.
    const auto wasListed
        = [&](const QString &path) { return renamed.isEmpty() ? hashes.hasLocal(path) : listed.contains(path); };
    for (const RemoteFileEntry &entry : *remoteFiles) {
        // A folder is no file, whatever else its entry carries: a hash on it must never make
        // the local folder of that name look changed or deleted.
        if (entry.isDir)
            continue;
        // An ignored file that exists only on the service is left out here; otherwise it would
        // come up as remoteNew at each detection.
        if (!wasListed(entry.path) && m_ignoreFiles.isIgnored(entry.path, patterns))
            continue;
        hashes.setRemote(entry.path, entry.hash);
    }
    co_return hashes;
}

// An unset preference becomes an empty string. refuseLinkedFolders reads that as "no root to climb
// to", download() throws on it when it has files to fetch, and syncBack() stops quietly.
QCoro::Task<QString> FileSyncService::localRootFolder() const
{
    QCoro::Task<std::optional<QString>> reading = m_preferences->getString(SharedPreferencesConstants::localFolderPath);
    const std::optional<QString> root = co_await std::move(reading);
    co_return root.value_or(QString());
}

// The gate that detection, upload, download and undo pass before they touch the folder: it throws
// when the site has no folder or when a link is on the way. It does not test that the folder
// exists; whoever needs that tests it afterwards.
QCoro::Task<QString> FileSyncService::checkedSiteFolder(SiteModel site) const
{
    const QString folder = siteFolderOf(site);
    QCoro::Task<QString> readingRoot = localRootFolder();
    const QString root = co_await std::move(readingRoot);
    refuseLinkedFolders(folder, root);
    co_return folder;
}

// Climbs from dirPath towards the site folder and removes each folder that holds nothing but
// desktop litter. It ends at the first one that stays, since its parents are then not empty
// either, and never removes the site folder itself.
void FileSyncService::removeEmptyParentDirectories(const QString &dirPath, const QString &siteFolder)
{
    const QString root = normalisedAbsolute(siteFolder);
    QString folder = normalisedAbsolute(dirPath);
    // A link is never entered: what it points at may lie outside the website.
    while (liesBelow(folder, root) && QFileInfo(folder).isDir() && !QFileInfo(folder).isSymLink()) {
        QDir dir(folder);
        // Hidden and system entries must be listed as well: a folder holding only a .htaccess is
        // not empty.
        const QDir::Filters all = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
        for (const QFileInfo &child : dir.entryInfoList(all))
            if (isDesktopLitter(child.fileName()))
                removeFileOrFolder(child.filePath()); // one that stays simply keeps the folder
        if (!dir.entryList(all).isEmpty())
            return;
        // rmdir removes only an empty folder, so a file that appeared after the check above makes
        // it fail and is not lost.
        if (!QDir().rmdir(folder)) {
            AppLogger::log(QStringLiteral("Error removing directory: ")
                    + osError(QStringLiteral("Deletion failed"), folder, errno).text(),
                {{QStringLiteral("dirPath"), folder}});
            return;
        }
        folder = QFileInfo(folder).absolutePath();
    }
}

// Runs work under the site's sync mark. A failure is logged and then passed on, because the caller
// of a transfer has to learn that it did not finish.
QCoro::Task<void> FileSyncService::transfer(
    qint64 siteId, QString failureMessage, std::function<QCoro::Task<void>()> work)
{
    try {
        QCoro::Task<void> guarded = withSyncGuard<void>(siteId, std::move(work));
        co_await std::move(guarded);
    } catch (const std::exception &error) {
        AppLogger::log(failureMessage, siteError(siteId, error));
        throw;
    }
}

QCoro::Task<void> FileSyncService::uploadFiles(QStringList paths, Progress progress, SiteModel site,
    bool updateOnlySelectedFiles, QHash<QString, QString> replacing, Skipped skipped)
{
    // The lambda holds copies of all arguments, as the work may go on after this function has
    // returned. upload() takes its parameters by value for the same reason.
    return transfer(site.id(), QStringLiteral("FileSyncService.uploadFiles error"),
        [this, paths, progress, site, updateOnlySelectedFiles, replacing, skipped] {
            return upload(paths, progress, site, updateOnlySelectedFiles, replacing, skipped);
        });
}

// Returns the paths whose version on the service is not the one the user decided on. sending maps
// each path to the hash about to go up; replacing names the service's version to expect where the
// row of the last sync is not the measure, as when a conflict is settled in favour of the local
// file.
QCoro::Task<QStringList> FileSyncService::changedOnService(
    SiteModel site, QHash<QString, QString> sending, QStringList deleting, QHash<QString, QString> replacing)
{
    QCoro::Task<QList<RemoteFileEntry>> listing = m_sites->getRemoteFiles(site.pid());
    const QList<RemoteFileEntry> remoteFiles = co_await std::move(listing);
    const QHash<QString, QString> onService = remoteFileHashes(remoteFiles, true);
    QCoro::Task<QList<std::pair<QString, FileSnapshotHashes>>> readingRows
        = m_database->getFileSnapshotsFullInOrder(site.id());
    const QList<std::pair<QString, FileSnapshotHashes>> rows = co_await std::move(readingRows);
    QHash<QString, QString> lastSynced;
    for (const auto &[remotePath, hashes] : rows)
        lastSynced.insert(remotePath, hashes.remoteHash);
    // A deletion counts as sending an empty hash, so a file that is already gone from the service
    // does not stand in the way.
    for (const QString &path : std::as_const(deleting))
        sending.insert(path, QString());

    QStringList changed;
    for (auto file = sending.cbegin(); file != sending.cend(); ++file) {
        const QString now = onService.value(file.key());
        // contains() is asked first because an empty hash in replacing is an expectation too,
        // namely that the service has no such file, and must not fall back to the row.
        const QString expected
            = replacing.contains(file.key()) ? replacing.value(file.key()) : lastSynced.value(file.key());
        // With last synced A and B about to go up, A on the service is as expected and B is
        // already there; only another version, C, is reported. A new file has no row, so anything
        // on the service but its own bytes is reported.
        if (now != expected && now != file.value())
            changed << file.key();
    }
    // A QHash has no fixed order; sorting keeps the error message the same from run to run.
    changed.sort();
    co_return changed;
}

// The order of the steps carries the guarantees: hash the files, compare with the service, send,
// delete, write the rows, then fetch back what the service altered. The comparison stands before
// the first request that changes anything, so one path changed on the service stops the whole
// transfer with nothing sent.
QCoro::Task<void> FileSyncService::upload(QStringList paths, Progress progress, SiteModel site,
    bool updateOnlySelectedFiles, QHash<QString, QString> replacing, Skipped skipped)
{
    QCoro::Task<QString> checking = checkedSiteFolder(site);
    const QString folder = co_await std::move(checking);
    progress(0.1);
    QCoro::Task<QHash<QString, QString>> readingReverse = m_database->getReversePathMapping(site.id());
    const QHash<QString, QString> reverse = co_await std::move(readingReverse);

    QList<UploadFile> uploads;
    QStringList deletions;
    for (const QString &path : paths) {
        const std::optional<QString> file = localFileOf(path, reverse, folder);
        if (!file) {
            if (skipped)
                skipped->append({path, QStringLiteral("leads out of the site folder")});
            continue;
        }
        // A path that is no regular file here any more is taken as deleted, and its copy on the
        // service is deleted too. The disk decides this now, not the detection that produced the
        // list.
        if (QFileInfo(*file).isFile())
            uploads.append(UploadFile {*file, path});
        else
            deletions.append(path);
    }
    if (uploads.isEmpty() && deletions.isEmpty())
        throw AppException::raised(QStringLiteral("No files to upload"));
    // What goes up, by the path sent: the rows and the sync-back compare against these bytes,
    // not against whatever the file holds once the service has answered.
    QCoro::Task<QHash<QString, QString>> hashing = runInBackground([uploads] {
        QHash<QString, QString> hashes;
        for (const UploadFile &upload : uploads)
            hashes.insert(upload.path, md5OfFile(QFile::encodeName(upload.localPath)));
        return hashes;
    });
    const QHash<QString, QString> sentHashes = co_await std::move(hashing);
    QCoro::Task<QStringList> looking = changedOnService(site, sentHashes, deletions, replacing);
    const QStringList changed = co_await std::move(looking);
    if (!changed.isEmpty())
        throw AppException::raised(
            QStringLiteral("Changed on the service since the last sync: ") + changed.join(QStringLiteral(", ")));

    progress(0.25);
    UploadReceipt answer;
    if (!uploads.isEmpty()) {
        QCoro::Task<UploadReceipt> sending = m_sites->uploadFiles(uploads, site.pid());
        answer = co_await std::move(sending);
    }
    progress(0.55);
    // Deletions follow the uploads, so an upload that throws leaves the service's files undeleted.
    if (!deletions.isEmpty()) {
        QCoro::Task<DeleteReceipt> deleting = m_sites->deleteRemoteFiles(deletions, site.pid());
        co_await std::move(deleting);
    }

    progress(0.8);
    QHash<QString, std::pair<QString, QString>> stored; // path sent -> (remote path, hash)
    for (const UploadReceipt::StoredFile &file : std::as_const(answer.files)) {
        // These paths come from the service and end up in rows that later name local files, so
        // both must be clean relative paths. A skipped entry leaves its file unconfirmed, which
        // ends the upload with an error below.
        if (!PathGuard::cleanRelative(file.localPath) || !PathGuard::cleanRelative(file.remotePath)) {
            AppLogger::log(QStringLiteral("FileSyncService: path outside the site folder skipped"),
                {{QStringLiteral("path"), file.remotePath}});
            continue;
        }
        stored.insert(file.localPath, {file.remotePath, file.hash});
    }

    // Only the rows of the files the service confirmed change, and their remote hash is the
    // service's own: a pending change of another file, or of a file the answer left out,
    // must still show up in the next detection.
    QList<SnapshotEntry> entries;
    QStringList confirmedPaths;
    QStringList unconfirmed;
    QStringList serverPaths;
    QHash<QString, QString> uploadedHashes; // remote path -> the local hash that went up
    for (const UploadFile &upload : std::as_const(uploads)) {
        const auto record = stored.constFind(upload.path);
        const QString sent = sentHashes.value(upload.path);
        // A file without a hash counts as unconfirmed as well: an empty hash in a row would say
        // that there is no local file.
        if (record == stored.cend() || sent.isEmpty()) {
            unconfirmed.append(upload.path);
            continue;
        }
        const QString localPath = reverse.value(upload.path, upload.path);
        // The two hashes may differ when the service alters a file while storing it. With A sent
        // and B stored, the row says A/B, and the sync-back finds B listed instead of A and
        // fetches the file.
        entries.append({localPath, record->first, sent, record->second});
        confirmedPaths.append(localPath);
        serverPaths.append(record->first);
        // Keyed by the path the service answered, not the one sent, because syncBack looks the
        // hash up under that path.
        uploadedHashes.insert(record->first, sent);
    }
    if (!confirmedPaths.isEmpty()) {
        QCoro::Task<void> writing = m_database->updateFileSnapshotsForPaths(site.id(), confirmedPaths, entries);
        co_await std::move(writing);
    }
    if (!deletions.isEmpty()) {
        QCoro::Task<void> removing = m_database->deleteFileSnapshotsByRemotePaths(site.id(), deletions);
        co_await std::move(removing);
    }
    // Thrown only after the confirmed files and the deletions are recorded, so a retry is left
    // with the files named here. The time of the last sync is not stamped, and nothing is fetched
    // back.
    if (!unconfirmed.isEmpty())
        throw AppException::raised(QStringLiteral("The service did not confirm: ") + unconfirmed.join(", "));
    // A transfer of selected files says nothing about the rest of the website, so it leaves the
    // time of the last sync alone.
    if (!updateOnlySelectedFiles) {
        QCoro::Task<void> stamping = m_database->updateSiteLastSync(site.id(), QDateTime::currentDateTime());
        co_await std::move(stamping);
    }

    progress(0.95);
    if (!serverPaths.isEmpty()) {
        QCoro::Task<void> syncing = syncBackGuarded(serverPaths, uploadedHashes, site);
        co_await std::move(syncing);
    }
    progress(1.0);
}

// Passes no uploaded hashes, so each given file that the service lists with a hash is fetched, and
// the local file is measured against its row alone. A failure is logged and not passed on.
QCoro::Task<void> FileSyncService::syncDownloadFiles(QStringList serverPaths, SiteModel site)
{
    QCoro::Task<void> syncing = syncBackGuarded(std::move(serverPaths), {}, site);
    co_await std::move(syncing);
}

// After an upload the files are already on the service and their rows written, so a failure here
// must not make the upload look failed. It is logged, and a file whose stored version differs
// keeps its difference.
QCoro::Task<void> FileSyncService::syncBackGuarded(
    QStringList serverPaths, QHash<QString, QString> uploadedHashes, SiteModel site)
{
    try {
        QCoro::Task<void> syncing = syncBack(std::move(serverPaths), std::move(uploadedHashes), site);
        co_await std::move(syncing);
    } catch (const std::exception &error) {
        AppLogger::log(
            QStringLiteral("FileSyncService.syncDownloadFiles: sync download failed"), siteError(site.id(), error));
    }
}

QCoro::Task<void> FileSyncService::syncBack(
    QStringList serverPaths, QHash<QString, QString> uploadedHashes, SiteModel site)
{
    if (serverPaths.isEmpty())
        co_return;
    QCoro::Task<QString> checking = checkedSiteFolder(site);
    const QString folder = co_await std::move(checking);
    QCoro::Task<QList<RemoteFileEntry>> fetching = m_sites->getRemoteFiles(site.pid());
    const QList<RemoteFileEntry> remoteFiles = co_await std::move(fetching);
    const QHash<QString, QString> remoteHashes = remoteFileHashes(remoteFiles, true);
    // A file the service keeps with the very bytes that went up is already its version here:
    // fetching it would write the same bytes again, and double the transfer.
    QStringList kept;
    QStringList unchanged;
    for (const QString &path : serverPaths) {
        const QString listed = remoteHashes.value(path);
        // Gone from the service meanwhile, a folder, or listed without a hash: there is no version
        // to fetch or to record.
        if (listed.isEmpty())
            continue;
        (listed == uploadedHashes.value(path) ? unchanged : kept).append(path);
    }
    if (kept.isEmpty() && unchanged.isEmpty())
        co_return;
    QCoro::Task<QHash<QString, QString>> readingReverse = m_database->getReversePathMapping(site.id());
    const QHash<QString, QString> reverse = co_await std::move(readingReverse);
    QCoro::Task<QHash<QString, FileSnapshotHashes>> readingSnapshots = m_database->getFileSnapshotsFull(site.id());
    const QHash<QString, FileSnapshotHashes> snapshots = co_await std::move(readingSnapshots);
    // Comes before the early return below, as the unchanged files need their rows also when
    // nothing is left to fetch.
    QCoro::Task<void> rebasing = rebaseUnchanged(m_database, site.id(), unchanged, remoteHashes, reverse, snapshots);
    co_await std::move(rebasing);
    if (kept.isEmpty())
        co_return;

    QCoro::Task<QString> asking = m_sites->downloadFiles(kept, site.pid());
    const QString url = co_await std::move(asking);
    QCoro::Task<QString> readingRoot = localRootFolder();
    const QString root = co_await std::move(readingRoot);
    if (root.isEmpty())
        co_return;

    // A file that no longer holds what went up was edited meanwhile: it is neither overwritten
    // nor recorded as in step.
    QCoro::Task<std::shared_ptr<SiteFolderChange>> staging
        = SiteFolderChange::withArchive(m_files, folder, m_replacedFiles, site.pid(), url);
    const std::shared_ptr<SiteFolderChange> change = co_await std::move(staging);
    QHash<QString, QString> remoteOf; // local path -> remote path
    for (const QString &path : std::as_const(kept)) {
        const QString localPath = reverse.value(path, path);
        // Replaced only while it holds what went up and the service confirmed as its own.
        std::optional<SiteFolderChange::LastSync> lastSync = lastSyncOf(snapshots, path);
        if (lastSync && uploadedHashes.contains(path))
            lastSync->local = uploadedHashes.value(path);
        // The source is named by the remote path, as the archive unpacks under the service's
        // names, while the target is the local path. For a renamed file the two differ.
        change->replace(localPath, change->incomingFolder() + QLatin1Char('/') + path, remoteHashes.value(path),
            lastSync, SiteFolderChange::Diverged::keep);
        remoteOf.insert(localPath, path);
    }
    // The lambda shares ownership of the change, so it stays alive for as long as the worker
    // thread uses it.
    QCoro::Task<SiteFolderChange::Outcome> applying = runInBackground([change] { return change->apply(); });
    const SiteFolderChange::Outcome outcome = co_await std::move(applying);

    // Only files really written get a row. One that was kept because of a later edit retains its
    // old row and goes on showing as changed.
    const QList<SnapshotEntry> entries = writtenRows(outcome.written, remoteOf, remoteHashes);
    QCoro::Task<void> writing = m_database->updateFileSnapshotsForPaths(site.id(), outcome.written, entries);
    co_await std::move(writing);
}

QCoro::Task<void> FileSyncService::downloadFiles(QStringList paths, Progress progress, SiteModel site,
    bool updateOnlySelectedFiles, Places setAside, Skipped skipped)
{
    return transfer(site.id(), QStringLiteral("FileSyncService.downloadFiles error"),
        [this, paths, progress, site, updateOnlySelectedFiles, setAside, skipped] {
            return download(paths, progress, site, updateOnlySelectedFiles, setAside, skipped);
        });
}

// The service's current list, not the earlier detection, decides what happens to each path:
// fetched, deleted here or left alone. All changes are collected in one SiteFolderChange and
// applied together, and only then are the rows written.
QCoro::Task<void> FileSyncService::download(QStringList paths, Progress progress, SiteModel site,
    bool updateOnlySelectedFiles, Places setAside, Skipped skipped)
{
    progress(0.05);
    if (paths.isEmpty())
        co_return;
    QCoro::Task<QString> checking = checkedSiteFolder(site);
    const QString folder = co_await std::move(checking);
    QCoro::Task<QList<RemoteFileEntry>> fetching = m_sites->getRemoteFiles(site.pid());
    const QList<RemoteFileEntry> remoteFiles = co_await std::move(fetching);
    const QHash<QString, QString> remoteHashes = remoteFileHashes(remoteFiles, true);
    // Holds folders and entries without a hash too. Judged by remoteHashes alone, a path that has
    // become a folder on the service would count as deleted there, and the local file would be
    // removed.
    const QHash<QString, QString> listed = remoteFileHashes(remoteFiles, false);
    QStringList toDownload;
    QStringList toRemove;
    for (const QString &path : paths) {
        if (!remoteHashes.value(path).isEmpty())
            toDownload.append(path);
        else if (!listed.contains(path))
            toRemove.append(path);
        // A folder, or a file the service lists without a hash: nothing to bring, nothing to delete.
    }
    QCoro::Task<QHash<QString, QString>> readingReverse = m_database->getReversePathMapping(site.id());
    const QHash<QString, QString> reverse = co_await std::move(readingReverse);
    QCoro::Task<QHash<QString, FileSnapshotHashes>> readingSnapshots = m_database->getFileSnapshotsFull(site.id());
    const QHash<QString, FileSnapshotHashes> snapshots = co_await std::move(readingSnapshots);

    if (!toRemove.isEmpty())
        progress(0.12);
    std::shared_ptr<SiteFolderChange> change;
    if (toDownload.isEmpty()) {
        const ReplacedFiles replaced = m_replacedFiles;
        const QString pid = site.pid();
        // With nothing to fetch there is no archive to ask for; the change is made directly, still
        // on a worker thread.
        QCoro::Task<std::shared_ptr<SiteFolderChange>> making = runInBackground(
            [folder, replaced, pid] { return std::make_shared<SiteFolderChange>(folder, replaced, pid); });
        change = co_await std::move(making);
    } else {
        progress(0.18);
        QCoro::Task<QString> asking = m_sites->downloadFiles(toDownload, site.pid());
        const QString url = co_await std::move(asking);
        progress(0.3);
        QCoro::Task<QString> readingRoot = localRootFolder();
        const QString root = co_await std::move(readingRoot);
        if (root.isEmpty())
            throw AppException::raised(QStringLiteral("Local folder path not set"));
        progress(0.4);
        QCoro::Task<std::shared_ptr<SiteFolderChange>> staging
            = SiteFolderChange::withArchive(m_files, folder, m_replacedFiles, site.pid(), url);
        change = co_await std::move(staging);
        progress(0.55);
    }
    QHash<QString, QString> remoteOf; // local path -> remote path
    for (const QString &path : std::as_const(toDownload)) {
        const QString localPath = reverse.value(path, path);
        // The last sync is looked up by the remote path, which keys the snapshots, though the file
        // being replaced is named by its local path.
        change->replace(localPath, change->incomingFolder() + QLatin1Char('/') + path, remoteHashes.value(path),
            lastSyncOf(snapshots, path));
        remoteOf.insert(localPath, path);
    }
    for (const QString &path : std::as_const(toRemove))
        change->remove(reverse.value(path, path), lastSyncOf(snapshots, path));
    QCoro::Task<SiteFolderChange::Outcome> applying = runInBackground([change] { return change->apply(); });
    const SiteFolderChange::Outcome outcome = co_await std::move(applying);
    // The report lists are optional: a caller that passes none simply does not learn which files
    // were set aside or skipped.
    if (setAside)
        setAside->append(outcome.setAside);
    if (skipped)
        skipped->append(outcome.skipped);
    if (!toDownload.isEmpty()) {
        progress(0.75);
        progress(0.8);
        progress(0.85);
    }
    const QList<SnapshotEntry> entries = writtenRows(outcome.written, remoteOf, remoteHashes);
    // Only the rows of the paths this download moved change, with or without
    // updateOnlySelectedFiles: a pending change of another file must not be recorded as in step.
    QCoro::Task<void> writing = m_database->updateFileSnapshotsForPaths(site.id(), outcome.written, entries);
    co_await std::move(writing);
    // Rows go for all of toRemove, including a path the change skipped. A file that is still here
    // then has neither a row nor a remote hash, so the next detection shows it as localNew.
    QCoro::Task<void> forgetting = m_database->deleteFileSnapshotsByRemotePaths(site.id(), toRemove);
    co_await std::move(forgetting);
    if (!updateOnlySelectedFiles) {
        QCoro::Task<void> stamping = m_database->updateSiteLastSync(site.id(), QDateTime::currentDateTime());
        co_await std::move(stamping);
    }
    progress(1.0);
}

// Returns the paths to the service's present version, which can be newer than the one last synced.
// What the service has is fetched through downloadFiles, with its own guard and rows; the rest is
// deleted here.
QCoro::Task<void> FileSyncService::undoLocalChanges(
    QStringList paths, Messages messages, Progress progress, SiteModel site, Places setAside, Skipped skipped)
{
    try {
        progress(0.0);
        messages(QStringLiteral("Analyzing %1 local changes...").arg(paths.size()));
        progress(0.1);
        if (paths.isEmpty()) {
            messages(QStringLiteral("No local changes to undo"));
            co_return;
        }
        QCoro::Task<QString> checking = checkedSiteFolder(site);
        const QString folder = co_await std::move(checking);
        // Read once, before the download. That touches only rows of the paths it was given, so
        // these values still hold for the deletions further down.
        QCoro::Task<QHash<QString, FileSnapshotHashes>> readingSnapshots = m_database->getFileSnapshotsFull(site.id());
        const QHash<QString, FileSnapshotHashes> snapshots = co_await std::move(readingSnapshots);
        QCoro::Task<QList<RemoteFileEntry>> fetching = m_sites->getRemoteFiles(site.pid());
        const QList<RemoteFileEntry> remoteFiles = co_await std::move(fetching);
        const QHash<QString, QString> remoteHashes = remoteFileHashes(remoteFiles, true);

        QStringList toDownload;
        QStringList toDelete;
        for (const QString &path : paths) {
            if (!remoteHashes.value(path).isEmpty()) {
                toDownload.append(path);
                messages(QStringLiteral("Will download: ") + path);
            } else {
                toDelete.append(path);
                // Without a local hash from an earlier sync the file was made here; with one, it
                // was synced before and has since gone from the service.
                messages(
                    (snapshots.value(path).localHash.isEmpty() ? QStringLiteral("Will delete new file: ")
                                                               : QStringLiteral("Will delete (removed remotely): "))
                    + path);
            }
        }
        messages(QStringLiteral("Files to download: %1, to delete: %2").arg(toDownload.size()).arg(toDelete.size()));
        progress(0.3);

        if (!toDownload.isEmpty()) {
            messages(QStringLiteral("Downloading %1 files from server...").arg(toDownload.size()));
            // Fits the download's own 0 to 1 into the stretch from 0.3 to 0.8: its 0.4 shows as
            // 0.5, and its 1.0 as 0.8, where the next step goes on.
            Progress downloadProgress = [progress](double fraction) { progress(0.3 + 0.5 * fraction); };
            // Passing true leaves the time of the last sync untouched, as only the chosen paths
            // move. The download also comes before the deletions, so if it throws, no file from
            // toDelete has been removed yet.
            QCoro::Task<void> downloading = downloadFiles(toDownload, downloadProgress, site, true, setAside, skipped);
            co_await std::move(downloading);
        }
        progress(0.8);

        if (!toDelete.isEmpty()) {
            messages(QStringLiteral("Deleting %1 local files...").arg(toDelete.size()));
            QCoro::Task<QHash<QString, QString>> readingReverse = m_database->getReversePathMapping(site.id());
            const QHash<QString, QString> reverse = co_await std::move(readingReverse);
            const ReplacedFiles replaced = m_replacedFiles;
            const QString pid = site.pid();
            QStringList recorded;
            // The worker gets copies of all it needs, and the change is made, filled and applied
            // there, so no file work runs on the calling thread.
            QCoro::Task<SiteFolderChange::Outcome> deleting
                = runInBackground([folder, replaced, pid, toDelete, reverse, snapshots] {
                      SiteFolderChange change(folder, replaced, pid);
                      for (const QString &path : toDelete)
                          change.remove(reverse.value(path, path), lastSyncOf(snapshots, path));
                      return change.apply();
                  });
            const SiteFolderChange::Outcome outcome = co_await std::move(deleting);
            // Only files that were really removed are announced; the others reach the caller
            // through skipped.
            for (const QString &localPath : outcome.removed)
                messages(QStringLiteral("Deleted: ") + localPath);
            if (setAside)
                setAside->append(outcome.setAside);
            if (skipped)
                skipped->append(outcome.skipped);
            for (const QString &path : std::as_const(toDelete))
                recorded.append(reverse.value(path, path));
            QCoro::Task<void> forgetting = m_database->deleteFileSnapshotsByLocalPaths(site.id(), recorded);
            co_await std::move(forgetting);
        }
        progress(1.0);
        messages(QStringLiteral("✅ Local changes undone successfully"));
    } catch (const std::exception &error) {
        // A failed download shows up twice in the log, first from transfer() and then here. It is
        // thrown on so that the caller does not take the undo for finished.
        AppLogger::log(QStringLiteral("Error undoing local changes for site %1: ").arg(site.id()) + errorText(error));
        throw;
    }
}
