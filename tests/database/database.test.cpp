/*
 * Qt Test cases that drive DatabaseService against a real SQLite file and read the results back
 * through the same service. Calls return coroutine tasks, which the tests block on with await, or
 * with errorOf where a failure is expected. The service opens or creates its file on the first
 * operation that needs it, so tests that plant an old, broken or loosely permitted file do so
 * before that call. Where the service's own answers are not enough, a second raw connection on the
 * same path inspects the schema or alters rows.
 */
#include "console-lines.h"
#include "core/database/database.service.h"
#include "core/database/sqlite.h"
#include "core/errors/app-exception.h"
#include "core/logging/app-logger.h"
#include "test-environment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Fields are derived from the id, so two sites never share a pid, slug or URL: id 8 gives "pid8",
// "site-8" and a size of 8192. The fixed UTC times carry milliseconds.
SiteModel makeSite(qint64 id, int sort = 0, const QString &title = QStringLiteral("Site"))
{
    return SiteModel({.id = id,
        .pid = QStringLiteral("pid%1").arg(id),
        .slug = QStringLiteral("site-%1").arg(id),
        .title = title,
        .url = QStringLiteral("site-%1.vantle.test").arg(id),
        .fullUrl = QStringLiteral("https://site-%1.vantle.test").arg(id),
        .size = 1024.0 * static_cast<double>(id),
        .createdAt = QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5, 6), Qt::UTC),
        .updatedAt = QDateTime(QDate(2025, 2, 3), QTime(4, 5, 6, 7), Qt::UTC),
        .sort = sort});
}

// Local and remote side share one path and one hash, so entry("index.html", "h-index") reads back
// as the hash pair {"h-index", "h-index"}.
SnapshotEntry entry(const QString &path, const QString &hash)
{
    return SnapshotEntry::same(path, hash);
}

// For entries whose two sides differ. The initializer is positional: local path, remote path,
// local hash, remote hash.
SnapshotEntry movedEntry(
    const QString &localPath, const QString &remotePath, const QString &hash, const QString &remoteHash)
{
    return {localPath, remotePath, hash, remoteHash};
}

// Keeps the order of the list, so comparing the result checks the sorting as well as the
// membership.
QList<qint64> idsOf(const QList<SiteModel> &sites)
{
    QList<qint64> ids;
    for (const auto &site : sites)
        ids << site.id();
    return ids;
}

// Expected lines go through AppLogger::format, so a comparison pins the message and its details
// and not the layout that the formatter gives them.
QString line(const QString &message, const LogDetails &details = {})
{
    return AppLogger::format(message, details);
}

// Takes the first column of each row in query order. Callers that compare against a fixed list
// therefore need an ORDER BY.
QStringList column(sqlite::Connection &connection, const QString &sql)
{
    QStringList values;
    auto statement = connection.prepare(sql);
    while (statement.step())
        values << statement.text(0);
    return values;
}

// A caller as the app writes one, handing temporaries straight to awaited operations.
// (GCC 12 cannot compile a braced list inside a co_await expression, so lists are named.)
QCoro::Task<QHash<QString, QString>> saveFromCoroutine(DatabaseService &db)
{
    // The temporary site lives until this whole co_await expression ends, so it is still there
    // while the coroutine is suspended.
    co_await db.insertSite(makeSite(8));
    const QList<SnapshotEntry> entries {entry("x.html", "hx"), entry("y.html", "hy")};
    co_await db.saveFileSnapshots(8, entries);
    const QList<SnapshotEntry> changed {entry("x.html", "hx2")};
    co_await db.updateFileSnapshotsForPaths(8, QStringList(QStringLiteral("x.html")), changed);
    co_await db.deleteFileSnapshotsByLocalPaths(8, QStringList(QStringLiteral("y.html")));
    co_return co_await db.getFileSnapshots(8);
}

} // namespace

// Qt Test runs the private slots in order of declaration, with init before and cleanup after each
// one. Helpers that must not run as tests stay outside the slots section.
class DatabaseTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DatabaseService> m_db;

    // Dereferences without a check, so it must not be called between a reset of m_db and the
    // creation of the next service.
    DatabaseService &db() { return *m_db; }
    static QString path() { return DatabaseService::databasePath(); }

private Q_SLOTS:
    // Removes what the previous test left on disk, so a test may rely on finding no database file.
    // The new service also carries no open connection over.
    void init()
    {
        m_db = std::make_unique<DatabaseService>();
        await(m_db->deleteDatabase());
    }

    // Runs even when a failed QCOMPARE has returned early from the test, so the service is
    // destroyed before the next init deletes the file.
    void cleanup() { m_db.reset(); }

    void freshInstallCreatesVersion2Schema()
    {
        // The folder has to go as well as the file, otherwise the "created directory" line would
        // not be logged.
        const QString folder = QFileInfo(path()).absolutePath();
        QDir(folder).removeRecursively();
        QStringList lines = consoleLinesOf([this] { await(db().init()); });
        // The wording around choosing the SQLite library is free; everything else is fixed.
        lines.removeIf([](const QString &text) { return text.contains(QStringLiteral("SQLite library")); });
        // dirExists is false although the directory was logged as created one line earlier: the
        // value tells how things stood before the creation.
        QCOMPARE(lines,
            (QStringList {
                line("DatabaseService.init start", {{"useFfi", true}}),
                line("DatabaseService._getDatabasePath created directory", {{"path", folder}}),
                line("DatabaseService._initDatabase opening database", {{"path", path()}, {"dirExists", false}}),
                line("DatabaseService._onCreate start", {{"version", 2}}),
                line("DatabaseService._onCreate completed"),
                line("DatabaseService._initDatabase openDatabase resolved", {{"path", path()}, {"version", 2}}),
                line("DatabaseService.init completed"),
            }));
        QVERIFY(QFileInfo::exists(path()));
        QCOMPARE(QFileInfo(path()).dir().dirName(), QStringLiteral("databases"));
        QVERIFY(path().startsWith(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));

        // A separate connection sees these settings because SQLite keeps both user_version and WAL
        // mode in the file itself, not in the connection that set them.
        sqlite::Connection raw(path());
        QCOMPARE(raw.scalar(QStringLiteral("PRAGMA user_version")).toInt(), 2);
        QCOMPARE(raw.scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
        // The filter leaves out tables SQLite makes for itself, such as sqlite_sequence, which
        // appears when a table uses AUTOINCREMENT.
        QCOMPARE(column(raw,
                     QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                                    "'sqlite_%' ORDER BY name")),
            (QStringList {"file_snapshots", "sites"}));
        // Matching on the idx prefix leaves out the automatic indexes that SQLite builds for
        // UNIQUE constraints.
        QCOMPARE(column(raw,
                     QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%' "
                                    "ORDER BY name")),
            (QStringList {"idx_file_snapshots_remote_path", "idx_file_snapshots_site_id"}));
        QCOMPARE(column(raw, QStringLiteral("SELECT name FROM pragma_table_info('sites') ORDER BY cid")),
            (QStringList {"id", "pid", "slug", "title", "url", "full_url", "size", "favicon", "form_notification_email",
                "created_at", "updated_at", "deleted_at", "local_path", "is_downloaded", "last_sync_at", "sort"}));
        // Ordering by cid pins the declared column order. SQLite appends a column added by ALTER
        // TABLE, so a table upgraded that way would end in remote_file_hash instead of having it
        // before synced_at.
        QCOMPARE(column(raw, QStringLiteral("SELECT name FROM pragma_table_info('file_snapshots') ORDER BY cid")),
            (QStringList {"id", "site_id", "local_path", "remote_path", "file_hash", "remote_file_hash", "synced_at"}));
        QCOMPARE(await(db().getSitesCount()), 0);
        QVERIFY(!await(db().getSiteById(42)).has_value());
    }

    void version1FileIsUpgradedKeepingRows()
    {
        // SQLite creates a missing file but not a missing folder.
        QDir().mkpath(QFileInfo(path()).absolutePath());
        {
            sqlite::Connection raw(path());
            raw.exec(QStringLiteral(
                "CREATE TABLE sites (id INTEGER PRIMARY KEY, pid TEXT NOT NULL, slug TEXT NOT NULL, title TEXT NOT "
                "NULL,"
                " url TEXT NOT NULL, full_url TEXT NOT NULL, size REAL NOT NULL, favicon TEXT,"
                " form_notification_email TEXT, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, deleted_at TEXT,"
                " local_path TEXT, is_downloaded INTEGER NOT NULL DEFAULT 0, last_sync_at TEXT,"
                " sort INTEGER NOT NULL DEFAULT 0);"
                "CREATE TABLE file_snapshots (id INTEGER PRIMARY KEY AUTOINCREMENT, site_id INTEGER NOT NULL,"
                " local_path TEXT NOT NULL, remote_path TEXT NOT NULL, file_hash TEXT NOT NULL DEFAULT '',"
                " synced_at TEXT NOT NULL, UNIQUE(site_id, local_path));"
                "INSERT INTO sites VALUES (7, 'p7', 'seven', 'Seven', 'seven.test', 'https://seven.test', 12.5, NULL,"
                " NULL, '2024-05-06T07:08:09.010Z', '2024-05-06T07:08:09.010Z', NULL, '/sites/seven', 1, NULL, 0);"
                "INSERT INTO file_snapshots (site_id, local_path, remote_path, file_hash, synced_at)"
                " VALUES (7, 'index.html', 'index.html', 'aaa', '2024-05-06T07:08:09.010');"
                "PRAGMA user_version = 1;"));
        }
        QList<SiteModel> sites;
        const QStringList lines = consoleLinesOf([&] { sites = await(db().getAllSites()); });
        // Takes the lines at index 1 to 5. The line before them and whatever follows are not
        // compared.
        QCOMPARE(lines.mid(1, 5),
            (QStringList {
                line("DatabaseService._onUpgrade start", {{"oldVersion", 1}, {"newVersion", 2}}),
                line("DatabaseService._onUpgrade: Migrating to v2 - adding remote_file_hash column"),
                line("DatabaseService._onUpgrade: Migration to v2 completed"),
                line("DatabaseService._onUpgrade completed"),
                line("DatabaseService._initDatabase openDatabase resolved", {{"path", path()}, {"version", 2}}),
            }));
        QCOMPARE(sites.size(), 1);
        QCOMPARE(sites[0].localPath(), std::optional<QString>(QStringLiteral("/sites/seven")));
        QVERIFY(sites[0].isDownloaded());
        // The migrated row gets an empty remote hash; the local hash "aaa" is not copied into it.
        QCOMPARE(
            await(db().getFileSnapshotsFull(7)), (QHash<QString, FileSnapshotHashes> {{"index.html", {"aaa", ""}}}));
        sqlite::Connection raw(path());
        QCOMPARE(raw.scalar(QStringLiteral("PRAGMA user_version")).toInt(), 2);
    }

    void insertSiteReplacesRowAndKeepsSnapshots()
    {
        await(db().insertSite(makeSite(1, 0, QStringLiteral("Old"))));
        await(db().saveFileSnapshots(1, {entry("a.html", "h1")}));
        // Inserting an id that exists overwrites the row instead of failing. A REPLACE in SQLite
        // deletes the old row first, which would take the snapshots along if an enforced foreign
        // key cascaded to them.
        await(db().insertSite(makeSite(1, 3, QStringLiteral("New"))));
        QCOMPARE(await(db().getSitesCount()), 1);
        const auto stored = await(db().getSiteById(1));
        QVERIFY(stored.has_value());
        QCOMPARE(stored->title(), QStringLiteral("New"));
        QCOMPARE(stored->sort(), 3);
        QCOMPARE(await(db().getFileSnapshots(1)), (QHash<QString, QString> {{"a.html", "h1"}}));
    }

    void siteRowRoundTrip()
    {
        // Each field is set, so one that is lost on the way to the table or back shows up in the
        // JSON comparison. lastSyncAt is in local time while the other dates are UTC, so both
        // kinds make the trip.
        SiteModel site({.id = 9,
            .pid = "p9",
            .slug = "nine",
            .title = "Nine",
            .url = "nine.test",
            .fullUrl = "https://nine.test",
            .size = 2.5,
            .favicon = "/favicon.ico",
            .formNotificationEmail = "me@nine.test",
            .createdAt = QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC),
            .updatedAt = QDateTime(QDate(2025, 1, 2), QTime(0, 0, 0, 5), Qt::UTC),
            .deletedAt = QDateTime(QDate(2025, 1, 3), QTime(1, 2, 3), Qt::UTC),
            .localPath = "/home/me/Sites/nine",
            .isDownloaded = true,
            .lastSyncAt = QDateTime(QDate(2025, 1, 4), QTime(5, 6, 7, 8), Qt::LocalTime),
            .sort = 4});
        await(db().insertSite(site));
        const auto stored = await(db().getSiteById(9));
        QVERIFY(stored.has_value());
        QCOMPARE(stored->toJson(), site.toJson());

        // The false has to reach the row: an update that took it for "not given" would leave the
        // site downloaded.
        await(db().updateSite(site.copyWith({.title = "Renamed", .isDownloaded = false})));
        QCOMPARE(await(db().getSiteById(9))->title(), QStringLiteral("Renamed"));
        QVERIFY(!await(db().getSiteById(9))->isDownloaded());

        const QDateTime synced(QDate(2025, 6, 7), QTime(8, 9, 10, 11), Qt::LocalTime);
        await(db().updateSiteLastSync(9, synced));
        QCOMPARE(await(db().getSiteById(9))->lastSyncAt(), std::optional<QDateTime>(synced));
    }

    void deleteSiteRemovesItsSnapshotsOnly()
    {
        await(db().insertSite(makeSite(1)));
        await(db().insertSite(makeSite(2)));
        // Both sites use the same hash, so a deletion that matched on anything but the site could
        // not pass by luck of the hash.
        await(db().saveFileSnapshots(1, {entry("a", "h")}));
        await(db().saveFileSnapshots(2, {entry("b", "h")}));
        await(db().deleteSite(1));
        QCOMPARE(idsOf(await(db().getAllSites())), (QList<qint64> {2}));
        QVERIFY(await(db().getFileSnapshots(1)).isEmpty());
        QCOMPARE(await(db().getFileSnapshots(2)).size(), 1);
    }

    void sortOrder()
    {
        await(db().insertSite(makeSite(1, 2)));
        await(db().insertSite(makeSite(2, 0)));
        await(db().insertSite(makeSite(3, 1)));
        const auto sites = await(db().getAllSites());
        // Sort values 2, 0 and 1 for ids 1, 2 and 3 give the ascending order 2, 3, 1.
        QCOMPARE(idsOf(sites), (QList<qint64> {2, 3, 1}));

        // The list passed holds ids 1, 2, 3, whose models still carry the sorts 2, 0, 1. The
        // position in the list becomes the new sort, not the value in the model, so id 3 goes from
        // 1 to 2.
        await(db().updateSitesSort({sites[2], sites[0], sites[1]}));
        const auto sorted = await(db().getAllSites());
        QCOMPARE(idsOf(sorted), (QList<qint64> {1, 2, 3}));
        QCOMPARE(sorted[2].sort(), 2);
    }

    void saveFileSnapshotsReadsEntries()
    {
        await(db().saveFileSnapshots(1, {entry("stale.html", "old")}));
        // A save replaces the site's whole set, so stale.html disappears. Entries with an empty
        // hash or an empty path are skipped, and of two entries with one local path the later
        // wins: six entries leave three rows.
        await(db().saveFileSnapshots(1,
            {
                entry("index.html", "h-index"), // path and hash only
                movedEntry("My Page.html", "my-page.html", "h-local", "h-remote"),
                entry("empty-hash.css", ""),
                entry("", "no-path"),
                entry("twice.js", "first"),
                entry("twice.js", "second"),
            }));
        QCOMPARE(await(db().getFileSnapshotsFull(1)),
            (QHash<QString, FileSnapshotHashes> {
                {"index.html", {"h-index", "h-index"}},
                {"my-page.html", {"h-local", "h-remote"}},
                {"twice.js", {"second", "second"}},
            }));
        // The two mappings run in opposite directions, local to remote and remote to local, while
        // the hash maps above are keyed by remote path.
        QCOMPARE(await(db().getPathMapping(1)).value("My Page.html"), QStringLiteral("my-page.html"));
        QCOMPARE(await(db().getReversePathMapping(1)).value("my-page.html"), QStringLiteral("My Page.html"));

        // An empty list is not a no-op here: it clears the site's snapshots.
        await(db().saveFileSnapshots(1, {}));
        QVERIFY(await(db().getFileSnapshots(1)).isEmpty());
    }

    void fullDiskKeepsPreviousSnapshots()
    {
        await(db().saveFileSnapshots(1, {entry("a.html", "h1")}));
        // 20000 hashes of 32 characters come to 640,000 bytes, nearly ten times the 65,536 that
        // the limit below allows, so the batch cannot fit.
        QList<SnapshotEntry> entries;
        for (int i = 0; i < 20000; ++i)
            entries << entry(
                QStringLiteral("files/%1.html").arg(i), QStringLiteral("%1").arg(i, 32, 10, QLatin1Char('0')));
        // A file-size limit makes every write past it fail, as a full disk does.
        const qint64 used = QFileInfo(path() + "-wal").size();
        rlimit previous {};
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit small = previous;
        // The limit applies to each file the process writes. It is set from the current size of
        // the -wal file, where a WAL database puts its new pages, so there is room to begin but
        // not to finish.
        small.rlim_cur = static_cast<rlim_t>(used + 64 * 1024);
        // Writing past the limit raises SIGXFSZ, which by default ends the process. With the
        // signal ignored, the write fails with an error that SQLite can report.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &small);
        const QString error = errorOf(db().saveFileSnapshots(1, entries));
        // Limit and handler are put back before the first check, because a failing QVERIFY2
        // returns from the function and would leave the limit on for later tests.
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);

        QVERIFY2(error.startsWith(QStringLiteral("SqliteException(")), qPrintable(error));
        // The save replaces the old rows, so finding a.html again shows that their removal was
        // undone together with the partial insert.
        QCOMPARE(await(db().getFileSnapshots(1)), (QHash<QString, QString> {{"a.html", "h1"}}));
        // The same service must still be usable after the failure, with no transaction left open.
        await(db().saveFileSnapshots(1, entries));
        QCOMPARE(await(db().getFileSnapshots(1)).size(), 20000);
    }

    void readersLaterRowWins()
    {
        // Two local paths share the remote path a.html. Maps keyed by remote path can hold one of
        // them and keep the row saved later; the map keyed by local path keeps both.
        await(db().saveFileSnapshots(3,
            {movedEntry("A.html", "a.html", "first", "first"),
                movedEntry("a.html", "a.html", "second", "second-remote")}));
        QCOMPARE(await(db().getFileSnapshots(3)), (QHash<QString, QString> {{"a.html", "second"}}));
        QCOMPARE(await(db().getFileSnapshotsFull(3)),
            (QHash<QString, FileSnapshotHashes> {{"a.html", {"second", "second-remote"}}}));
        QCOMPARE(await(db().getReversePathMapping(3)), (QHash<QString, QString> {{"a.html", "a.html"}}));
        QCOMPARE(await(db().getPathMapping(3)).size(), 2);
        QVERIFY(await(db().getFileSnapshots(4)).isEmpty());
    }

    void updateFileSnapshotsForPathsTouchesListedPathsOnly()
    {
        await(db().saveFileSnapshots(1, {entry("a", "ha"), entry("b", "hb"), entry("c", "hc")}));
        await(db().saveFileSnapshots(2, {entry("b", "other-site")}));

        // The entry for "a" is ignored because its path is not in the list, and the listed path
        // has no entry, so nothing changes.
        await(db().updateFileSnapshotsForPaths(1, {"nothing"}, {entry("a", "changed")}));
        QCOMPARE(await(db().getFileSnapshots(1)), (QHash<QString, QString> {{"a", "ha"}, {"b", "hb"}, {"c", "hc"}}));

        // The list is matched against local paths: "b" is listed and its row takes the new remote
        // path "B". "a" has an entry but is not listed, and "d" is listed without having a row
        // yet, so it is added.
        await(db().updateFileSnapshotsForPaths(1, {"b", "c", "d"},
            {entry("a", "not-listed"), movedEntry("b", "B", "hb2", "rb2"), entry("c", ""), entry("d", "hd")}));
        QCOMPARE(await(db().getFileSnapshotsFull(1)),
            (QHash<QString, FileSnapshotHashes> {
                {"a", {"ha", "ha"}},
                {"B", {"hb2", "rb2"}},
                {"c", {"hc", "hc"}}, // an empty hash leaves the row
                {"d", {"hd", "hd"}},
            }));
        QCOMPARE(await(db().getFileSnapshots(2)), (QHash<QString, QString> {{"b", "other-site"}}));
    }

    void deleteFileSnapshotsByPaths()
    {
        await(db().saveFileSnapshots(
            1, {movedEntry("L1", "R1", "h", "h"), movedEntry("L2", "R2", "h", "h"), movedEntry("L3", "R3", "h", "h")}));
        await(db().saveFileSnapshots(2, {movedEntry("L1", "R1", "h", "h")}));
        // R2 is a remote path, so it matches nothing here and only L1 goes. The next call is the
        // mirror image: R3 goes and the local name L2 matches nothing, which leaves L2 with R2.
        await(db().deleteFileSnapshotsByLocalPaths(1, {"L1", "R2", "missing"}));
        await(db().deleteFileSnapshotsByRemotePaths(1, {"R3", "L2"}));
        QCOMPARE(await(db().getPathMapping(1)), (QHash<QString, QString> {{"L2", "R2"}}));
        QCOMPARE(await(db().getPathMapping(2)).size(), 1);
    }

    void emptyDeletionsDoNotOpenTheDatabase()
    {
        QVERIFY(!QFileInfo::exists(path()));
        // An empty list returns before the database is opened, and the absent file is the proof.
        // One path is enough to open and create it, even if no row matches.
        await(db().deleteFileSnapshotsByLocalPaths(1, {}));
        await(db().deleteFileSnapshotsByRemotePaths(1, {}));
        QVERIFY(!QFileInfo::exists(path()));
        await(db().deleteFileSnapshotsByRemotePaths(1, {"x"}));
        QVERIFY(QFileInfo::exists(path()));
    }

    void deleteDatabaseStartsAFreshFile()
    {
        await(db().insertSite(makeSite(1)));
        await(db().saveFileSnapshots(1, {entry("a", "h")}));
        // Makes sure there is a -wal file to remove. One left beside a new main file could have
        // its old frames read into that database.
        QVERIFY(QFileInfo::exists(path() + "-wal"));
        await(db().deleteDatabase());
        for (const char *suffix : {"", "-wal", "-shm"})
            QVERIFY2(!QFileInfo::exists(path() + suffix), suffix);
        // The same service object opens a new file on its next call; it does not need to be
        // replaced after a deletion.
        QVERIFY(await(db().getAllSites()).isEmpty());
        QVERIFY(QFileInfo::exists(path()));
        QVERIFY(await(db().getFileSnapshots(1)).isEmpty());
    }

    // The database and its -wal and -shm files are the user's alone, from the first write, and
    // files an earlier version left readable by others are narrowed when the app opens them.
    void filesAreUserOnly()
    {
        const QString folder = QFileInfo(path()).absolutePath();
        // With this umask, files created with default modes come out as 0644 and folders as 0755,
        // so the narrower modes must come from the service and not from the environment of the
        // test run.
        const mode_t previous = ::umask(022);
        // A guard rather than a plain call at the end, since a failing QCOMPARE returns early and
        // the umask belongs to the whole process.
        const auto restoreUmask = qScopeGuard([previous] { ::umask(previous); });
        const auto modeOf = [](const QString &file) {
            struct stat st { };
            // The mask drops the file type bits and keeps the permissions. A missing file gives
            // -1, which matches none of the expected modes.
            return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
        };
        const QStringList files {folder, path(), path() + "-wal", path() + "-shm"};
        // The folder keeps its execute bit, without which its owner could not reach the files in
        // it.
        const QList<int> userOnly {0700, 0600, 0600, 0600};
        const QList<int> earlier {0755, 0644, 0644, 0644};

        QDir(folder).removeRecursively();
        await(db().insertSite(makeSite(1)));
        await(db().saveFileSnapshots(1, {entry("a", "h")}));
        QCOMPARE(QList<int>({modeOf(files[0]), modeOf(files[1]), modeOf(files[2]), modeOf(files[3])}), userOnly);

        // As an earlier version left them, still open in it (so the -wal and -shm files stay).
        m_db.reset();
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        // Stays open until the test ends: when the last connection closes, SQLite normally removes
        // the -wal and -shm files, and there would be nothing to narrow.
        sqlite::Connection earlierVersion(path());
        earlierVersion.scalar(QStringLiteral("PRAGMA journal_mode=WAL"));
        // The write makes sure that the -wal file exists before the modes are compared.
        earlierVersion.exec(QStringLiteral("CREATE TABLE earlier (x)"));
        QCOMPARE(QList<int>({modeOf(files[0]), modeOf(files[1]), modeOf(files[2]), modeOf(files[3])}), earlier);
        m_db = std::make_unique<DatabaseService>();
        await(db().insertSite(makeSite(1)));
        QCOMPARE(QList<int>({modeOf(files[0]), modeOf(files[1]), modeOf(files[2]), modeOf(files[3])}), userOnly);
    }

    void sitesChangedOnSiteWritesOnly()
    {
        QSignalSpy spy(&db(), &DatabaseService::sitesChanged);
        await(db().saveFileSnapshots(1, {entry("a", "h")}));
        await(db().updateFileSnapshotsForPaths(1, {"a"}, {entry("a", "h2")}));
        await(db().deleteFileSnapshotsByLocalPaths(1, {"a"}));
        await(db().deleteFileSnapshotsByRemotePaths(1, {"a"}));
        await(db().getAllSites());
        // Neither the snapshot writes nor the read may emit the signal.
        QCOMPARE(spy.count(), 0);

        await(db().insertSite(makeSite(1)));
        await(db().updateSite(makeSite(1, 0, "Other")));
        await(db().updateSiteLastSync(1, QDateTime::currentDateTime()));
        await(db().updateSitesSort({makeSite(1)}));
        await(db().deleteSite(1));
        // Five site writes, one signal each.
        QCOMPARE(spy.count(), 5);

        QFile garbage(path());
        // The open database must be let go first, so that the next operation opens the garbage
        // file afresh. The count staying at 5 shows that neither the deletion nor the failed
        // insert emits.
        await(db().deleteDatabase());
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(4096, 'x'));
        garbage.close();
        QVERIFY(!errorOf(db().insertSite(makeSite(2))).isEmpty());
        QCOMPARE(spy.count(), 5);
    }

    void malformedFileReportsSqliteMessage()
    {
        QDir().mkpath(QFileInfo(path()).absolutePath());
        QFile garbage(path());
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        // A SQLite file starts with a fixed header text, so a run of x characters is refused when
        // it is first read.
        garbage.write(QByteArray(8192, 'x'));
        garbage.close();
        QCOMPARE(errorOf(db().getAllSites()), QStringLiteral("SqliteException(26): file is not a database"));
        // Nothing was cached: once the file is gone, the next call starts over.
        await(db().deleteDatabase());
        QCOMPARE(await(db().getSitesCount()), 0);
    }

    void unreadableRowNamesTheColumn()
    {
        await(db().insertSite(makeSite(1)));
        {
            sqlite::Connection raw(path());
            // SQLite stores any text in this column, so the bad date goes in without an error and
            // comes to light when the row is turned into a SiteModel.
            raw.exec(QStringLiteral("UPDATE sites SET created_at = 'last tuesday' WHERE id = 1"));
        }
        const QString error = errorOf(db().getAllSites());
        QVERIFY2(error.contains(QStringLiteral("\"created_at\"")), qPrintable(error));
    }

    void awaitedFromACoroutine()
    {
        // Two entries are saved, then x.html moves from hx to hx2 and y.html is deleted, which
        // leaves one row.
        QCOMPARE(await(saveFromCoroutine(db())), (QHash<QString, QString> {{"x.html", "hx2"}}));
    }

    void operationsRunInCallOrder()
    {
        // Both calls reach the closed database at once; the second must see the first's write.
        auto insert = db().insertSite(makeSite(5));
        // QCoro tasks start when they are called, not when they are awaited, so all three
        // operations are under way before the first await.
        auto read = db().getSiteById(5);
        auto count = db().getSitesCount();
        // The read is awaited before the insert, so its result depends on the order of the calls
        // and not on the order of the awaits.
        QVERIFY(await(std::move(read)).has_value());
        QCOMPARE(await(std::move(count)), 1);
        await(std::move(insert));
    }

    void largeBatchLeavesTheEventLoopRunning()
    {
        QList<SnapshotEntry> entries;
        for (int i = 0; i < 20000; ++i)
            entries << entry(
                QStringLiteral("files/%1.html").arg(i), QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0')));
        QStringList order;
        // A zero timer fires once the event loop runs. If the save held the thread from start to
        // end, "saved" would be entered first.
        QTimer::singleShot(0, this, [&order] { order << QStringLiteral("event loop"); });
        // Parameters are kept in the coroutine's own frame, whereas captures live in the lambda
        // object. The order list is held by reference and outlives the task because the task is
        // awaited below.
        auto save = [](DatabaseService &db, QList<SnapshotEntry> entries, QStringList &order) -> QCoro::Task<void> {
            co_await db.saveFileSnapshots(1, std::move(entries));
            order << QStringLiteral("saved");
        };
        await(save(db(), entries, order));
        QCOMPARE(order, (QStringList {"event loop", "saved"}));
        QCOMPARE(await(db().getFileSnapshotsFull(1)).size(), 20000);
    }
};

// The moc include that follows is needed because a Q_OBJECT class is declared in a .cpp file;
// without it the class's meta-object code would be missing at link time.
VANTLE_TEST_MAIN(DatabaseTest)
#include "database.test.moc"
