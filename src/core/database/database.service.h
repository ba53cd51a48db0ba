#pragma once

#include "core/models/site.model.h"
#include "core/models/snapshot-entry.model.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class DatabaseWorker;

// The two hashes of one file at its last synchronisation.
struct FileSnapshotHashes {
    QString localHash;
    QString remoteHash;
    bool operator==(const FileSnapshotHashes &) const = default;
};

// What detection reads of a website's snapshot in one pass: the rows in their stored order, one
// per remote path, and the local paths the service stored under another remote path (the rest of
// the path mapping is the identity).
struct SnapshotsForDetection {
    QList<std::pair<QString, FileSnapshotHashes>> rows;
    QHash<QString, QString> renamed; // local path -> remote path
};

// The app's SQLite store of websites ("sites") and their file snapshots ("file_snapshots"),
// in "databases/sites.db" under the per-user application data folder.
//
// The connection lives on a database thread of its own: every operation is a coroutine the
// caller awaits, statements run one at a time in the order the operations were called, and
// the window never waits for a large batch. The connection opens on first use and after
// deleteDatabase a later operation transparently creates a new, empty file. Errors reach the
// caller as AppException with SQLite's message; batches are atomic.
class DatabaseService : public QObject {
    Q_OBJECT
public:
    static constexpr int kSchemaVersion = 2;

    explicit DatabaseService(QObject *parent = nullptr);
    ~DatabaseService() override;

    // Opens (creating or upgrading) the database.
    QCoro::Task<void> init();
    // Closes the connection if open and removes "sites.db" with its -wal/-shm companions.
    QCoro::Task<void> deleteDatabase();
    QCoro::Task<void> logDatabaseState();
    // The database file, whether or not it exists yet.
    static QString databasePath();

    // Sites. Every successful write emits sitesChanged.
    QCoro::Task<void> insertSite(SiteModel site); // replaces a stored row with the same id
    QCoro::Task<void> updateSite(SiteModel site);
    QCoro::Task<void> deleteSite(qint64 id); // with the website's snapshot rows
    // The record of oldId becomes `site` (with its own id), snapshots included, in one transaction.
    QCoro::Task<void> replaceSiteId(qint64 oldId, SiteModel site);
    QCoro::Task<QList<SiteModel>> getAllSites(); // by ascending sort
    QCoro::Task<std::optional<SiteModel>> getSiteById(qint64 id);
    QCoro::Task<int> getSitesCount();
    QCoro::Task<void> updateSiteLastSync(qint64 id, QDateTime time);
    // Stores each website's position in the list as its sort value, in one transaction.
    QCoro::Task<void> updateSitesSort(QList<SiteModel> sites);

    // File snapshots. An entry without a local path or local hash is skipped.
    // Replaces the website's whole snapshot set.
    QCoro::Task<void> saveFileSnapshots(qint64 siteId, QList<SnapshotEntry> entries);
    // Rewrites the rows of the entries whose local path is listed; other rows stay.
    QCoro::Task<void> updateFileSnapshotsForPaths(qint64 siteId, QStringList localPaths, QList<SnapshotEntry> entries);
    // Both do nothing at all (the database is not even opened) for an empty list.
    QCoro::Task<void> deleteFileSnapshotsByLocalPaths(qint64 siteId, QStringList localPaths);
    QCoro::Task<void> deleteFileSnapshotsByRemotePaths(qint64 siteId, QStringList remotePaths);
    // Readers; when two rows share a key the later one wins.
    QCoro::Task<QHash<QString, QString>> getFileSnapshots(qint64 siteId); // remote path -> local hash
    QCoro::Task<QHash<QString, FileSnapshotHashes>> getFileSnapshotsFull(qint64 siteId); // by remote path
    // The same rows in the order they are stored, one per remote path.
    QCoro::Task<QList<std::pair<QString, FileSnapshotHashes>>> getFileSnapshotsFullInOrder(qint64 siteId);
    QCoro::Task<QHash<QString, QString>> getPathMapping(qint64 siteId); // local path -> remote path
    QCoro::Task<SnapshotsForDetection> getSnapshotsForDetection(qint64 siteId);
    QCoro::Task<QHash<QString, QString>> getReversePathMapping(qint64 siteId); // remote path -> local path

Q_SIGNALS:
    // The stored list of websites changed. Never emitted for snapshot writes.
    void sitesChanged();

private:
    template <typename Work>
    auto onDatabaseThread(Work work) -> QCoro::Task<std::invoke_result_t<Work, DatabaseWorker &>>;

    // Declared before the thread so the thread finishes its queue before the worker goes.
    std::unique_ptr<DatabaseWorker> m_worker;
    QThreadPool m_thread;
};
