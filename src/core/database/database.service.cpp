/*
 * Offers each database operation as a coroutine that packs its arguments into a lambda, queues it
 * on the pool's single thread and awaits the outcome. The lambda gets the DatabaseWorker, so the
 * connection is touched only there, while SiteModel conversion and signals stay in the coroutine's
 * own code. QCoro tasks start eagerly, so a body runs up to its first suspension during the call
 * itself. Site writes emit sitesChanged after the await, so an exception from the worker skips the
 * signal.
 */
#include "core/database/database.service.h"

#include "core/database/database-worker.h"
#include "core/formats/iso-time.h"
#include "core/logging/app-logger.h"
#include "core/threads/background-work.h"
#include "core/threads/signal-stack.h"

#include <QDir>
#include <QStandardPaths>
#include <sqlite3.h>

DatabaseService::DatabaseService(QObject *parent)
    : QObject(parent)
    , m_worker(std::make_unique<DatabaseWorker>())
{
    // One thread that never expires: the connection is used from this thread only, and a
    // single thread runs the queued work strictly in the order it was queued.
    m_thread.setMaxThreadCount(1);
    m_thread.setExpiryTimeout(-1);
    m_thread.setObjectName(QStringLiteral("DatabaseService"));
    SignalStack::protectThreadsOf(m_thread);
}

DatabaseService::~DatabaseService()
{
    // Queued work holds a plain pointer to the worker, so destruction blocks here until the queue
    // is empty. A long batch delays the destroying thread by as much.
    m_thread.waitForDone();
}

// Runs work on the database thread and resumes the caller with its result or its error.
// Callers name the returned task before awaiting it: GCC 12 destroys a lambda's captures
// twice when the lambda is a temporary inside a co_await expression.
template <typename Work>
auto DatabaseService::onDatabaseThread(Work work) -> QCoro::Task<std::invoke_result_t<Work, DatabaseWorker &>>
{
    // The lambda captures the worker pointer instead of the service, so code on the database
    // thread never reaches the QObject or its signals.
    DatabaseWorker *worker = m_worker.get();
    // The lambda owns the work, and with it the captured arguments, so these live until the work
    // has run even though the caller's locals may be gone. It returns what the work returns, which
    // lets one template serve both void writes and readers with a result.
    return runInBackground([worker, work = std::move(work)]() mutable { return work(*worker); }, &m_thread);
}

// Only joins the names; no directory is created here. Qt derives AppDataLocation from the
// application and organisation names, so these must be set before the first call or the path
// changes.
QString DatabaseService::databasePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("databases/sites.db"));
}

QCoro::Task<void> DatabaseService::init()
{
    AppLogger::log(QStringLiteral("DatabaseService.init start"), {{QStringLiteral("useFfi"), true}});
    AppLogger::log(QStringLiteral("DatabaseService.init selecting the system SQLite library"));
    AppLogger::log(QStringLiteral("DatabaseService.init system SQLite library selected"),
        {{QStringLiteral("sqliteVersion"), QString::fromUtf8(sqlite3_libversion())}});
    // The lambda drops the reference that database() returns, so the connection does not leave its
    // thread. An open or upgrade error is thrown at the await, and the completion entry is then
    // not logged.
    auto work = onDatabaseThread([](DatabaseWorker &worker) { worker.database(); });
    co_await std::move(work);
    AppLogger::log(QStringLiteral("DatabaseService.init completed"));
}

QCoro::Task<void> DatabaseService::deleteDatabase()
{
    auto work = onDatabaseThread([](DatabaseWorker &worker) { worker.deleteDatabase(); });
    co_await std::move(work);
}

// Runs the sites count on the database thread and discards the number; the caller only learns
// whether the query succeeded.
QCoro::Task<void> DatabaseService::logDatabaseState()
{
    auto work = onDatabaseThread([](DatabaseWorker &worker) { worker.sitesCount(); });
    co_await std::move(work);
}

QCoro::Task<void> DatabaseService::insertSite(SiteModel site)
{
    // toJson runs in the capture, on the caller's thread and before the work is queued. The
    // database thread therefore sees a plain map and never a SiteModel.
    auto work = onDatabaseThread([row = site.toJson()](DatabaseWorker &worker) { worker.insertSite(row); });
    co_await std::move(work);
    // Reached only when the write succeeded. The signal goes out through this object, so the
    // service must still exist when the coroutine resumes.
    Q_EMIT sitesChanged();
}

QCoro::Task<void> DatabaseService::updateSite(SiteModel site)
{
    auto work = onDatabaseThread([row = site.toJson()](DatabaseWorker &worker) { worker.updateSite(row); });
    co_await std::move(work);
    Q_EMIT sitesChanged();
}

QCoro::Task<void> DatabaseService::deleteSite(qint64 id)
{
    auto work = onDatabaseThread([id](DatabaseWorker &worker) { worker.deleteSite(id); });
    co_await std::move(work);
    Q_EMIT sitesChanged();
}

QCoro::Task<void> DatabaseService::replaceSiteId(qint64 oldId, SiteModel site)
{
    auto work
        = onDatabaseThread([oldId, row = site.toJson()](DatabaseWorker &worker) { worker.replaceSiteId(oldId, row); });
    co_await std::move(work);
    // Listeners get one signal for the whole replacement, after the worker has finished, so they
    // never reload a list between the removal of the old id and the arrival of the new one.
    Q_EMIT sitesChanged();
}

QCoro::Task<QList<SiteModel>> DatabaseService::getAllSites()
{
    // Records are made here, on the caller's thread, so their selection flags live there.
    auto work = onDatabaseThread([](DatabaseWorker &worker) { return worker.siteRows(); });
    const QList<QVariantMap> rows = co_await std::move(work);
    QList<SiteModel> sites;
    sites.reserve(rows.size());
    for (const QVariantMap &row : rows)
        sites << SiteModel::fromJson(row);
    co_return sites;
}

QCoro::Task<std::optional<SiteModel>> DatabaseService::getSiteById(qint64 id)
{
    auto work = onDatabaseThread([id](DatabaseWorker &worker) { return worker.siteRows(id); });
    // The query by id uses the same row reader as the full list, so a missing website shows up as
    // an empty list and not as an error.
    const QList<QVariantMap> rows = co_await std::move(work);
    if (rows.isEmpty())
        co_return std::nullopt;
    co_return SiteModel::fromJson(rows.first());
}

QCoro::Task<int> DatabaseService::getSitesCount()
{
    auto work = onDatabaseThread([](DatabaseWorker &worker) { return worker.sitesCount(); });
    co_return co_await std::move(work);
}

QCoro::Task<void> DatabaseService::updateSiteLastSync(qint64 id, QDateTime time)
{
    // The time becomes ISO text before queueing, so the worker stores a finished string.
    auto work
        = onDatabaseThread([id, iso = toIsoText(time)](DatabaseWorker &worker) { worker.updateSiteLastSync(id, iso); });
    co_await std::move(work);
    Q_EMIT sitesChanged();
}

QCoro::Task<void> DatabaseService::updateSitesSort(QList<SiteModel> sites)
{
    // Only the ids travel to the worker, and their order is the whole message: websites 7, 3, 9
    // arrive as [7, 3, 9], which makes 7 the first. The sort values held in the models are not
    // read.
    QList<qint64> ids;
    ids.reserve(sites.size());
    for (const SiteModel &site : sites)
        ids << site.id();
    auto work = onDatabaseThread([ids](DatabaseWorker &worker) { worker.updateSitesSort(ids); });
    co_await std::move(work);
    Q_EMIT sitesChanged();
}

// The parameters are taken by value because a coroutine can outlive the caller's arguments; the
// list is then moved into the work instead of being copied.
QCoro::Task<void> DatabaseService::saveFileSnapshots(qint64 siteId, QList<SnapshotEntry> entries)
{
    auto work = onDatabaseThread(
        [siteId, entries = std::move(entries)](DatabaseWorker &worker) { worker.saveFileSnapshots(siteId, entries); });
    co_await std::move(work);
}

QCoro::Task<void> DatabaseService::updateFileSnapshotsForPaths(
    qint64 siteId, QStringList localPaths, QList<SnapshotEntry> entries)
{
    auto work = onDatabaseThread(
        [siteId, localPaths = std::move(localPaths), entries = std::move(entries)](
            DatabaseWorker &worker) { worker.updateFileSnapshotsForPaths(siteId, localPaths, entries); });
    co_await std::move(work);
}

QCoro::Task<void> DatabaseService::deleteFileSnapshotsByLocalPaths(qint64 siteId, QStringList localPaths)
{
    if (localPaths.isEmpty())
        co_return;
    auto work = onDatabaseThread([siteId, localPaths = std::move(localPaths)](DatabaseWorker &worker) {
        // Both path deletions share one worker call; PathColumn decides which column the paths are
        // compared with, so it must match the kind of path passed.
        worker.deleteFileSnapshots(siteId, DatabaseWorker::PathColumn::Local, localPaths);
    });
    co_await std::move(work);
}

QCoro::Task<void> DatabaseService::deleteFileSnapshotsByRemotePaths(qint64 siteId, QStringList remotePaths)
{
    if (remotePaths.isEmpty())
        co_return;
    auto work = onDatabaseThread([siteId, remotePaths = std::move(remotePaths)](DatabaseWorker &worker) {
        worker.deleteFileSnapshots(siteId, DatabaseWorker::PathColumn::Remote, remotePaths);
    });
    co_await std::move(work);
}

QCoro::Task<QHash<QString, QString>> DatabaseService::getFileSnapshots(qint64 siteId)
{
    auto work = onDatabaseThread([siteId](DatabaseWorker &worker) { return worker.fileSnapshots(siteId); });
    co_return co_await std::move(work);
}

QCoro::Task<QHash<QString, FileSnapshotHashes>> DatabaseService::getFileSnapshotsFull(qint64 siteId)
{
    auto work = onDatabaseThread([siteId](DatabaseWorker &worker) { return worker.fileSnapshotsFull(siteId); });
    co_return co_await std::move(work);
}

QCoro::Task<QList<std::pair<QString, FileSnapshotHashes>>> DatabaseService::getFileSnapshotsFullInOrder(qint64 siteId)
{
    auto work = onDatabaseThread([siteId](DatabaseWorker &worker) { return worker.fileSnapshotsFullInOrder(siteId); });
    co_return co_await std::move(work);
}

QCoro::Task<SnapshotsForDetection> DatabaseService::getSnapshotsForDetection(qint64 siteId)
{
    // Rows and renamed paths come from a single work item. Two separate reads could have another
    // queued write run between them and describe different states.
    auto work = onDatabaseThread([siteId](DatabaseWorker &worker) { return worker.snapshotsForDetection(siteId); });
    co_return co_await std::move(work);
}

QCoro::Task<QHash<QString, QString>> DatabaseService::getPathMapping(qint64 siteId)
{
    // The flag picks the direction. For a row with local path a.txt and remote path b.txt, false
    // gives a.txt -> b.txt and true, used by getReversePathMapping, gives b.txt -> a.txt.
    auto work = onDatabaseThread([siteId](DatabaseWorker &worker) { return worker.pathMapping(siteId, false); });
    co_return co_await std::move(work);
}

QCoro::Task<QHash<QString, QString>> DatabaseService::getReversePathMapping(qint64 siteId)
{
    auto work = onDatabaseThread([siteId](DatabaseWorker &worker) { return worker.pathMapping(siteId, true); });
    co_return co_await std::move(work);
}
