/*
 * Builds comparisons by joining the service's file list, the last-sync records from the database
 * and a freshly fetched archive, then reading both sides on a worker thread. The shorter compare()
 * gets the list itself and hands over to the longer one, which calls fetch() only for paths the
 * service still has. fetch() works in a session folder made on first use and shared by the fetches
 * through m_session, m_inUse and m_activeFetches. Whether a side changed since the last sync is
 * decided last, because it needs the hashes the comparison fills in.
 */
#include "core/compare/file-compare.service.h"

#include "core/compare/file-comparer.h"
#include "core/database/database.service.h"
#include "core/errors/app-exception.h"
#include "core/files/files.service.h"
#include "core/files/os-error.h"
#include "core/files/part-file.h"
#include "core/files/user-only-files.h"
#include "core/paths/path-guard.h"
#include "core/sites/sites.service.h"
#include "core/threads/background-work.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStandardPaths>
#include <cerrno>
#include <sys/stat.h>

namespace {

// A file's side as found at its place; a path that cannot be placed there has no file.
CompareSide sideAt(const QString &root, const QString &relativePath)
{
    CompareSide side;
    // An empty root stands for a side with nothing to look in: compare() passes an empty fetched
    // folder when none of the paths is on the service, and the remote sides then stay absent.
    const std::optional<QString> file = root.isEmpty() ? std::nullopt : PathGuard::resolveInside(root, relativePath);
    if (file && QFileInfo(*file).isFile()) {
        side.exists = true;
        side.file = *file;
    }
    return side;
}

// Whether a side differs from what the last sync recorded; a file that was recorded and is gone
// changed too, and without a record everything counts as changed.
bool changedSince(const CompareSide &side, const std::optional<QString> &recorded)
{
    if (!recorded)
        return true;
    // An empty recorded hash stands for a file that was absent on this side. So a missing file
    // with the record "" is unchanged, a missing file with the record "ab" is changed, and an
    // existing file is changed unless its hash equals the record.
    return side.exists ? side.hash != *recorded : !recorded->isEmpty();
}

} // namespace

FileCompareService::FileCompareService(
    SitesService *sites, FilesService *files, DatabaseService *database, QString folder)
    : m_sites(sites)
    , m_files(files)
    , m_database(database)
    , m_folder(std::move(folder))
{
    // Copies left by a run of ours that ended without cleaning up; never another running one's.
    TemporaryNames::removeStale(m_folder, false);
}

FileCompareService::~FileCompareService()
{
    // Members are destroyed after this body, so m_inUse still marks the session folder as taken
    // while it is being removed.
    if (!m_session.isEmpty())
        QDir(m_session).removeRecursively();
}

QString FileCompareService::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/compare");
}

QString FileCompareService::sessionFolder()
{
    if (!m_session.isEmpty())
        return m_session;
    if (!UserOnlyFiles::makeFolder(m_folder))
        throw osError(QStringLiteral("Creation failed"), m_folder, errno);
    const QByteArray session = TemporaryNames::stagingIn(QFile::encodeName(m_folder));
    // The name is marked as in use before the folder exists, so the folder is at no moment there
    // without its mark. mkdir fails on a name that already exists, and m_session is set only after
    // it succeeded, so a failed call leaves the next one free to try again.
    m_inUse = std::make_unique<TemporaryNames::InUse>(session);
    if (::mkdir(session.constData(), 0700) != 0) {
        m_inUse.reset();
        throw osError(QStringLiteral("Creation failed"), QFile::decodeName(session), errno);
    }
    m_session = QFile::decodeName(session);
    return m_session;
}

// rmdir removes only an empty folder, so kept copies hold the session in place. Once it is gone,
// clearing m_session makes the next sessionFolder() create a new one.
void FileCompareService::removeSessionWhenEmpty()
{
    // Another fetch may be about to write into it.
    if (m_activeFetches == 0 && !m_session.isEmpty() && QDir().rmdir(m_session)) {
        m_session.clear();
        m_inUse.reset();
    }
}

QCoro::Task<QString> FileCompareService::fetch(SiteModel site, QStringList paths)
{
    const QString session = sessionFolder();
    // The counter is not reset with the session, so fetches that overlap get separate names: the
    // first uses "1" and "1.zip", the second "2" and "2.zip".
    const QString target = session + QLatin1Char('/') + QString::number(++m_fetches);
    const QString archive = target + QStringLiteral(".zip");
    QString failure;
    // Nothing suspends between sessionFolder() and this line, so another fetch that fails in the
    // meantime cannot remove the session before this one is counted.
    ++m_activeFetches;
    try {
        auto asking = m_sites->downloadFiles(paths, site.pid());
        const QString url = co_await std::move(asking);
        auto downloading = m_files->downloadFile(archive, url);
        co_await std::move(downloading);
        auto unpacking = m_files->extractZipPartial(target, archive);
        co_await std::move(unpacking);
    } catch (const std::exception &error) {
        // co_await is not allowed inside a catch handler, so the error is kept as text and the
        // cleanup that has to be awaited follows after the block.
        failure = errorText(error);
    }
    // The archive goes in either case, the unpacked folder only after a failure. This fetch stays
    // counted until both are gone.
    auto removingArchive = runInBackground([archive, target, failed = !failure.isEmpty()] {
        QFile::remove(archive);
        if (failed)
            QDir(target).removeRecursively();
    });
    co_await std::move(removingArchive);
    --m_activeFetches;
    if (failure.isEmpty()) {
        m_kept << target;
        QStringList dropped;
        // With kKeptFetches at 8, the ninth success drops the folder that was finished first. The
        // entries leave m_kept before the co_await, so another fetch resuming meanwhile does not
        // pick them again.
        while (m_kept.size() > kKeptFetches)
            dropped << m_kept.takeFirst();
        if (!dropped.isEmpty()) {
            auto removingOld = runInBackground([dropped] {
                for (const QString &folder : dropped)
                    QDir(folder).removeRecursively();
            });
            co_await std::move(removingOld);
        }
        co_return target;
    }
    removeSessionWhenEmpty();
    throw AppException::withText(QStringLiteral("Could not fetch the service's version to compare: ") + failure);
}

QCoro::Task<QList<FileComparison>> FileCompareService::compare(SiteModel site, QStringList paths)
{
    if (paths.isEmpty())
        co_return QList<FileComparison> {};
    auto listing = m_sites->getRemoteFiles(site.pid());
    QList<RemoteFileEntry> remoteFiles = co_await std::move(listing);
    auto comparing = compare(site, paths, std::move(remoteFiles));
    co_return co_await std::move(comparing);
}

QCoro::Task<QList<FileComparison>> FileCompareService::compare(
    SiteModel site, QStringList paths, QList<RemoteFileEntry> remoteFiles)
{
    if (paths.isEmpty())
        co_return QList<FileComparison> {};
    if (!site.localPath() || site.localPath()->isEmpty())
        throw AppException::raised(QStringLiteral("The website has no local folder to compare with"));
    const QString siteFolder = *site.localPath();

    // Folders and entries without a hash are left out, so their paths are not asked for in the
    // fetch below.
    QHash<QString, RemoteFileEntry> remoteByPath;
    for (const RemoteFileEntry &entry : remoteFiles)
        if (!entry.isDir && !entry.hash.isEmpty())
            remoteByPath.insert(entry.path, entry);
    // One pass over the snapshot: the asked paths' last-synced hashes, and where the service
    // renamed a file, its local path.
    auto reading = m_database->getSnapshotsForDetection(site.id());
    const SnapshotsForDetection stored = co_await std::move(reading);
    const QSet<QString> asked(paths.cbegin(), paths.cend());
    QHash<QString, FileSnapshotHashes> snapshots;
    for (const auto &[remotePath, hashes] : stored.rows)
        if (asked.contains(remotePath))
            snapshots.insert(remotePath, hashes);
    // The stored map leads from local path to service path and is turned round here, since callers
    // ask by service path. With a.txt renamed to b.txt on the service, asking for b.txt compares
    // the site folder's a.txt with the fetched b.txt.
    QHash<QString, QString> localPathOf;
    for (auto it = stored.renamed.cbegin(); it != stored.renamed.cend(); ++it)
        localPathOf.insert(it.value(), it.key());

    // A file deleted on the service is not asked for: the archive would not hold it anyway.
    QStringList onService;
    for (const QString &path : std::as_const(paths))
        if (remoteByPath.contains(path))
            onService << path;
    QString fetched;
    if (!onService.isEmpty()) {
        auto fetching = fetch(site, onService);
        fetched = co_await std::move(fetching);
    }

    // The lambda holds copies of what it needs, so the worker thread touches neither this object
    // nor the coroutine's variables.
    auto comparing = runInBackground([paths, onService, siteFolder, fetched, localPathOf, remoteByPath] {
        // A file the service lists but its archive leaves out is not gone from the service: the
        // comparison fails, as a download of it does, rather than show it deleted there.
        for (const QString &path : onService)
            if (!sideAt(fetched, path).exists)
                throw AppException::raised(QStringLiteral("Missing from the service's archive: ") + path);
        QList<FileComparison> comparisons;
        for (const QString &path : paths) {
            CompareSide local = sideAt(siteFolder, localPathOf.value(path, path));
            if (local.exists)
                local.modified = QFileInfo(local.file).lastModified();
            CompareSide remote = sideAt(fetched, path);
            // The service's listed time is used rather than the unpacked file's own, and the field
            // stays absent when the list gives none.
            const std::optional<qint64> seconds = remoteByPath.value(path).modified;
            if (remote.exists && seconds)
                remote.modified = QDateTime::fromSecsSinceEpoch(*seconds);
            comparisons << FileComparer::compare(path, std::move(local), std::move(remote));
        }
        return comparisons;
    });
    QList<FileComparison> comparisons = co_await std::move(comparing);
    for (FileComparison &comparison : comparisons) {
        const auto snapshot = snapshots.constFind(comparison.path);
        const bool known = snapshot != snapshots.constEnd();
        // Each side is held against its own recorded hash. With "aa" recorded locally and "bb"
        // remotely, sides that now hash to "cc" and "bb" give a changed local file and an
        // unchanged remote one.
        comparison.local.changedSinceSync
            = changedSince(comparison.local, known ? std::optional(snapshot->localHash) : std::nullopt);
        comparison.remote.changedSinceSync
            = changedSince(comparison.remote, known ? std::optional(snapshot->remoteHash) : std::nullopt);
    }
    co_return comparisons;
}
