/*
 * Keeps a website's local folder and its copy on the service in step. Detection gathers hashes
 * from the folder, the service and the snapshot rows of the last sync, and classifies each path by
 * which side has moved away from its snapshot. Transfers move files and then rewrite the snapshot
 * rows, which is what stops a path from being reported again. Callers name files by remote path,
 * and the database's mappings translate to local paths where the two differ. Detection logs its
 * errors and returns an empty result; uploads, downloads and undo log theirs and rethrow.
 */
#include "services/sync/file-sync.service.h"

#include "errors/app-exception.h"
#include "logging/app-logger.h"
#include "services/database/database.service.h"
#include "services/files/files.service.h"
#include "services/files/os-error.h"
#include "services/files/part-file.h"
#include "services/files/path-guard.h"
#include "services/threads/background-work.h"
#include "shared-preferences/shared-preferences.service.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <algorithm>
#include <cerrno>

namespace {

// Files that desktops leave in folders: a folder holding nothing else counts as empty.
bool isDesktopLitter(const QString &name)
{
    // Entries must be in lower case, because the name is lowered before the lookup: ".DS_Store" is
    // found as ".ds_store".
    static const QStringList litter {".ds_store", "thumbs.db", ".localized", "desktop.ini"};
    const QString lower = name.toLower();
    return litter.contains(lower) || lower.startsWith(QStringLiteral("._"));
}

// Makes a path absolute and tidies "..", "." and doubled slashes as text, which the prefix test in
// liesBelow() relies on. Links are not resolved.
QString normalisedAbsolute(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Strictly below: the root itself does not count, which protects the website folder from the
// clean-up of empty folders. The added slash keeps "/www/site2" from passing as a part of
// "/www/site".
bool liesBelow(const QString &folder, const QString &root)
{
    return folder != root && folder.startsWith(root + QLatin1Char('/'));
}

// The folders between a file about to be deleted and the website folder, which may be left empty.
void collectAncestors(const QString &file, const QString &siteFolder, QSet<QString> &folders)
{
    const QString root = normalisedAbsolute(siteFolder);
    QString folder = normalisedAbsolute(QFileInfo(file).absolutePath());
    // For "/www/site/a/b/c.txt" in "/www/site" this collects "/www/site/a/b" and "/www/site/a",
    // then stops at the root. The set absorbs folders shared by several files.
    while (liesBelow(folder, root)) {
        folders.insert(folder);
        folder = QFileInfo(folder).absolutePath();
    }
}

void clearFolders(const QSet<QString> &folders, const QString &siteFolder)
{
    QStringList ordered(folders.cbegin(), folders.cend());
    // Longest path first: a subfolder's path is longer than its parent's, so it is gone before the
    // parent is tested for emptiness.
    std::sort(ordered.begin(), ordered.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &folder : ordered)
        FileSyncService::_removeEmptyParentDirectories(folder, siteFolder);
}

// The website file of a remote path, or nothing when it would lie outside the website folder.
std::optional<QString> localFileOf(
    const QString &remotePath, const QHash<QString, QString> &reverseMapping, const QString &siteFolder)
{
    // A path without a mapping has the same name on both sides, so it stands for itself.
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
    // isDir() follows links, so without the second test a link to a folder would be taken for the
    // folder itself.
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

// Copies source over target through a temporary file beside it, so the target is either the
// old file or the complete new one.
void copyOver(const QString &source, const QString &target)
{
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly))
        throw osError(QStringLiteral("Cannot open file"), source, EIO);
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        throw osError(QStringLiteral("Creation failed"), QFileInfo(target).absolutePath(), errno);
    PartFile part(target);
    if (!part.open())
        throw osError(QStringLiteral("Cannot open file"), target, errno);
    QByteArray chunk;
    // Reads 1 MiB at a time. An empty chunk means either the end or a failed read, so the error is
    // checked after the loop; committing without that check could put a truncated file in place of
    // a good one.
    while (!(chunk = input.read(1 << 20)).isEmpty())
        if (!part.write(chunk))
            throw osError(QStringLiteral("Write failed"), target, errno);
    if (input.error() != QFileDevice::NoError)
        throw osError(QStringLiteral("Read failed"), source, EIO);
    if (!part.commit())
        throw osError(QStringLiteral("Rename failed"), target, errno);
}

// Copies every file of an unpacked archive into the website folder under its mapped local
// path; returns the local paths written. Entries that would land outside are skipped.
QStringList copyUnpacked(const QString &scratch, const QString &siteFolder, const QHash<QString, QString> &reverse)
{
    QStringList written;
    // Hidden is needed for dotfiles such as ".htaccess", which the iterator would otherwise pass
    // over.
    QDirIterator it(scratch, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    const QDir base(scratch);
    while (it.hasNext()) {
        const QString file = it.next();
        // The place of a file in the archive is its remote path, so it goes through the reverse
        // mapping before it is resolved in the website folder.
        const QString remotePath = base.relativeFilePath(file);
        const QString localPath = reverse.value(remotePath, remotePath);
        const std::optional<QString> target = PathGuard::resolveInside(siteFolder, localPath);
        if (!target) {
            AppLogger::log(QStringLiteral("FileSyncService: path outside the site folder skipped"),
                {{QStringLiteral("path"), localPath}});
            continue;
        }
        copyOver(file, *target);
        // The local path is recorded, not the remote one: callers match this list against the
        // local file listing.
        written.append(localPath);
    }
    return written;
}

QString millisecondsNow()
{
    return QString::number(QDateTime::currentMSecsSinceEpoch());
}

// A temporary file or folder in the root folder; the slug comes from the service.
QString temporaryIn(const QString &root, const QString &name)
{
    const std::optional<QString> path = PathGuard::targetInside(root, name);
    // The name must be a single component directly in the root: "a/b" is refused even though it
    // would lie inside.
    if (!path || name.contains(QLatin1Char('/')))
        throw AppException::raised(QStringLiteral("Invalid temporary name: ") + name);
    return *path;
}

// With filesOnly, folder entries are left out, so a path that is a folder on the service counts as
// absent. A lookup of an absent path gives an empty hash.
QHash<QString, QString> remoteFileHashes(const QList<RemoteFileEntry> &entries, bool filesOnly)
{
    QHash<QString, QString> hashes;
    for (const RemoteFileEntry &entry : entries)
        if (!filesOnly || !entry.value(QStringLiteral("is_dir")).toBool())
            hashes.insert(
                entry.value(QStringLiteral("path")).toString(), entry.value(QStringLiteral("hash")).toString());
    return hashes;
}

// One snapshot row. The hash of the local file and that of the service's copy are kept apart, so
// that each side can later be compared with its own earlier state.
QVariantMap snapshotEntry(
    const QString &localPath, const QString &remotePath, const QString &hash, const QString &remoteHash)
{
    return {{QStringLiteral("local_path"), localPath}, {QStringLiteral("remote_path"), remotePath},
        {QStringLiteral("hash"), hash}, {QStringLiteral("remote_hash"), remoteHash}};
}

LogDetails siteError(qint64 siteId, const std::exception &error)
{
    return {{QStringLiteral("siteId"), siteId}, {QStringLiteral("error"), errorText(error)}};
}

// Throws for a website without a folder, so callers can use the result without testing for an
// empty path.
QString siteFolderOf(const SiteModel &site)
{
    if (!site.localPath() || site.localPath()->isEmpty())
        throw AppException::raised(QStringLiteral("Site has no local folder"));
    return *site.localPath();
}

} // namespace

// Marks a website as being synced for as long as the object lives. The marks are counted, so they
// may overlap: with two marks the count is 2, the end of the first leaves 1 and the website still
// marked, and the end of the second removes the key.
FileSyncService::SyncMark::SyncMark(QHash<qint64, int> &marks, qint64 siteId)
    : m_marks(marks)
    , m_siteId(siteId)
{
    ++m_marks[m_siteId];
}

FileSyncService::SyncMark::~SyncMark()
{
    if (--m_marks[m_siteId] <= 0)
        m_marks.remove(m_siteId);
}

FileSyncService::FileSyncService(
    DatabaseService *database, FilesService *files, SitesService *sites, SharedPreferencesService *preferences)
    : m_database(database)
    , m_files(files)
    , m_sites(sites)
    , m_preferences(preferences)
{
}

// An empty result can mean no differences, a sync under way or a logged failure; the caller cannot
// tell these apart from the result.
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

QCoro::Task<SyncResult> FileSyncService::detectChangesChecked(
    SiteModel site, std::optional<QList<RemoteFileEntry>> remoteFiles)
{
    // A transfer changes files and snapshot rows at different moments, so a comparison made in
    // between would report changes that are only half recorded.
    if (isSyncInProgress(site.id())) {
        AppLogger::log(QStringLiteral("FileSyncService.detectChanges: sync in progress, skipping"),
            {{QStringLiteral("siteId"), site.id()}});
        co_return SyncResult::empty();
    }
    QCoro::Task<SyncResult> detecting = detect(site, std::move(remoteFiles));
    co_return co_await std::move(detecting);
}

QCoro::Task<SyncResult> FileSyncService::detect(SiteModel site, std::optional<QList<RemoteFileEntry>> remoteFiles)
{
    QCoro::Task<HashCollection> collecting = _collectHashes(site, std::move(remoteFiles));
    const HashCollection hashes = co_await std::move(collecting);
    QCoro::Task<std::optional<bool>> reading
        = m_preferences->getBool(SharedPreferencesConstants::syncRemoveRemoteOnLocalDelete);
    const std::optional<bool> removeRemote = co_await std::move(reading);
    SyncOptions options;
    // Without a stored preference, a local deletion is reported for removal on the service.
    options.removeRemoteOnLocalDelete = removeRemote.value_or(true);
    SyncResult result = _computeDeltas(hashes, options);
    if (result.isEmpty())
        co_return SyncResult::empty();
    co_return result;
}

// Fills the four hash maps that _computeDeltas() compares, all keyed by remote path. A missing
// folder throws here; treated as empty, it would make every recorded file look deleted locally.
QCoro::Task<HashCollection> FileSyncService::_collectHashes(
    SiteModel site, std::optional<QList<RemoteFileEntry>> remoteFiles)
{
    const QString folder = siteFolderOf(site);
    if (!QFileInfo(folder).isDir())
        throw AppException::raised(QStringLiteral("Folder not found: ") + folder);

    QCoro::Task<QStringList> readingPatterns = m_ignoreFiles.readIgnorePatterns(folder);
    const QStringList patterns = co_await std::move(readingPatterns);
    // The listing (worker thread) and the two snapshot reads (database thread) run side by side.
    QCoro::Task<QList<std::pair<QString, FileSnapshotHashes>>> readingSnapshots
        = m_database->getFileSnapshotsFullInOrder(site.id());
    QCoro::Task<QHash<QString, QString>> readingMapping = m_database->getPathMapping(site.id());
    QCoro::Task<QList<LocalFileEntry>> listing = m_files->getLocalFiles(folder);
    // A QCoro task starts when it is created, so all three are already under way and these awaits
    // only collect the results. Creating each task right before its await would run them one after
    // another.
    const QList<LocalFileEntry> localFiles = co_await std::move(listing);
    const QList<std::pair<QString, FileSnapshotHashes>> snapshots = co_await std::move(readingSnapshots);
    const QHash<QString, QString> mapping = co_await std::move(readingMapping);
    // A caller that already holds the remote listing passes it in and saves this request.
    if (!remoteFiles) {
        QCoro::Task<QList<RemoteFileEntry>> fetching = m_sites->getRemoteFiles(site.pid());
        remoteFiles = co_await std::move(fetching);
    }

    // The listing has already tested every local path against these patterns: only a path it
    // did not list needs the test again.
    QSet<QString> listed;
    listed.reserve(localFiles.size());
    HashCollection hashes;
    for (const LocalFileEntry &entry : localFiles) {
        listed.insert(entry.path);
        // Local hashes are filed under the remote path. With "my page.html" mapped to
        // "my-page.html", both sides meet at "my-page.html" instead of showing up as two unrelated
        // files.
        const QString key = mapping.value(entry.path, entry.path);
        // The listing tested only the local name. When the remote name differs, it can match an
        // ignore pattern of its own and is tested here.
        if (key != entry.path && !patterns.isEmpty() && m_ignoreFiles.isIgnored(key, patterns))
            continue;
        hashes.localHashes.insert(key, entry.hash);
    }
    for (const RemoteFileEntry &entry : *remoteFiles) {
        const QString path = entry.value(QStringLiteral("path")).toString();
        // Without this test, a file that exists on the service but is ignored here would be
        // offered as a new remote file at each detection.
        if (!listed.contains(path) && m_ignoreFiles.isIgnored(path, patterns))
            continue;
        hashes.remoteHashes.insert(path, entry.value(QStringLiteral("hash")).toString());
    }
    // Rows of paths that have since become ignored are not filtered out. They have neither a local
    // nor a remote hash by then, so _computeDeltas() drops them.
    for (const auto &[remotePath, snapshot] : snapshots) {
        hashes.snapshotLocalHashes.insert(remotePath, snapshot.localHash);
        hashes.snapshotRemoteHashes.insert(remotePath, snapshot.remoteHash);
    }
    co_return hashes;
}

// Compares each path's local and remote hash with the two hashes recorded at the last sync. An
// empty hash stands for "not there". The order of the tests matters: deletions come first, then
// the paths that need nothing, and only then the question of which side changed.
SyncResult FileSyncService::_computeDeltas(const HashCollection &hashes, SyncOptions options) const
{
    const auto present = [](const QString &hash) { return hash.isEmpty() ? std::nullopt : std::optional(hash); };
    QList<SyncDelta> deltas;
    for (const QString &path : hashes.allPaths()) {
        if (path == QLatin1String(".gitignore") || path == QLatin1String(".vantleignore"))
            continue;
        const QString baseLocal = hashes.snapshotLocalHashes.value(path);
        const QString baseRemote = hashes.snapshotRemoteHashes.value(path);
        const QString local = hashes.localHashes.value(path);
        const QString remote = hashes.remoteHashes.value(path);

        // Recorded "a1", gone locally and still "a1" on the service gives localDeleted. The remote
        // hash is not compared with its snapshot, so a file also edited remotely is reported the
        // same way. With the option off, the path falls through: an unchanged remote file yields
        // no delta, and an edited one becomes remoteModified.
        if (options.removeRemoteOnLocalDelete && !baseLocal.isEmpty() && local.isEmpty() && !remote.isEmpty()) {
            deltas.append({path, FileChangeType::localDeleted, std::nullopt, remote});
            continue;
        }
        if (!baseRemote.isEmpty() && remote.isEmpty() && !local.isEmpty()) {
            // The service no longer has the file. If the local copy still matches its snapshot, it
            // can follow the deletion; if it was edited since, deleting it would lose work, so it
            // becomes a conflict.
            const FileChangeType type = local == baseLocal ? FileChangeType::remoteDeleted : FileChangeType::conflict;
            deltas.append({path, type, local, std::nullopt});
            continue;
        }
        // Only the snapshot still knows this path, so there is nothing left to move.
        if (local.isEmpty() && remote.isEmpty())
            continue;
        if (local == baseLocal && remote == baseRemote)
            continue;
        // Both sides hold the same content, even if the snapshot says otherwise: recorded "a" and
        // now "b" on both sides needs no transfer.
        if (!local.isEmpty() && local == remote)
            continue;
        // An absent side never counts as changed here, so a missing file cannot pass for an edited
        // one.
        const bool localChanged = !local.isEmpty() && local != baseLocal;
        const bool remoteChanged = !remote.isEmpty() && remote != baseRemote;
        std::optional<FileChangeType> type;
        // Different content on both sides is a conflict even without a snapshot: local "x" and
        // remote "y" with nothing recorded end here, not as a new file. Without a snapshot, local
        // "x" alone gives localNew and remote "y" alone gives remoteNew.
        if (localChanged && remoteChanged)
            type = FileChangeType::conflict;
        else if (baseLocal.isEmpty() && baseRemote.isEmpty())
            type = localChanged ? FileChangeType::localNew : FileChangeType::remoteNew;
        else if (localChanged)
            type = FileChangeType::localModified;
        else if (remoteChanged)
            type = FileChangeType::remoteModified;
        // The type stays unset when a file is missing locally, unchanged on the service and
        // removeRemoteOnLocalDelete is off.
        if (type)
            deltas.append({path, *type, present(local), present(remote)});
    }
    return SyncResult(std::move(deltas));
}

// An unset preference gives an empty string. syncBack() then gives up quietly, while download()
// throws.
QCoro::Task<QString> FileSyncService::localRootFolder() const
{
    QCoro::Task<std::optional<QString>> reading = m_preferences->getString(SharedPreferencesConstants::localFolderPath);
    const std::optional<QString> root = co_await std::move(reading);
    co_return root.value_or(QString());
}

// Starts at dirPath itself and climbs towards the website folder, deleting each folder that is
// empty apart from desktop litter. It stops at the first folder that holds something else or
// cannot be removed, and never removes the website folder itself.
void FileSyncService::_removeEmptyParentDirectories(const QString &dirPath, const QString &siteFolder)
{
    const QString root = normalisedAbsolute(siteFolder);
    QString folder = normalisedAbsolute(dirPath);
    // A link is never entered: what it points at may lie outside the website.
    while (liesBelow(folder, root) && QFileInfo(folder).isDir() && !QFileInfo(folder).isSymLink()) {
        QDir dir(folder);
        // Hidden and System entries must be listed as well, or a folder holding only a dotfile
        // would seem empty and rmdir() would fail on it.
        const QDir::Filters all = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
        for (const QFileInfo &child : dir.entryInfoList(all))
            if (isDesktopLitter(child.fileName()))
                removeFileOrFolder(child.filePath()); // one that stays simply keeps the folder
        if (!dir.entryList(all).isEmpty())
            return;
        // rmdir() deletes only an empty folder, so a file that appears after the check above is
        // not lost.
        if (!QDir().rmdir(folder)) {
            AppLogger::log(QStringLiteral("Error removing directory: ")
                    + osError(QStringLiteral("Deletion failed"), folder, errno).text(),
                {{QStringLiteral("dirPath"), folder}});
            return;
        }
        folder = QFileInfo(folder).absolutePath();
    }
}

QCoro::Task<void> FileSyncService::uploadFiles(
    QStringList paths, Progress progress, SiteModel site, bool updateOnlySelectedFiles)
{
    // The lambda is an ordinary function that hands back the task of upload(). As upload() takes
    // its arguments by value, its coroutine frame holds its own copies and does not depend on the
    // captures staying alive.
    std::function<QCoro::Task<void>()> action = [this, paths, progress, site, updateOnlySelectedFiles] {
        return upload(paths, progress, site, updateOnlySelectedFiles);
    };
    QCoro::Task<void> guarded = _withSyncGuard<void>(site.id(), std::move(action));
    co_await std::move(guarded);
}

// Sends the paths that are files here and deletes the others on the service, then records the new
// state and fetches the stored files back. It calls _syncDownloadFiles() last, after the rows are
// written, so a failure there does not undo the record of the upload.
QCoro::Task<void> FileSyncService::upload(
    QStringList paths, Progress progress, SiteModel site, bool updateOnlySelectedFiles)
{
    try {
        const QString folder = siteFolderOf(site);
        progress(0.1);
        QCoro::Task<QHash<QString, QString>> readingReverse = m_database->getReversePathMapping(site.id());
        const QHash<QString, QString> reverse = co_await std::move(readingReverse);

        QList<UploadFile> uploads;
        QStringList uploadedPaths;
        QStringList deletions;
        for (const QString &path : paths) {
            const std::optional<QString> file = localFileOf(path, reverse, folder);
            if (!file)
                continue;
            // A path that is not a file here any more is taken as deleted, which is how
            // localDeleted changes reach the service. Uploads are remembered by local path and
            // deletions by remote path, as the database calls below expect.
            if (QFileInfo(*file).isFile()) {
                uploads.append(UploadFile {*file, path});
                uploadedPaths.append(reverse.value(path, path));
            } else {
                deletions.append(path);
            }
        }
        // Reached when paths is empty or when every path was skipped as lying outside the folder.
        if (uploads.isEmpty() && deletions.isEmpty())
            throw AppException::raised(QStringLiteral("No files to upload"));

        progress(0.25);
        // Stays empty when there are only deletions; the loop over its "files" then does nothing
        // and no file is fetched back.
        QJsonObject answer;
        if (!uploads.isEmpty()) {
            QCoro::Task<QJsonObject> sending = m_sites->uploadFiles(uploads, site.pid());
            answer = co_await std::move(sending);
        }
        progress(0.55);
        if (!deletions.isEmpty()) {
            QCoro::Task<QJsonObject> deleting = m_sites->deleteRemoteFiles(deletions, site.pid());
            co_await std::move(deleting);
        }

        progress(0.8);
        // The answer says under which remote path and with which hash each file was stored. These
        // go into the snapshot in place of our own values, so a name or content that differs on
        // the service is not reported as a remote change next time.
        QHash<QString, std::pair<QString, QString>> stored; // local path -> (remote path, hash)
        QStringList serverPaths;
        for (const QJsonValue &value : answer.value(QStringLiteral("files")).toArray()) {
            const QJsonObject file = value.toObject();
            const QJsonValue localPath = file.value(QStringLiteral("local_path"));
            const QJsonValue remotePath = file.value(QStringLiteral("remote_path"));
            const QJsonValue hash = file.value(QStringLiteral("hash"));
            if (!localPath.isString() || !remotePath.isString() || !hash.isString())
                continue;
            // Paths in the answer go into the snapshot rows and name the files fetched back, so
            // one that is no clean relative path is left out of both.
            if (!PathGuard::cleanRelative(localPath.toString()) || !PathGuard::cleanRelative(remotePath.toString())) {
                AppLogger::log(QStringLiteral("FileSyncService: path outside the site folder skipped"),
                    {{QStringLiteral("path"), remotePath.toString()}});
                continue;
            }
            stored.insert(localPath.toString(), {remotePath.toString(), hash.toString()});
            serverPaths.append(remotePath.toString());
        }

        QCoro::Task<QList<LocalFileEntry>> listing = m_files->getLocalFiles(folder);
        const QList<LocalFileEntry> localFiles = co_await std::move(listing);
        QCoro::Task<QHash<QString, QString>> readingMapping = m_database->getPathMapping(site.id());
        const QHash<QString, QString> mapping = co_await std::move(readingMapping);
        QList<QVariantMap> entries;
        for (const LocalFileEntry &file : localFiles) {
            // A file without a hash would be read as absent by _computeDeltas(), so it gets no
            // row.
            if (file.hash.isEmpty())
                continue;
            const auto record = stored.constFind(file.path);
            if (record != stored.cend())
                entries.append(snapshotEntry(file.path, record->first, file.hash, record->second));
            else
                entries.append(snapshotEntry(file.path, mapping.value(file.path, file.path), file.hash, file.hash));
        }

        // With the flag set, only the rows of the paths handled here change, and other pending
        // changes stay visible. The other branch records every listed file as in step with the
        // service, so it relies on paths holding all pending changes, and it also stamps the time
        // of the sync.
        if (updateOnlySelectedFiles) {
            if (!uploadedPaths.isEmpty()) {
                QCoro::Task<void> writing = m_database->updateFileSnapshotsForPaths(site.id(), uploadedPaths, entries);
                co_await std::move(writing);
            }
            if (!deletions.isEmpty()) {
                QCoro::Task<void> removing = m_database->deleteFileSnapshotsByRemotePaths(site.id(), deletions);
                co_await std::move(removing);
            }
        } else {
            QCoro::Task<void> saving = m_database->saveFileSnapshots(site.id(), entries);
            co_await std::move(saving);
            QCoro::Task<void> stamping = m_database->updateSiteLastSync(site.id(), QDateTime::currentDateTime());
            co_await std::move(stamping);
        }

        progress(0.95);
        if (!serverPaths.isEmpty()) {
            QCoro::Task<void> syncing = _syncDownloadFiles(serverPaths, site);
            co_await std::move(syncing);
        }
        progress(1.0);
    } catch (const std::exception &error) {
        AppLogger::log(QStringLiteral("FileSyncService.uploadFiles error"), siteError(site.id(), error));
        throw;
    }
}

// Catches every standard exception on purpose of its place in upload(): the files are already
// stored and recorded, so a failed fetch is only logged and the upload still counts as done.
QCoro::Task<void> FileSyncService::_syncDownloadFiles(QStringList serverPaths, SiteModel site)
{
    try {
        QCoro::Task<void> syncing = syncBack(std::move(serverPaths), site);
        co_await std::move(syncing);
    } catch (const std::exception &error) {
        AppLogger::log(
            QStringLiteral("FileSyncService._syncDownloadFiles: sync download failed"), siteError(site.id(), error));
    }
}

// Brings the uploaded files back as the service stored them and records the result. It takes no
// sync mark itself and runs as a step of upload(), inside the guard of uploadFiles().
QCoro::Task<void> FileSyncService::syncBack(QStringList serverPaths, SiteModel site)
{
    if (serverPaths.isEmpty())
        co_return;
    const QString folder = siteFolderOf(site);
    QCoro::Task<QList<RemoteFileEntry>> fetching = m_sites->getRemoteFiles(site.pid());
    const QList<RemoteFileEntry> remoteFiles = co_await std::move(fetching);
    const QHash<QString, QString> remoteHashes = remoteFileHashes(remoteFiles, true);
    QStringList kept;
    // Asks only for paths that the fresh listing shows as files; one that has vanished since the
    // upload is dropped.
    for (const QString &path : serverPaths)
        if (remoteHashes.contains(path))
            kept.append(path);
    if (kept.isEmpty())
        co_return;

    QCoro::Task<QString> asking = m_sites->downloadFiles(kept, site.pid());
    const QString url = co_await std::move(asking);
    QCoro::Task<QString> readingRoot = localRootFolder();
    const QString root = co_await std::move(readingRoot);
    if (root.isEmpty())
        co_return;

    const QString zipPath = temporaryIn(root, site.slug() + QStringLiteral("_sync_") + millisecondsNow() + ".zip");
    QCoro::Task<void> downloading = m_files->downloadFile(zipPath, url);
    co_await std::move(downloading);
    const QString scratch = temporaryIn(root, QStringLiteral("temp_sync_") + millisecondsNow());
    QDir().mkpath(scratch);
    QCoro::Task<void> unpacking = m_files->extractZipPartial(scratch, zipPath);
    co_await std::move(unpacking);

    QCoro::Task<QHash<QString, QString>> readingReverse = m_database->getReversePathMapping(site.id());
    const QHash<QString, QString> reverse = co_await std::move(readingReverse);
    // Copying can take long, so it runs on a worker. The lambda captures its own copies and
    // touches no member of the service.
    QCoro::Task<QStringList> copying
        = runInBackground([scratch, folder, reverse] { return copyUnpacked(scratch, folder, reverse); });
    const QStringList copied = co_await std::move(copying);
    QDir(scratch).removeRecursively();
    QFile::remove(zipPath);

    // Only the rows of the files brought back change: other pending changes of the website
    // must still show up in the next detection.
    QCoro::Task<QList<LocalFileEntry>> listing = m_files->getLocalFiles(folder);
    const QList<LocalFileEntry> localFiles = co_await std::move(listing);
    QCoro::Task<QHash<QString, QString>> readingMapping = m_database->getPathMapping(site.id());
    const QHash<QString, QString> mapping = co_await std::move(readingMapping);
    QList<QVariantMap> entries;
    for (const LocalFileEntry &file : localFiles) {
        if (file.hash.isEmpty() || !copied.contains(file.path))
            continue;
        const QString remotePath = mapping.value(file.path, file.path);
        // The remote hash comes from the listing fetched at the start. If the listing has no entry
        // for the mapped path, the hash of the local file stands in, which records both sides as
        // equal.
        entries.append(snapshotEntry(file.path, remotePath, file.hash, remoteHashes.value(remotePath, file.hash)));
    }
    QCoro::Task<void> writing = m_database->updateFileSnapshotsForPaths(site.id(), copied, entries);
    co_await std::move(writing);
}

QCoro::Task<void> FileSyncService::downloadFiles(
    QStringList paths, Progress progress, SiteModel site, bool updateOnlySelectedFiles)
{
    std::function<QCoro::Task<void>()> action = [this, paths, progress, site, updateOnlySelectedFiles] {
        return download(paths, progress, site, updateOnlySelectedFiles);
    };
    QCoro::Task<void> guarded = _withSyncGuard<void>(site.id(), std::move(action));
    co_await std::move(guarded);
}

// Makes the given paths match the service: those it still lists as files are fetched, the rest are
// removed here. Removals run first, and the snapshot rows are written only after the files are in
// place, so a download that fails midway leaves its changes to be detected again.
QCoro::Task<void> FileSyncService::download(
    QStringList paths, Progress progress, SiteModel site, bool updateOnlySelectedFiles)
{
    try {
        progress(0.05);
        if (paths.isEmpty())
            co_return;
        const QString folder = siteFolderOf(site);
        QCoro::Task<QList<RemoteFileEntry>> fetching = m_sites->getRemoteFiles(site.pid());
        const QList<RemoteFileEntry> remoteFiles = co_await std::move(fetching);
        const QHash<QString, QString> remoteHashes = remoteFileHashes(remoteFiles, true);
        QStringList toDownload;
        QStringList toRemove;
        // With "a.html" listed and "b.html" not, "a.html" is fetched and "b.html" is deleted
        // locally.
        for (const QString &path : paths)
            (remoteHashes.contains(path) ? toDownload : toRemove).append(path);
        QCoro::Task<QHash<QString, QString>> readingReverse = m_database->getReversePathMapping(site.id());
        const QHash<QString, QString> reverse = co_await std::move(readingReverse);

        if (!toRemove.isEmpty()) {
            progress(0.12);
            QSet<QString> folders;
            for (const QString &path : toRemove) {
                const std::optional<QString> file = localFileOf(path, reverse, folder);
                if (!file)
                    continue;
                const QFileInfo info(*file);
                if (info.isFile()) {
                    // Only noted for now. The folders are cleared after the loop, once all files
                    // are gone: with "a/1.txt" and "a/2.txt" both deleted, "a" is not yet empty
                    // after the first.
                    collectAncestors(*file, folder, folders);
                    QFile::remove(*file);
                } else if (info.isDir()) {
                    removeFileOrFolder(*file);
                }
            }
            QCoro::Task<void> forgetting = m_database->deleteFileSnapshotsByRemotePaths(site.id(), toRemove);
            co_await std::move(forgetting);
            clearFolders(folders, folder);
        }
        if (toDownload.isEmpty()) {
            progress(1.0);
            co_return;
        }

        progress(0.18);
        QCoro::Task<QString> asking = m_sites->downloadFiles(toDownload, site.pid());
        const QString url = co_await std::move(asking);
        progress(0.3);
        QCoro::Task<QString> readingRoot = localRootFolder();
        const QString root = co_await std::move(readingRoot);
        if (root.isEmpty())
            throw AppException::raised(QStringLiteral("Local folder path not set"));

        progress(0.4);
        const QString zipPath
            = temporaryIn(root, site.slug() + QStringLiteral("_download_") + millisecondsNow() + ".zip");
        QCoro::Task<void> downloading = m_files->downloadFile(zipPath, url);
        co_await std::move(downloading);
        progress(0.55);
        const QString scratch = temporaryIn(root, QStringLiteral("temp_extract_") + millisecondsNow());
        QDir().mkpath(scratch);
        QCoro::Task<void> unpacking = m_files->extractZipPartial(scratch, zipPath);
        co_await std::move(unpacking);
        QCoro::Task<QStringList> copying
            = runInBackground([scratch, folder, reverse] { return copyUnpacked(scratch, folder, reverse); });
        const QStringList downloaded = co_await std::move(copying);
        progress(0.75);
        QDir(scratch).removeRecursively();
        QFile::remove(zipPath);
        progress(0.8);

        QCoro::Task<QHash<QString, QString>> readingMapping = m_database->getPathMapping(site.id());
        const QHash<QString, QString> mapping = co_await std::move(readingMapping);
        QSet<QString> downloadedRemote;
        for (const QString &localPath : downloaded)
            downloadedRemote.insert(mapping.value(localPath, localPath));
        QStringList missingLocalPaths;
        QSet<QString> folders;
        // Handles the requested paths for which nothing was unpacked: those already removed above,
        // and those the service listed but the archive did not deliver. For both, a remaining
        // local file is deleted and the row is forgotten.
        for (const QString &path : paths) {
            if (downloadedRemote.contains(path))
                continue;
            const std::optional<QString> file = localFileOf(path, reverse, folder);
            if (!file)
                continue;
            missingLocalPaths.append(reverse.value(path, path));
            if (QFileInfo(*file).isFile()) {
                collectAncestors(*file, folder, folders);
                QFile::remove(*file);
            }
        }
        clearFolders(folders, folder);

        progress(0.85);
        QCoro::Task<QList<LocalFileEntry>> listing = m_files->getLocalFiles(folder);
        const QList<LocalFileEntry> localFiles = co_await std::move(listing);
        QList<QVariantMap> entries;
        for (const LocalFileEntry &file : localFiles) {
            if (file.hash.isEmpty() || !downloaded.contains(file.path))
                continue;
            QString remotePath = mapping.value(file.path, file.path);
            // The path that was asked for wins over the mapping. The reverse mapping was read
            // before rows were deleted above and the mapping after it, so they can disagree. If
            // "img-1.png" was requested and maps back to "img 1.png", the row of "img 1.png" is
            // filed under "img-1.png".
            for (const QString &path : toDownload)
                if (reverse.value(path, path) == file.path) {
                    remotePath = path;
                    break;
                }
            entries.append(snapshotEntry(file.path, remotePath, file.hash, remoteHashes.value(remotePath, file.hash)));
        }

        // Only the rows of the paths this download moved change, with or without
        // updateOnlySelectedFiles: a pending change of another file must not be recorded as in step.
        QCoro::Task<void> writing = m_database->updateFileSnapshotsForPaths(site.id(), downloaded, entries);
        co_await std::move(writing);
        QCoro::Task<void> forgetting = m_database->deleteFileSnapshotsByLocalPaths(site.id(), missingLocalPaths);
        co_await std::move(forgetting);
        // The time of the last sync moves only for a full download, not when a few chosen files
        // were fetched.
        if (!updateOnlySelectedFiles) {
            QCoro::Task<void> stamping = m_database->updateSiteLastSync(site.id(), QDateTime::currentDateTime());
            co_await std::move(stamping);
        }
        progress(1.0);
    } catch (const std::exception &error) {
        AppLogger::log(QStringLiteral("FileSyncService.downloadFiles error"), siteError(site.id(), error));
        throw;
    }
}

// Puts the given paths back to the state of the service: a path with a remote hash is downloaded
// over the local version, and one without is deleted here. Only the download part runs under the
// sync guard, through downloadFiles(); the deletions happen after it in this coroutine.
QCoro::Task<void> FileSyncService::undoLocalChanges(
    QStringList paths, Messages messages, Progress progress, SiteModel site)
{
    try {
        progress(0.0);
        messages(QStringLiteral("Analyzing %1 local changes...").arg(paths.size()));
        progress(0.1);
        if (paths.isEmpty()) {
            messages(QStringLiteral("No local changes to undo"));
            co_return;
        }
        const QString folder = siteFolderOf(site);
        QCoro::Task<QHash<QString, FileSnapshotHashes>> readingSnapshots = m_database->getFileSnapshotsFull(site.id());
        const QHash<QString, FileSnapshotHashes> snapshots = co_await std::move(readingSnapshots);
        QCoro::Task<QList<RemoteFileEntry>> fetching = m_sites->getRemoteFiles(site.pid());
        const QList<RemoteFileEntry> remoteFiles = co_await std::move(fetching);
        const QHash<QString, QString> remoteHashes = remoteFileHashes(remoteFiles, false);

        QStringList toDownload;
        QStringList toDelete;
        for (const QString &path : paths) {
            // value() gives an empty hash for a path the service does not list, and an entry
            // listed without a hash is treated the same way.
            if (!remoteHashes.value(path).isEmpty()) {
                toDownload.append(path);
                messages(QStringLiteral("Will download: ") + path);
            } else {
                toDelete.append(path);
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
            // Fits the download's 0 to 1 into the stretch from 0.3 to 0.8 of the whole: 0.5
            // becomes 0.55, and 1.0 becomes 0.8, where the next step goes on.
            Progress downloadProgress = [progress](double fraction) { progress(0.3 + 0.5 * fraction); };
            // The last argument is true because undoing chosen files is no full sync and must not
            // move the last sync time.
            QCoro::Task<void> downloading = downloadFiles(toDownload, downloadProgress, site, true);
            co_await std::move(downloading);
        }
        progress(0.8);

        if (!toDelete.isEmpty()) {
            messages(QStringLiteral("Deleting %1 local files...").arg(toDelete.size()));
            // Read only now, because the download above may have changed the rows that the mapping
            // comes from.
            QCoro::Task<QHash<QString, QString>> readingReverse = m_database->getReversePathMapping(site.id());
            const QHash<QString, QString> reverse = co_await std::move(readingReverse);
            QStringList recorded;
            QSet<QString> folders;
            for (const QString &path : toDelete) {
                const QString relative = reverse.value(path, path);
                const std::optional<QString> file = localFileOf(path, reverse, folder);
                if (!file)
                    continue;
                const QFileInfo info(*file);
                if (info.isFile()) {
                    collectAncestors(*file, folder, folders);
                    QFile::remove(*file);
                    messages(QStringLiteral("Deleted: ") + relative);
                } else if (info.isDir()) {
                    removeFileOrFolder(*file);
                    messages(QStringLiteral("Deleted directory: ") + relative);
                }
                // Noted even when nothing was found on disk, so that the row of a file already
                // gone is forgotten as well.
                recorded.append(relative);
            }
            // As in download(), folders are cleared only after all deletions, when it is certain
            // which of them are left empty.
            clearFolders(folders, folder);
            QCoro::Task<void> forgetting = m_database->deleteFileSnapshotsByLocalPaths(site.id(), recorded);
            co_await std::move(forgetting);
        }
        progress(1.0);
        messages(QStringLiteral("✅ Local changes undone successfully"));
    } catch (const std::exception &error) {
        AppLogger::log(QStringLiteral("Error undoing local changes for site %1: ").arg(site.id()) + errorText(error));
        throw;
    }
}
