#pragma once

#include "core/database/database.service.h"
#include "core/database/sqlite.h"

// The synchronous side of DatabaseService. It owns the one connection and is only ever
// used from the database thread, one call at a time.
class DatabaseWorker {
public:
    // The open connection; opened (created, upgraded) on first use.
    sqlite::Connection &database();
    bool isOpen() const { return m_connection.isOpen(); }
    void deleteDatabase();

    int sitesCount();
    void insertSite(const QVariantMap &row);
    void updateSite(const QVariantMap &row);
    void deleteSite(qint64 id);
    void replaceSiteId(qint64 oldId, const QVariantMap &row);
    // Rows of "sites" as column name -> value maps; all by ascending sort, or the one with id.
    QList<QVariantMap> siteRows(std::optional<qint64> id = std::nullopt);
    void updateSiteLastSync(qint64 id, const QString &isoTime);
    void updateSitesSort(const QList<qint64> &ids);

    void saveFileSnapshots(qint64 siteId, const QList<SnapshotEntry> &entries);
    void updateFileSnapshotsForPaths(qint64 siteId, const QStringList &localPaths, const QList<SnapshotEntry> &entries);
    enum class PathColumn { Local, Remote };
    void deleteFileSnapshots(qint64 siteId, PathColumn column, const QStringList &paths);
    QHash<QString, QString> fileSnapshots(qint64 siteId);
    QHash<QString, FileSnapshotHashes> fileSnapshotsFull(qint64 siteId);
    QList<std::pair<QString, FileSnapshotHashes>> fileSnapshotsFullInOrder(qint64 siteId);
    SnapshotsForDetection snapshotsForDetection(qint64 siteId);
    QHash<QString, QString> pathMapping(qint64 siteId, bool reverse);

private:
    sqlite::Connection open();
    void onCreate(sqlite::Connection &connection, int version);
    void onUpgrade(sqlite::Connection &connection, int oldVersion, int newVersion);
    static void ensureDirectory(const QString &directory);

    sqlite::Connection m_connection;
};
