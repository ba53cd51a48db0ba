// Snapshot writes and reads of 100,000 files through DatabaseService, next to a plain
// prepared-statement loop in one transaction over the same database file.

#include "core/database/database.service.h"
#include "core/database/sqlite.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <qcoro/qcorotask.h>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace {

// Also the row count that both reads must return before any figure is printed.
constexpr int kFiles = 100000;
constexpr int kRounds = 3;
// The two sides write to the same table under different site ids, so the reference's DELETE and
// SELECT touch its own rows alone.
constexpr qint64 kOurSite = 1;
constexpr qint64 kReferenceSite = 2;

// Holds UTF-8 bytes ready to bind, so the reference loop spends no time on converting from
// QString.
struct Row {
    std::string path;
    std::string hash;
};

double secondsOf(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// Accepts the success codes of exec and prepare (OK) as well as those of step (ROW, DONE); any
// other code ends the run with the connection's last message.
void check(sqlite3 *db, int code)
{
    if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

// What a person would write by hand: one transaction, one prepared statement, bind and step.
void referenceSave(sqlite3 *db, const std::vector<Row> &rows)
{
    const std::string syncedAt = "2025-01-01T00:00:00.000";
    // IMMEDIATE takes the write lock here, so a lock conflict shows at this line and not midway
    // through the rows.
    check(db, sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr));
    sqlite3_stmt *remove = nullptr;
    check(db, sqlite3_prepare_v2(db, "DELETE FROM file_snapshots WHERE site_id = ?", -1, &remove, nullptr));
    sqlite3_bind_int64(remove, 1, kReferenceSite);
    check(db, sqlite3_step(remove));
    sqlite3_finalize(remove);
    sqlite3_stmt *insert = nullptr;
    check(db,
        sqlite3_prepare_v2(db,
            "INSERT OR REPLACE INTO file_snapshots (site_id, local_path, remote_path, file_hash, "
            "remote_file_hash, synced_at) VALUES (?, ?, ?, ?, ?, ?)",
            -1, &insert, nullptr));
    for (const Row &row : rows) {
        sqlite3_bind_int64(insert, 1, kReferenceSite);
        // SQLITE_STATIC makes SQLite keep the pointer without copying, so the strings in rows must
        // stay alive and unchanged while they are bound. The same path serves as local and remote
        // path.
        sqlite3_bind_text(insert, 2, row.path.data(), static_cast<int>(row.path.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, row.path.data(), static_cast<int>(row.path.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 4, row.hash.data(), static_cast<int>(row.hash.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 5, row.hash.data(), static_cast<int>(row.hash.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 6, syncedAt.data(), static_cast<int>(syncedAt.size()), SQLITE_STATIC);
        check(db, sqlite3_step(insert));
        // A statement that has run to its end must be reset before new values can be bound for the
        // next row.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    check(db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr));
}

QHash<QString, FileSnapshotHashes> referenceRead(sqlite3 *db)
{
    QHash<QString, FileSnapshotHashes> hashes;
    check(db, sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr));
    sqlite3_stmt *select = nullptr;
    check(db,
        sqlite3_prepare_v2(db, "SELECT remote_path, file_hash, remote_file_hash FROM file_snapshots WHERE site_id = ?",
            -1, &select, nullptr));
    sqlite3_bind_int64(select, 1, kReferenceSite);
    // Copies the column into a QString at once, because SQLite's pointer is no longer valid after
    // the next step.
    const auto text = [select](int column) {
        return QString::fromUtf8(
            reinterpret_cast<const char *>(sqlite3_column_text(select, column)), sqlite3_column_bytes(select, column));
    };
    // Keyed by remote path: the size of the hash equals the number of rows only because the
    // generated paths are all different.
    while (sqlite3_step(select) == SQLITE_ROW)
        hashes.insert(text(0), FileSnapshotHashes {text(1), text(2)});
    sqlite3_finalize(select);
    check(db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr));
    return hashes;
}

void print(const char *name, double ours, double reference)
{
    // A ratio above 1 means the service is slower: ours=0.3000 and ref=0.2000 print 1.50.
    std::printf("bench: %s ours=%.4f ref=%.4f ratio=%.2f\n", name, ours, reference, ours / reference);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    // Declared first and therefore destroyed last, after the service and the reference connection
    // that are created below. The variables are set before the first path lookup, so the run works
    // in this folder and not in the user's own data.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    QCoreApplication app(argc, argv);
    app.setOrganizationName(QStringLiteral("Vantle"));
    app.setApplicationName(QStringLiteral("Vantle Sync Bench"));

    std::vector<Row> rows;
    QList<SnapshotEntry> entries;
    rows.reserve(kFiles);
    entries.reserve(kFiles);
    for (int i = 0; i < kFiles; ++i) {
        // The running number keeps each path unique, while i % 250 spreads the files over 250
        // folders of 400: i=251 gives assets/folder-1/page-251.html. No such file is created; the
        // hash is the MD5 of the path itself.
        const QString path = QStringLiteral("assets/folder-%1/page-%2.html").arg(i % 250).arg(i);
        const QString hash
            = QString::fromLatin1(QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Md5).toHex());
        rows.push_back({path.toStdString(), hash.toStdString()});
        entries.append(SnapshotEntry::same(path, hash));
    }

    DatabaseService service;
    // Has to finish before the reference starts, since referenceSave expects the file_snapshots
    // table to exist.
    QCoro::waitFor(service.init());
    sqlite::Connection reference(DatabaseService::databasePath());
    // SQLite keeps this setting per connection, so it applies to the reference connection alone.
    reference.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    sqlite3 *raw = reference.handle();

    // Starts far above any real time, so the first round replaces it. The trailing underscores
    // keep these variables from hiding the functions of the same name, which the lambdas below
    // call.
    double oursSave = 1e9, referenceSave_ = 1e9, oursRead = 1e9, referenceRead_ = 1e9;
    qsizetype oursCount = 0, referenceCount = 0;
    // Each side saves before it reads, so even the first read finds all the rows. From the second
    // round on, the reference's DELETE has the previous round's 100,000 rows to remove.
    for (int round = 0; round < kRounds; ++round) {
        oursSave = std::min(oursSave, secondsOf([&] { QCoro::waitFor(service.saveFileSnapshots(kOurSite, entries)); }));
        referenceSave_ = std::min(referenceSave_, secondsOf([&] { referenceSave(raw, rows); }));
        // Taking the size inside the timed work means that building the whole result and freeing
        // it both count, the same as for the reference.
        oursRead = std::min(
            oursRead, secondsOf([&] { oursCount = QCoro::waitFor(service.getFileSnapshotsFull(kOurSite)).size(); }));
        referenceRead_ = std::min(referenceRead_, secondsOf([&] { referenceCount = referenceRead(raw).size(); }));
    }
    // The counts are those of the last round; a mismatch on either side ends the run without
    // printing figures.
    if (oursCount != kFiles || referenceCount != kFiles) {
        std::fprintf(stderr, "unexpected row counts: ours=%lld ref=%lld\n", static_cast<long long>(oursCount),
            static_cast<long long>(referenceCount));
        return 1;
    }
    print("database_save_file_snapshots_100k", oursSave, referenceSave_);
    print("database_get_file_snapshots_full_100k", oursRead, referenceRead_);
    return 0;
}
