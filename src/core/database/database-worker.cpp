/*
 * Stores the websites and, for each, a snapshot of its files' paths and hashes in one SQLite file.
 * The operations reach the file through database(), which opens it on first use and creates or
 * upgrades the tables before handing it out. Writes of several statements run in a transaction
 * that counts only once commit() is reached. The snapshot readers share one query and differ in
 * how they key its rows. deleteDatabase() closes the connection, so the next operation starts with
 * a new file.
 */
#include "core/database/database-worker.h"

#include "core/files/user-only-files.h"
#include "core/formats/iso-time.h"
#include "core/logging/app-logger.h"
#include "core/models/snapshot-entry.model.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace {

// Columns of the sites table in their stored order; the row form of SiteModel uses the same names.
const QStringList kSiteColumns {
    QStringLiteral("id"),
    QStringLiteral("pid"),
    QStringLiteral("slug"),
    QStringLiteral("title"),
    QStringLiteral("url"),
    QStringLiteral("full_url"),
    QStringLiteral("size"),
    QStringLiteral("favicon"),
    QStringLiteral("form_notification_email"),
    QStringLiteral("created_at"),
    QStringLiteral("updated_at"),
    QStringLiteral("deleted_at"),
    QStringLiteral("local_path"),
    QStringLiteral("is_downloaded"),
    QStringLiteral("last_sync_at"),
    QStringLiteral("sort"),
};

// Runs only for a new file. A changed column needs a higher kSchemaVersion, a step in onUpgrade()
// and an entry in kSiteColumns as well.
const char *const kCreateSites = R"(CREATE TABLE sites (
  id INTEGER PRIMARY KEY,
  pid TEXT NOT NULL,
  slug TEXT NOT NULL,
  title TEXT NOT NULL,
  url TEXT NOT NULL,
  full_url TEXT NOT NULL,
  size REAL NOT NULL,
  favicon TEXT,
  form_notification_email TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT,
  local_path TEXT,
  is_downloaded INTEGER NOT NULL DEFAULT 0,
  last_sync_at TEXT,
  sort INTEGER NOT NULL DEFAULT 0
))";

// One row per local file of a website. remote_path is not unique, so readers keyed by it must cope
// with two rows for one key. SQLite follows the cascade only where foreign keys are switched on;
// deleteSite() removes the rows itself and does not depend on it.
const char *const kCreateFileSnapshots = R"(CREATE TABLE file_snapshots (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  site_id INTEGER NOT NULL,
  local_path TEXT NOT NULL,
  remote_path TEXT NOT NULL,
  file_hash TEXT NOT NULL DEFAULT '',
  remote_file_hash TEXT NOT NULL DEFAULT '',
  synced_at TEXT NOT NULL,
  FOREIGN KEY (site_id) REFERENCES sites(id) ON DELETE CASCADE,
  UNIQUE(site_id, local_path)
))";

// The placeholders follow the bind order in insertSnapshot(). With OR REPLACE, a second entry for
// the same local path takes the place of the first instead of failing.
const char *const kInsertSnapshot = "INSERT OR REPLACE INTO file_snapshots "
                                    "(site_id, local_path, remote_path, file_hash, remote_file_hash, synced_at) "
                                    "VALUES (?, ?, ?, ?, ?, ?)";

// Placeholders count from 1, and the columns must come in the order in which the SQL text names
// them.
void bindSiteColumns(sqlite::Statement &statement, const QVariantMap &row, const QStringList &columns, int first)
{
    for (int i = 0; i < columns.size(); ++i)
        statement.bind(first + i, row.value(columns[i]));
}

// All six values are bound anew on each call, so one prepared statement can serve a whole list
// without carrying anything over from the previous entry.
void insertSnapshot(sqlite::Statement &insert, qint64 siteId, const SnapshotEntry &entry, const QString &syncedAt)
{
    insert.bind(1, siteId)
        .bind(2, entry.localPath)
        .bind(3, entry.remotePath)
        .bind(4, entry.localHash)
        .bind(5, entry.remoteHash)
        .bind(6, syncedAt);
    insert.run();
}

// An entry without a local path or hash names no file as it was: it is no base to compare with.
bool isStorable(const SnapshotEntry &entry)
{
    // The remote path and remote hash are not checked and may be empty.
    return !entry.localPath.isEmpty() && !entry.localHash.isEmpty();
}

// synced_at of one write: the local time, once per call.
QString syncedAtNow()
{
    return toIsoText(QDateTime::currentDateTime());
}

} // namespace

void DatabaseWorker::ensureDirectory(const QString &directory)
{
    // 0700, also where an earlier version made it readable by others.
    const bool existed = QFileInfo::exists(directory);
    // Failing to set up a folder that was already there is tolerated; only a folder that could not
    // be created stops the opening.
    if (!UserOnlyFiles::makeFolder(directory) && !existed)
        throw AppException::raised(QStringLiteral("Could not create the database folder: ") + directory);
    if (existed)
        return;
    AppLogger::log(
        QStringLiteral("DatabaseService._getDatabasePath created directory"), {{QStringLiteral("path"), directory}});
}

sqlite::Connection &DatabaseWorker::database()
{
    // m_connection is assigned only after open() has returned, so an opening that throws leaves it
    // closed and the next call tries again.
    if (!m_connection.isOpen())
        m_connection = open();
    return m_connection;
}

sqlite::Connection DatabaseWorker::open()
{
    const QString path = DatabaseService::databasePath();
    ensureDirectory(QFileInfo(path).absolutePath());
    // The value logged as dirExists tells whether the database file itself is there, read before
    // prepare() runs.
    AppLogger::log(QStringLiteral("DatabaseService._initDatabase opening database"),
        {{QStringLiteral("path"), path}, {QStringLiteral("dirExists"), QFileInfo::exists(path)}});
    // The websites and their file lists are the user's alone. SQLite gives the -wal and -shm files
    // the mode of the database file, so that one is 0600 before SQLite opens it; files an earlier
    // version left readable by others are narrowed.
    UserOnlyFiles::prepare(path);
    for (const QString &suffix : {QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")})
        UserOnlyFiles::restrict(path + suffix);
    sqlite::Connection connection(path);
    // The first statement is also the first read of the file: a file that is not a
    // database fails here, before anything is cached.
    connection.scalar(QStringLiteral("PRAGMA journal_mode=WAL"));
    // With WAL, NORMAL syncs at checkpoints rather than at each commit: a power cut may lose the
    // latest commits but does not corrupt the file. SQLite does not allow this setting to change
    // inside a transaction.
    connection.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    const int version = connection.scalar(QStringLiteral("PRAGMA user_version")).toInt();
    const int wanted = DatabaseService::kSchemaVersion;
    // A new file reports version 0 and gets the full schema; a lower version is upgraded, and an
    // equal or higher one is opened as it is. The version number is written in the same
    // transaction as the tables, so an interrupted upgrade starts again from the old version.
    if (version < wanted) {
        sqlite::Transaction transaction(connection);
        if (version == 0)
            onCreate(connection, wanted);
        else
            onUpgrade(connection, version, wanted);
        connection.exec(QStringLiteral("PRAGMA user_version = %1").arg(wanted));
        transaction.commit();
    }
    AppLogger::log(QStringLiteral("DatabaseService._initDatabase openDatabase resolved"),
        {{QStringLiteral("path"), path}, {QStringLiteral("version"), wanted}});
    return connection;
}

// Creates the newest schema directly, without going through the upgrade steps, so whatever a step
// adds must also be in the CREATE texts, as remote_file_hash is. It runs inside the transaction of
// open().
void DatabaseWorker::onCreate(sqlite::Connection &connection, int version)
{
    AppLogger::log(QStringLiteral("DatabaseService._onCreate start"), {{QStringLiteral("version"), version}});
    connection.exec(QString::fromUtf8(kCreateSites));
    connection.exec(QString::fromUtf8(kCreateFileSnapshots));
    connection.exec(QStringLiteral("CREATE INDEX idx_file_snapshots_site_id ON file_snapshots(site_id)"));
    // Serves lookups by remote path, such as the remote form of deleteFileSnapshots(). The UNIQUE
    // constraint already brings an index for local paths.
    connection.exec(
        QStringLiteral("CREATE INDEX idx_file_snapshots_remote_path ON file_snapshots(site_id, remote_path)"));
    AppLogger::log(QStringLiteral("DatabaseService._onCreate completed"));
}

void DatabaseWorker::onUpgrade(sqlite::Connection &connection, int oldVersion, int newVersion)
{
    AppLogger::log(QStringLiteral("DatabaseService._onUpgrade start"),
        {{QStringLiteral("oldVersion"), oldVersion}, {QStringLiteral("newVersion"), newVersion}});
    // Each step tests oldVersion alone, so a file several versions behind runs all the steps it
    // lacks, from oldest to newest. New steps belong below this one.
    if (oldVersion < 2) {
        AppLogger::log(QStringLiteral("DatabaseService._onUpgrade: Migrating to v2 - adding remote_file_hash column"));
        // SQLite adds a NOT NULL column to an existing table only with a default that is not null.
        connection.exec(
            QStringLiteral("ALTER TABLE file_snapshots ADD COLUMN remote_file_hash TEXT NOT NULL DEFAULT ''"));
        AppLogger::log(QStringLiteral("DatabaseService._onUpgrade: Migration to v2 completed"));
    }
    AppLogger::log(QStringLiteral("DatabaseService._onUpgrade completed"));
}

void DatabaseWorker::deleteDatabase()
{
    // The connection has to be closed first, or SQLite would still hold the files being removed.
    m_connection.close();
    const QString path = DatabaseService::databasePath();
    // The side files go too, since a leftover log must not meet a new database of the same name. A
    // missing file is no error; the first one that cannot be removed ends the loop with an
    // exception.
    for (const QString &suffix :
        {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")}) {
        QFile file(path + suffix);
        if (file.exists() && !file.remove())
            throw AppException::raised(
                QStringLiteral("Could not delete %1: %2").arg(file.fileName(), file.errorString()));
    }
}

int DatabaseWorker::sitesCount()
{
    return database().scalar(QStringLiteral("SELECT COUNT(*) FROM sites")).toInt();
}

// Writes a whole record and replaces a stored one with the same id. Under OR REPLACE, a NULL for a
// NOT NULL column takes the column's default if it has one, as sort does, and fails otherwise.
void DatabaseWorker::insertSite(const QVariantMap &row)
{
    QStringList marks;
    for (int i = 0; i < kSiteColumns.size(); ++i)
        marks << QStringLiteral("?");
    auto insert
        = database().prepare(QStringLiteral("INSERT OR REPLACE INTO sites (%1) VALUES (%2)")
                                 .arg(kSiteColumns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))));
    bindSiteColumns(insert, row, kSiteColumns, 1);
    insert.run();
}

// Sets every column except the id, so the row must be complete: a key it lacks is not left at its
// stored value. An id that is not stored changes nothing and raises no error.
void DatabaseWorker::updateSite(const QVariantMap &row)
{
    const QStringList columns = kSiteColumns.mid(1);
    QStringList assignments;
    for (const QString &column : columns)
        assignments << column + QStringLiteral(" = ?");
    auto update = database().prepare(
        QStringLiteral("UPDATE sites SET %1 WHERE id = ?").arg(assignments.join(QStringLiteral(", "))));
    bindSiteColumns(update, row, columns, 1);
    // The id follows the assignments: 16 columns less the id fill placeholders 1 to 15, and the id
    // is number 16.
    update.bind(static_cast<int>(columns.size()) + 1, row.value(QStringLiteral("id")));
    update.run();
}

void DatabaseWorker::deleteSite(qint64 id)
{
    auto &connection = database();
    // One transaction, so a failure cannot leave a website that has lost its snapshots.
    sqlite::Transaction transaction(connection);
    // The snapshots go before the website they refer to, so no row points to a missing site at any
    // step.
    connection.prepare(QStringLiteral("DELETE FROM file_snapshots WHERE site_id = ?")).bind(1, id).run();
    connection.prepare(QStringLiteral("DELETE FROM sites WHERE id = ?")).bind(1, id).run();
    transaction.commit();
    AppLogger::log(
        QStringLiteral("Site deleted"), {{QStringLiteral("siteId"), id}, {QStringLiteral("snapshotsDeleted"), true}});
}

// The order keeps the references valid throughout: the new record is stored first, then the
// snapshots are moved to it, and the old record goes last, when nothing refers to it any more.
void DatabaseWorker::replaceSiteId(qint64 oldId, const QVariantMap &row)
{
    auto &connection = database();
    const qint64 newId = row.value(QStringLiteral("id")).toLongLong();
    // One transaction: the record and its snapshots move to the new id together or not at all.
    sqlite::Transaction transaction(connection);
    insertSite(row);
    // With an unchanged id, insertSite() has already replaced the record, and the delete below
    // would remove it again.
    if (newId != oldId) {
        connection.prepare(QStringLiteral("UPDATE file_snapshots SET site_id = ? WHERE site_id = ?"))
            .bind(1, newId)
            .bind(2, oldId)
            .run();
        connection.prepare(QStringLiteral("DELETE FROM sites WHERE id = ?")).bind(1, oldId).run();
    }
    transaction.commit();
}

// Without an id it gives all websites by their sort value; with one, a list of at most one row.
// Keys are the table's own column names, so a new column appears here without a change.
QList<QVariantMap> DatabaseWorker::siteRows(std::optional<qint64> id)
{
    auto select = id ? database().prepare(QStringLiteral("SELECT * FROM sites WHERE id = ?"))
                     : database().prepare(QStringLiteral("SELECT * FROM sites ORDER BY sort ASC"));
    if (id)
        select.bind(1, *id);
    QList<QVariantMap> rows;
    const int columns = select.columnCount();
    while (select.step()) {
        QVariantMap row;
        for (int column = 0; column < columns; ++column)
            row.insert(select.columnName(column), select.value(column));
        rows << row;
    }
    return rows;
}

void DatabaseWorker::updateSiteLastSync(qint64 id, const QString &isoTime)
{
    database()
        .prepare(QStringLiteral("UPDATE sites SET last_sync_at = ? WHERE id = ?"))
        .bind(1, isoTime)
        .bind(2, id)
        .run();
}

// The place in the list becomes the sort value: ids 7, 3 give website 7 the value 0 and website 3
// the value 1. Websites not in the list keep their old value and may then share one, so pass the
// complete order.
void DatabaseWorker::updateSitesSort(const QList<qint64> &ids)
{
    auto &connection = database();
    sqlite::Transaction transaction(connection);
    auto update = connection.prepare(QStringLiteral("UPDATE sites SET sort = ? WHERE id = ?"));
    for (int i = 0; i < ids.size(); ++i) {
        update.bind(1, i).bind(2, ids[i]);
        update.run();
    }
    transaction.commit();
}

// Replaces the website's whole set, so an empty list, or one without a storable entry, leaves it
// with no snapshots.
void DatabaseWorker::saveFileSnapshots(qint64 siteId, const QList<SnapshotEntry> &entries)
{
    const QString syncedAt = syncedAtNow();
    auto &connection = database();
    // The old set goes in the same transaction as the new one: a failed write keeps the
    // previous snapshots instead of leaving the website with none.
    sqlite::Transaction transaction(connection);
    connection.prepare(QStringLiteral("DELETE FROM file_snapshots WHERE site_id = ?")).bind(1, siteId).run();
    auto insert = connection.prepare(QString::fromUtf8(kInsertSnapshot));
    for (const SnapshotEntry &entry : entries)
        if (isStorable(entry))
            insertSnapshot(insert, siteId, entry, syncedAt);
    transaction.commit();
}

// Refreshes the rows of the named files and leaves the others alone. A path in localPaths without
// a storable entry keeps its old row; removing rows is the job of deleteFileSnapshots().
void DatabaseWorker::updateFileSnapshotsForPaths(
    qint64 siteId, const QStringList &localPaths, const QList<SnapshotEntry> &entries)
{
    const QString syncedAt = syncedAtNow();
    const QSet<QString> wanted(localPaths.cbegin(), localPaths.cend());
    QList<SnapshotEntry> kept;
    for (const SnapshotEntry &entry : entries)
        if (wanted.contains(entry.localPath) && isStorable(entry))
            kept << entry;
    if (kept.isEmpty())
        return;
    auto &connection = database();
    sqlite::Transaction transaction(connection);
    auto remove = connection.prepare(QStringLiteral("DELETE FROM file_snapshots WHERE site_id = ? AND local_path = ?"));
    auto insert = connection.prepare(QString::fromUtf8(kInsertSnapshot));
    for (const SnapshotEntry &entry : std::as_const(kept)) {
        remove.bind(1, siteId).bind(2, entry.localPath);
        remove.run();
        insertSnapshot(insert, siteId, entry, syncedAt);
    }
    transaction.commit();
}

// Paths that match nothing are passed over. By remote path, one item can remove several rows,
// since local files may share it.
void DatabaseWorker::deleteFileSnapshots(qint64 siteId, PathColumn column, const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    auto &connection = database();
    sqlite::Transaction transaction(connection);
    // A column name cannot be a bound parameter, hence two fixed texts; the paths themselves are
    // bound.
    auto remove = connection.prepare(column == PathColumn::Local
            ? QStringLiteral("DELETE FROM file_snapshots WHERE site_id = ? AND local_path = ?")
            : QStringLiteral("DELETE FROM file_snapshots WHERE site_id = ? AND remote_path = ?"));
    for (const QString &path : paths) {
        remove.bind(1, siteId).bind(2, path);
        remove.run();
    }
    transaction.commit();
}

namespace {
// Result positions counted from 0, in the order of the SELECT list in selectSnapshots(); the two
// must change together.
enum SnapshotColumn { LocalPath, RemotePath, FileHash, RemoteFileHash };

// Returns the statement bound but not yet stepped. The query sets no order, so the rows come as
// SQLite finds them.
sqlite::Statement selectSnapshots(sqlite::Connection &connection, qint64 siteId)
{
    auto select = connection.prepare(QStringLiteral(
        "SELECT local_path, remote_path, file_hash, remote_file_hash FROM file_snapshots WHERE site_id = ?"));
    select.bind(1, siteId);
    return select;
}

// A row's two hashes; a row from before the remote hash was kept has the local one for both.
template <typename Row> FileSnapshotHashes hashesOf(Row &select)
{
    QString localHash = select.text(FileHash);
    QString remoteHash = select.isNull(RemoteFileHash) ? localHash : select.text(RemoteFileHash);
    return FileSnapshotHashes {std::move(localHash), std::move(remoteHash)};
}
} // namespace

// Maps each remote path to the local hash, not the remote one. Where two rows share a remote path,
// the one read later stays.
QHash<QString, QString> DatabaseWorker::fileSnapshots(qint64 siteId)
{
    auto select = selectSnapshots(database(), siteId);
    QHash<QString, QString> hashes;
    while (select.step()) {
        if (select.isNull(RemotePath) || select.isNull(FileHash))
            continue;
        hashes.insert(select.text(RemotePath), select.text(FileHash));
    }
    return hashes;
}

QHash<QString, FileSnapshotHashes> DatabaseWorker::fileSnapshotsFull(qint64 siteId)
{
    auto select = selectSnapshots(database(), siteId);
    QHash<QString, FileSnapshotHashes> hashes;
    while (select.step()) {
        if (select.isNull(RemotePath) || select.isNull(FileHash))
            continue;
        hashes.insert(select.text(RemotePath), hashesOf(select));
    }
    return hashes;
}

QList<std::pair<QString, FileSnapshotHashes>> DatabaseWorker::fileSnapshotsFullInOrder(qint64 siteId)
{
    return snapshotsForDetection(siteId).rows;
}

// Collects in one pass the hashes by remote path, as a list, and the files whose local and remote
// paths differ. For rows a to a, b to x and c to x, read in that order, the list holds a and then
// x with the hashes of c, and renamed holds b and c, both pointing to x.
SnapshotsForDetection DatabaseWorker::snapshotsForDetection(qint64 siteId)
{
    auto select = selectSnapshots(database(), siteId);
    SnapshotsForDetection result;
    QHash<QString, qsizetype> positions;
    while (select.step()) {
        QString localPath = select.text(LocalPath);
        QString remotePath = select.text(RemotePath);
        // As in the whole mapping, the later of two rows of one local path wins.
        if (localPath != remotePath)
            result.renamed.insert(std::move(localPath), remotePath);
        else if (!result.renamed.isEmpty())
            result.renamed.remove(localPath);
        // This comes after the renamed step on purpose: a row skipped here still counts as a
        // renamed file.
        if (select.isNull(RemotePath) || select.isNull(FileHash))
            continue;
        FileSnapshotHashes hashes = hashesOf(select);
        // A later row with the same key wins, as in the map form, but keeps the first row's place.
        const auto known = positions.constFind(remotePath);
        if (known != positions.cend()) {
            result.rows[*known].second = std::move(hashes);
            continue;
        }
        // The size before the append is the index the new row will get. The path is copied here
        // first, because the next line moves it away.
        positions.insert(remotePath, result.rows.size());
        result.rows.append({std::move(remotePath), std::move(hashes)});
    }
    return result;
}

// Maps local to remote paths, or remote to local when reverse is set. Reversed, local files that
// share a remote path collapse into one entry, the one read last.
QHash<QString, QString> DatabaseWorker::pathMapping(qint64 siteId, bool reverse)
{
    auto select = selectSnapshots(database(), siteId);
    QHash<QString, QString> mapping;
    while (select.step()) {
        QString localPath = select.text(LocalPath);
        QString remotePath = select.text(RemotePath);
        if (reverse)
            mapping.insert(std::move(remotePath), std::move(localPath));
        else
            mapping.insert(std::move(localPath), std::move(remotePath));
    }
    return mapping;
}
