/*
 * Exercises the two-way sync between a local website folder and the service, mostly by running
 * FileSyncService against a local DevServer with one database and one preferences store. A typical
 * test brings a website in step with downloadedSite, changes one or both sides, then checks what
 * detect reports, what a transfer does and that a last detection is empty. Progress callbacks and
 * SiteFolderChange::beforeEachMove let tests change files in the middle of a transfer. cleanup
 * resets faults, the deletion preference and the root folder; websites, snapshot rows and trash
 * contents stay, so tests use new site folders and distinct texts.
 */
#include "console-lines.h"
#include "core/config/app-config.service.h"
#include "core/database/database.service.h"
#include "core/errors/app-exception.h"
#include "core/files/files.service.h"
#include "core/files/home-trash.h"
#include "core/logging/app-logger.h"
#include "core/shared-preferences/shared-preferences.service.h"
#include "core/sites/sites.service.h"
#include "core/sync/file-sync.service.h"
#include "core/sync/site-folder-change.h"
#include "core/sync/stopped-transfer-recovery.h"
#include "dev-server.h"
#include "settle.h"
#include "test-environment.h"
#include "zip-fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <qcoro/qcorosignal.h>
#include <unistd.h>

namespace {

// Lower-case hex, the form in which the tests compare hashes with snapshot rows, file lists and
// deltas. A different letter case would make equal contents look edited.
QString md5(const QByteArray &content)
{
    return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
}

// Goes through the app's own formatter, so a test can compare a whole console line without fixing
// the layout of its details here.
QString logLine(const QString &message, const LogDetails &details)
{
    return AppLogger::format(message, details);
}

// A door an action waits behind until the test opens it.
class Gate : public QObject {
    Q_OBJECT
public:
    // Only a coroutine that already waits is woken. A signal sent before anyone waits is lost, so
    // the action has to be started before the gate is opened.
    void open() { Q_EMIT opened(); }
Q_SIGNALS:
    void opened();
};

// A QCoro task starts running at the call, so it already waits on the signal when the caller gets
// the task back. It holds a bare pointer: the Gate has to outlive the task.
QCoro::Task<int> waitBehind(Gate *gate, int value)
{
    co_await qCoro(gate, &Gate::opened);
    co_return value;
}

// The state of one side of a file in the detection table.
enum class Side { absent, base, edited, editedLikeLocal };

const QByteArray kBase = "base";
const QByteArray kLocalEdit = "local edit";
const QByteArray kRemoteEdit = "remote edit";

// An empty optional means that the file is not written at all, which differs from a file without
// content.
std::optional<QByteArray> localContent(Side side)
{
    switch (side) {
    case Side::absent:
        return std::nullopt;
    case Side::base:
        return kBase;
    default:
        // Covers edited and editedLikeLocal alike: the local side has one edited text, and the
        // second state makes a difference on the remote side alone.
        return kLocalEdit;
    }
}

// The same Side value can give other bytes here than in localContent: edited is "remote edit" here
// and "local edit" there, so edited on both sides makes two different edits. editedLikeLocal gives
// the local text, for the case where both sides made the same change.
std::optional<QByteArray> remoteContent(Side side)
{
    switch (side) {
    case Side::absent:
        return std::nullopt;
    case Side::base:
        return kBase;
    case Side::edited:
        return kRemoteEdit;
    case Side::editedLikeLocal:
        return kLocalEdit;
    }
    // The switch returns for each enumerator; this return is for a value outside them, so that the
    // function does not end without one.
    return std::nullopt;
}

// Whether a file with these bytes lies in the trash or in the app's replaced/ store.
bool keptAside(const QByteArray &content)
{
    // Looked up at each call and not stored, because the data folder can be moved by the
    // environment while a test runs, as UnusableTrash does.
    const QStringList places {QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash/files",
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/replaced"};
    for (const QString &place : places) {
        QDirIterator it(place, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            // Compares bytes and not names, as a file set aside may lie there under another name.
            // The search is not tied to a website, so a test has to use a text that no earlier
            // test or data row left behind.
            if (file.open(QIODevice::ReadOnly) && file.readAll() == content)
                return true;
        }
    }
    return false;
}

// none writes no row, synced a row with the base hash for both sides, and versionOne a row whose
// remote hash is empty.
enum class Snapshot { none, synced, versionOne };
// absent removes the stored key, so the sync falls back to its default; on and off store true and
// false.
enum class Preference { absent, on, off };

// Gives a marker text when the file cannot be opened, so a comparison tells a missing file from an
// empty one.
QByteArray readFile(const QString &path)
{
    QFile in(path);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<absent>");
}

// Makes the parent folders and replaces earlier content. A failing check here leaves this helper
// alone: the test is marked as failed, but its next lines still run.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    QCOMPARE(out.write(content), content.size());
}

// The trash's info entry for a file in its "files/" folder.
QString infoOf(const QString &inTrash)
{
    // The path goes up from "files" and down into "info": "/T/files/a.html" gives
    // "/T/files/../info/a.html.trashinfo". The entry carries the name the file has inside the
    // trash, which need not be its original name.
    return QFileInfo(inTrash).absolutePath() + "/../info/" + QFileInfo(inTrash).fileName() + ".trashinfo";
}

// What a file manager's "restore" does: the file goes back to the place its info entry names
// (its folder made again when it is gone), and the entry goes.
void putBackFromTrash(const QString &inTrash)
{
    // Read first, because the entry is the record of where the file belongs and is deleted at the
    // end.
    const std::optional<QString> place = HomeTrash::originalPathOf(infoOf(inTrash));
    QVERIFY2(place, qPrintable(inTrash));
    // QDir::rename does not overwrite, so a newer file at that place has to go first. The result
    // is not checked, since there may be no file there.
    QFile::remove(*place);
    QDir().mkpath(QFileInfo(*place).absolutePath());
    QVERIFY(QDir().rename(inTrash, *place));
    QVERIFY(QFile::remove(infoOf(inTrash)));
}

// Points the user's data folder (and with it the trash) below a file, where no folder can be
// made, for as long as it lives.
class UnusableTrash {
public:
    // Saves the old value, then sets the data folder to a path below an ordinary file. Making a
    // folder there fails whatever rights the user has, which changed permissions would not achieve
    // for root.
    UnusableTrash()
        : m_saved(qgetenv("XDG_DATA_HOME"))
    {
        writeFile(m_dir.filePath("a-file"), "in the way");
        qputenv("XDG_DATA_HOME", m_dir.filePath("a-file/data").toUtf8());
    }
    // Puts the earlier value back, also when a failed check leaves the test early. Code that needs
    // the real trash has to wait until this object is gone.
    ~UnusableTrash() { qputenv("XDG_DATA_HOME", m_saved); }

private:
    QTemporaryDir m_dir;
    QByteArray m_saved;
};

// A staging folder of ours as a process with this id would have made it in folder.
QString stagingOf(const QString &folder, qint64 pid)
{
    // The process id is part of the name, so a folder can be matched with a running or an ended
    // process: id 4242 in "/s" gives "/s/.vantle-4242-k3y.stage".
    return folder + QStringLiteral("/.vantle-%1-k3y.stage").arg(pid);
}

} // namespace

// Lets these types pass through QTest::addColumn and QFETCH. The macro has to stand at global
// scope, hence its place after the closed namespace.
Q_DECLARE_METATYPE(Side)
Q_DECLARE_METATYPE(Snapshot)
Q_DECLARE_METATYPE(Preference)
Q_DECLARE_METATYPE(std::optional<FileChangeType>)

class SyncTest : public QObject {
    Q_OBJECT

private:
    // Members are destroyed in reverse order of declaration, and this order relies on it: m_sync,
    // declared after the services, holds plain pointers to four of them and so goes before them,
    // and m_sites, which points at m_config, goes before the configuration and the server. Keep a
    // new member below whatever it points at.
    std::unique_ptr<DevServer> m_server;
    AppConfig m_config;
    QString m_token;
    // Parent of the website folders and home of preferences.json. It is also the root folder
    // stored in the preferences, and is deleted with its contents when the test object goes.
    QTemporaryDir m_root;
    std::unique_ptr<DatabaseService> m_database;
    std::unique_ptr<SitesService> m_sites;
    std::unique_ptr<FilesService> m_files;
    std::unique_ptr<SharedPreferencesService> m_preferences;
    std::unique_ptr<FileSyncService> m_sync;
    // Makes each slug new, since the server, the database and the root folder are shared by the
    // tests and not emptied between them.
    int m_siteCount = 0;

    // Reads the optional without a check, so the site needs a local path; newSite sets one.
    QString folderOf(const SiteModel &site) const { return *site.localPath(); }

    // A website on the service with these files and an empty local folder, not synchronised yet.
    SiteModel newSite(const QMap<QString, QByteArray> &files = {})
    {
        // Counts up before use, so the first website is "site1". The slug serves as the website's
        // name on the service and as the folder name below m_root.
        const QString slug = QStringLiteral("site%1").arg(++m_siteCount);
        const QJsonObject record = m_server->createSite(slug, files);
        const QString folder = m_root.filePath(slug);
        QDir().mkpath(folder);
        // isDownloaded is set although nothing was fetched and no snapshot row exists. Files
        // passed in therefore show up as remoteNew until a transfer or a saved row brings them in
        // step.
        SiteModel site = SiteModel::fromApiJson(record).copyWith({.localPath = folder, .isDownloaded = true});
        settle(m_database->insertSite(site));
        return site;
    }

    // A website downloaded in full: local copies and snapshots equal to the service.
    SiteModel downloadedSite(const QMap<QString, QByteArray> &files)
    {
        SiteModel site = newSite(files);
        // The last argument is updateOnlySelectedFiles. With false and the paths of all files, the
        // whole website ends up recorded as in step, which is the starting point for tests that
        // then change one side.
        settle(m_sync->downloadFiles(
            files.keys(), [](double) {}, site, false));
        return site;
    }

    // Takes a path relative to the website folder and makes missing folders, so "css/a.css" works
    // in an empty website. It writes into an existing file in place; savesDuringAReplace shows
    // where that differs from saving a new file over it.
    void writeLocal(const SiteModel &site, const QString &path, const QByteArray &content)
    {
        const QString file = folderOf(site) + "/" + path;
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(content), content.size());
    }

    // Gives "<absent>" for a file that cannot be opened, so one comparison covers both content and
    // existence.
    QByteArray readLocal(const SiteModel &site, const QString &path)
    {
        QFile in(folderOf(site) + "/" + path);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<absent>");
    }

    // Runs the plain detection to its end. An empty result can mean that nothing differs, but also
    // that the detection was skipped or failed, because this form logs errors and does not raise
    // them. Where that matters, tests use detectChangesChecked.
    SyncResult detect(const SiteModel &site) { return settle(m_sync->detectChanges(site)); }

    // "path type" per delta, in order.
    static QStringList kinds(const SyncResult &result)
    {
        QStringList list;
        for (const SyncDelta &delta : result.deltas())
            list.append(delta.path + " " + toString(delta.type));
        return list;
    }

    // The same where the order of the snapshot rows is the database's own.
    static QStringList sortedKinds(const SyncResult &result)
    {
        QStringList list = kinds(result);
        list.sort();
        return list;
    }

    // Settles the store before it returns, so a detection that follows reads the new value.
    void setPreference(Preference preference)
    {
        if (preference == Preference::absent)
            settle(m_preferences->remove(SharedPreferencesConstants::syncRemoveRemoteOnLocalDelete));
        else
            QVERIFY(settle(m_preferences->saveData(
                SharedPreferencesConstants::syncRemoveRemoteOnLocalDelete, preference == Preference::on)));
    }

private Q_SLOTS:
    // Runs once before the first test function. The order matters: the server gives the address
    // and the token, the sites service needs both, and the sync service is built last from
    // pointers to the others.
    void initTestCase()
    {
        m_server = std::make_unique<DevServer>();
        QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorText()));
        m_config.apiBaseUrl = m_server->apiBaseUrl();
        m_token = m_server->accessToken();
        m_database = std::make_unique<DatabaseService>();
        settle(m_database->init());
        // The token is handed over as a function that reads m_token when called, not as a fixed
        // text.
        m_sites = std::make_unique<SitesService>(&m_config, [this] { return m_token; });
        settle(m_sites->init());
        m_files = std::make_unique<FilesService>(IgnoreFileService {}, std::make_shared<FileHashCache>());
        m_preferences = std::make_unique<SharedPreferencesService>(m_root.filePath("preferences.json"));
        // Downloads refuse to run without a root folder, as syncBackNeverFailsTheUpload shows, so
        // it has to be stored before any test starts.
        QVERIFY(settle(m_preferences->saveData(SharedPreferencesConstants::localFolderPath, m_root.path())));
        m_sync = std::make_unique<FileSyncService>(m_database.get(), m_files.get(), m_sites.get(), m_preferences.get());
    }

    // Qt Test calls this after each test function and each data row, also after a failed one. It
    // takes back unused faults, the deletion preference and the root folder, which some tests
    // remove or point at a link. Other global settings, such as the file list limits and
    // beforeEachMove, are put back by the tests that change them.
    void cleanup()
    {
        m_server->clearFaults();
        setPreference(Preference::absent);
        QVERIFY(settle(m_preferences->saveData(SharedPreferencesConstants::localFolderPath, m_root.path())));
    }

    void textForms()
    {
        // Has no remote hash, to show that a missing hash is printed as "null".
        const SyncDelta delta {"a.html", FileChangeType::localModified, "l1", std::nullopt};
        QCOMPARE(delta.toString(),
            QStringLiteral(
                "SyncDelta{path: a.html, type: FileChangeType.localModified, localHash: l1, remoteHash: null}"));
        // Local deletions count as local changes: a.html (localModified) and d (localDeleted) make
        // local 2, c makes remote 1 and b makes conflicts 1. The path lists keep the order of the
        // deltas.
        const SyncResult result(
            {delta, {"b", FileChangeType::conflict, "x", "y"}, {"c", FileChangeType::remoteNew, std::nullopt, "z"},
                {"d", FileChangeType::localDeleted, std::nullopt, "w"}});
        QCOMPARE(result.toString(), QStringLiteral("SyncResult{local: 2, remote: 1, conflicts: 1}"));
        QCOMPARE(result.localPaths(), QStringList({"a.html", "d"}));
        QCOMPARE(result.remotePaths(), QStringList({"c"}));
        QCOMPARE(result.conflictPaths(), QStringList({"b"}));
        QVERIFY(SyncResult::empty().isEmpty());
        QCOMPARE(SyncResult::empty().toString(), QStringLiteral("SyncResult{local: 0, remote: 0, conflicts: 0}"));
    }

    // Each row combines what the last sync recorded with the state of both sides now. A row
    // without an expected type asks for an empty result.
    void detectsEachCase_data()
    {
        QTest::addColumn<Snapshot>("snapshot");
        QTest::addColumn<Side>("local");
        QTest::addColumn<Side>("remote");
        QTest::addColumn<Preference>("preference");
        QTest::addColumn<std::optional<FileChangeType>>("expected");
        // Holds the bytes whose hash the delta should carry, not the hash itself; detectsEachCase
        // applies md5. An empty optional means that the delta has no hash for that side.
        QTest::addColumn<std::optional<QByteArray>>("localHashOf");
        QTest::addColumn<std::optional<QByteArray>>("remoteHashOf");

        using T = FileChangeType;
        // Short names for the values most rows share, so that a row shows mainly what is special
        // about it.
        const auto none = std::optional<FileChangeType>();
        const auto no = std::optional<QByteArray>();
        const auto s = Snapshot::synced;
        const auto p = Preference::absent;
        QTest::newRow("unchanged both") << s << Side::base << Side::base << p << none << no << no;
        QTest::newRow("local edit") << s << Side::edited << Side::base << p << std::optional(T::localModified)
                                    << std::optional(kLocalEdit) << std::optional(kBase);
        QTest::newRow("remote edit") << s << Side::base << Side::edited << p << std::optional(T::remoteModified)
                                     << std::optional(kBase) << std::optional(kRemoteEdit);
        // Both sides moved away from the snapshot but hold the same bytes. Equality between the
        // sides decides here, so nothing has to be transferred.
        QTest::newRow("same edit both") << s << Side::edited << Side::editedLikeLocal << p << none << no << no;
        QTest::newRow("different edits") << s << Side::edited << Side::edited << p << std::optional(T::conflict)
                                         << std::optional(kLocalEdit) << std::optional(kRemoteEdit);
        // With no preference stored the deletion is reported, so the default behaves like "on".
        QTest::newRow("deleted locally") << s << Side::absent << Side::base << p << std::optional(T::localDeleted) << no
                                         << std::optional(kBase);
        // Deleting the service's copy would throw away an edit nobody here has seen.
        QTest::newRow("deleted locally, remote edit, preference on")
            << s << Side::absent << Side::edited << Preference::on << std::optional(T::conflict) << no
            << std::optional(kRemoteEdit);
        // With the preference off, a missing local file is neither a deletion to send nor a file
        // to fetch again, as long as the service still holds the recorded bytes. Once the
        // service's bytes change, the next row expects the new version to be offered as
        // remoteModified.
        QTest::newRow("deleted locally, preference off")
            << s << Side::absent << Side::base << Preference::off << none << no << no;
        QTest::newRow("deleted locally, remote edit, preference off")
            << s << Side::absent << Side::edited << Preference::off << std::optional(T::remoteModified) << no
            << std::optional(kRemoteEdit);
        QTest::newRow("deleted remotely")
            << s << Side::base << Side::absent << p << std::optional(T::remoteDeleted) << std::optional(kBase) << no;
        // An edit against a deletion is a conflict as well. There are no remote bytes, so the
        // delta carries the local hash alone.
        QTest::newRow("deleted remotely, local edit")
            << s << Side::edited << Side::absent << p << std::optional(T::conflict) << std::optional(kLocalEdit) << no;
        // The snapshot row is still there, but with the file gone on both sides no work is left to
        // report.
        QTest::newRow("deleted both") << s << Side::absent << Side::absent << p << none << no << no;
        QTest::newRow("new locally") << Snapshot::none << Side::edited << Side::absent << p
                                     << std::optional(T::localNew) << std::optional(kLocalEdit) << no;
        QTest::newRow("new remotely") << Snapshot::none << Side::absent << Side::edited << p
                                      << std::optional(T::remoteNew) << no << std::optional(kRemoteEdit);
        QTest::newRow("new both, same") << Snapshot::none << Side::edited << Side::editedLikeLocal << p << none << no
                                        << no;
        QTest::newRow("new both, different")
            << Snapshot::none << Side::edited << Side::edited << p << std::optional(T::conflict)
            << std::optional(kLocalEdit) << std::optional(kRemoteEdit);
        // A row from before remote hashes were recorded.
        QTest::newRow("version-1 row, service differs")
            << Snapshot::versionOne << Side::base << Side::edited << p << std::optional(T::remoteModified)
            << std::optional(kBase) << std::optional(kRemoteEdit);
        // Without a recorded remote hash the service's bytes are judged by the local base: equal
        // bytes mean in step, so an old row alone does not cause a download.
        QTest::newRow("version-1 row, service same")
            << Snapshot::versionOne << Side::base << Side::base << p << none << no << no;
    }

    // Builds the state in the order snapshot, local file, remote file, preference, and then runs
    // one detection. For "remote edit" the row holds md5("base") twice, the local file holds
    // "base" and the service "remote edit", which gives one remoteModified delta with md5("base")
    // and md5("remote edit").
    void detectsEachCase()
    {
        QFETCH(Snapshot, snapshot);
        QFETCH(Side, local);
        QFETCH(Side, remote);
        QFETCH(Preference, preference);
        QFETCH(std::optional<FileChangeType>, expected);
        QFETCH(std::optional<QByteArray>, localHashOf);
        QFETCH(std::optional<QByteArray>, remoteHashOf);

        const QString path = QStringLiteral("pages/page.html");
        const SiteModel site = newSite();
        if (snapshot != Snapshot::none) {
            // An empty remote hash is what marks a version-1 row here; the local hash is present
            // in both kinds of row.
            const QString remoteHash = snapshot == Snapshot::synced ? md5(kBase) : QString();
            const QList<SnapshotEntry> rows {{path, path, md5(kBase), remoteHash}};
            settle(m_database->saveFileSnapshots(site.id(), rows));
        }
        // No content means that no file is written, so the side is truly missing and not empty.
        if (const auto content = localContent(local))
            writeLocal(site, path, *content);
        if (const auto content = remoteContent(remote))
            m_server->writeRemoteFile(site.pid(), path, *content);
        setPreference(preference);

        const SyncResult result = detect(site);
        // Returns early because an empty result has no delta for the checks below to read.
        if (!expected) {
            QVERIFY2(result.isEmpty(), qPrintable(result.toString()));
            return;
        }
        QCOMPARE(result.deltas().size(), 1);
        const SyncDelta delta = result.deltas().first();
        QCOMPARE(delta.path, path);
        QCOMPARE(toString(delta.type), toString(*expected));
        // A missing hash is turned into the text "null" on both sides of the comparison, so a hash
        // that should not be there fails with a readable message.
        QCOMPARE(delta.localHash.value_or("null"), localHashOf ? md5(*localHashOf) : QStringLiteral("null"));
        QCOMPARE(delta.remoteHash.value_or("null"), remoteHashOf ? md5(*remoteHashOf) : QStringLiteral("null"));
    }

    // The smallest proof that a full download records what it wrote. If a snapshot hash differed
    // from the bytes on disk or on the service, the last detection would report the file at once.
    void afterFullDownloadNothingDiffers()
    {
        // A website without files on either side is a valid state and gives an empty result, not
        // an error.
        QVERIFY(detect(newSite()).isEmpty());
        const SiteModel site = downloadedSite({{"index.html", "<h1>Hi</h1>"}, {"css/a.css", "a{}"}});
        QCOMPARE(readLocal(site, "css/a.css"), QByteArray("a{}"));
        QVERIFY(detect(site).isEmpty());
    }

    // Snapshot rows first in their order, then local-only paths, then remote-only paths in the
    // service's order; root ignore files and ignored remote paths never show.
    void ordersAndFiltersPaths()
    {
        const SiteModel site = newSite();
        // z.txt stands before a.txt on purpose: the expected result keeps that order, so a
        // detection that sorted its paths would fail. The node_modules row shows that ignored
        // paths are dropped even when a snapshot row names them.
        const QList<SnapshotEntry> rows {
            SnapshotEntry::same("z.txt", md5(kBase)),
            SnapshotEntry::same("a.txt", md5(kBase)),
            SnapshotEntry::same("node_modules/old.js", md5(kBase)),
        };
        settle(m_database->saveFileSnapshots(site.id(), rows));
        writeLocal(site, "z.txt", kLocalEdit);
        writeLocal(site, "a.txt", kLocalEdit);
        // The rule "secret/" hides secret/key.txt from the remote list below. The file itself
        // differs from the service's .gitignore and is still not reported, while sub/.gitignore,
        // which is not in the root, counts as an ordinary new file.
        writeLocal(site, ".gitignore", "secret/\n");
        writeLocal(site, "sub/.gitignore", "x");
        const auto remote = [](const QString &path, const QByteArray &content) {
            return RemoteFileEntry {.path = path, .hash = md5(content)};
        };
        // r2.txt comes before r1.txt to show that remote-only paths keep the order of the list. Of
        // the seven entries two match their snapshot rows, three are filtered out (secret/key.txt,
        // .gitignore and node_modules/x.js) and two remain as remoteNew.
        const QList<RemoteFileEntry> remoteFiles {remote("z.txt", kBase), remote("r2.txt", kRemoteEdit),
            remote("secret/key.txt", kRemoteEdit), remote(".gitignore", kRemoteEdit),
            remote("node_modules/x.js", kRemoteEdit), remote("a.txt", kBase), remote("r1.txt", kRemoteEdit)};

        // Forgets the requests made while the website was set up, so the check at the end sees
        // those of the detection alone.
        m_server->clearRecords();
        const SyncResult result = settle(m_sync->detectChanges(site, remoteFiles));
        const QStringList expected {"z.txt FileChangeType.localModified", "a.txt FileChangeType.localModified",
            "sub/.gitignore FileChangeType.localNew", "r2.txt FileChangeType.remoteNew",
            "r1.txt FileChangeType.remoteNew"};
        QCOMPARE(kinds(result), expected);
        // z.txt, a.txt and sub/.gitignore: local edits and new local files count together.
        QCOMPARE(result.localCount(), 3);
        QCOMPARE(result.remotePaths(), QStringList({"r2.txt", "r1.txt"}));
        QVERIFY2(m_server->requests().isEmpty(), "a list passed in is not fetched again");
    }

    // Holds a transfer open behind a gate, detects meanwhile, then lets it end and detects again.
    // The second detection finds new.html, which proves that the first result was empty because of
    // the running transfer.
    void skipsWhileATransferRuns()
    {
        const SiteModel site = newSite({{"new.html", "n"}});
        Gate gate;
        std::function<QCoro::Task<int>()> action = [&gate] { return waitBehind(&gate, 1); };
        // The task runs up to the closed gate within this call, so the website is marked as busy
        // on the next line without a turn of the event loop.
        QCoro::Task<int> transfer = m_sync->withSyncGuard<int>(site.id(), action);
        QVERIFY(m_sync->isSyncInProgress(site.id()));

        m_server->clearRecords();
        QStringList lines;
        SyncResult during;
        lines = consoleLinesOf([&] { during = detect(site); });
        QVERIFY(during.isEmpty());
        // The skip is logged with the website's id, since the caller cannot tell it from "nothing
        // changed" by the result.
        QVERIFY(lines.contains(
            logLine("FileSyncService.detectChanges: sync in progress, skipping", {{"siteId", site.id()}})));
        QVERIFY2(m_server->requests().isEmpty(), "a skipped detection reads nothing");

        // The guarded action can now end. The mark is not gone yet at this point; settling the
        // task on the next line lets the guard finish and take it away.
        gate.open();
        QCOMPARE(settle(std::move(transfer)), 1);
        QVERIFY(!m_sync->isSyncInProgress(site.id()));
        QCOMPARE(detect(site).remotePaths(), QStringList({"new.html"}));
    }

    // Two overlapping transfers of one website: the mark stays until the last one ends,
    // also when the first one fails.
    void overlappingTransfersKeepTheMark()
    {
        // Separate gates let the test choose which transfer ends first. Here the failing one does,
        // so its error path runs while the other still needs the mark.
        Gate first;
        Gate second;
        // This lambda is itself a coroutine and reads its capture after the wait, so the gate and
        // the closure have to stay alive until then; both are locals of the test.
        std::function<QCoro::Task<int>()> failing = [&first]() -> QCoro::Task<int> {
            co_await qCoro(&first, &Gate::opened);
            throw AppException::raised("boom");
        };
        std::function<QCoro::Task<int>()> waiting = [&second] { return waitBehind(&second, 2); };
        // The guard is keyed by the number given to it; both calls use 77, so they share one mark.
        // It has to count the transfers: a plain on/off flag would be cleared when the first one
        // fails.
        QCoro::Task<int> one = m_sync->withSyncGuard<int>(77, failing);
        QCoro::Task<int> two = m_sync->withSyncGuard<int>(77, waiting);
        QVERIFY(m_sync->isSyncInProgress(77));
        first.open();
        // The guard passes the action's exception on to its caller and still gives up its share of
        // the mark.
        QCOMPARE(errorOf(std::move(one)), QStringLiteral("Exception: boom"));
        QVERIFY(m_sync->isSyncInProgress(77));
        second.open();
        QCOMPARE(settle(std::move(two)), 2);
        QVERIFY(!m_sync->isSyncInProgress(77));
    }

    // Compares the two forms of detection on the same failures: detectChanges logs and returns an
    // empty result, detectChangesChecked raises. First the local folder is missing, then the
    // service answers with an error.
    void failuresAreEmptyOrRaised()
    {
        const SiteModel site = newSite({{"a.html", "a"}});
        const SiteModel missing = site.copyWith({.localPath = m_root.filePath("nowhere")});
        const QString missingError = "Exception: Folder not found: " + m_root.filePath("nowhere");
        // Starts with a delta in it, so the check for an empty result shows that the detection
        // really replaced the value.
        SyncResult result = SyncResult({{"x", FileChangeType::localNew, "h", std::nullopt}});
        const QStringList lines = consoleLinesOf([&] { result = detect(missing); });
        QVERIFY(result.isEmpty());
        QVERIFY(lines.contains(
            logLine("FileSyncService.detectChanges error", {{"siteId", site.id()}, {"error", missingError}})));
        QCOMPARE(errorOf(m_sync->detectChangesChecked(missing)), missingError);

        // The service cannot answer: the plain detection reports nothing, the checked one the error.
        m_server->failNext("GET", "/v1/sites/files/*", 500, {}, 2);
        // The fault is queued for two requests: this detection uses up the first and the checked
        // one the second. The third detection gets a real answer and finds a.html.
        QVERIFY(detect(site).isEmpty());
        const QString error = errorOf(m_sync->detectChangesChecked(site));
        QVERIFY2(!error.isEmpty(), "the checked detection raises");
        QCOMPARE(detect(site).remotePaths(), QStringList({"a.html"}));
    }

    // Edits on either side travel and leave nothing to report; a file deleted locally is deleted
    // on the service.
    void roundTrips()
    {
        // One website goes through an upload and then a download, and has to be in step after
        // each. The rows in step at one stage are the base for the next, so the order of the
        // stages matters.
        SiteModel site = downloadedSite({{"index.html", "v1"}, {"css/a.css", "a{}"}, {"old.html", "o"}});
        writeLocal(site, "index.html", "v2");
        QFile::remove(folderOf(site) + "/old.html");
        QCOMPARE(sortedKinds(detect(site)),
            QStringList({"index.html FileChangeType.localModified", "old.html FileChangeType.localDeleted"}));
        QList<double> steps;
        const auto record = [&steps](double fraction) { steps << fraction; };
        // Both paths go into the same list. old.html no longer exists locally, which makes the
        // upload delete it on the service and not send it.
        settle(m_sync->uploadFiles({"index.html", "old.html"}, record, site, true));
        // The exact fractions matter beyond the display: other tests hook into 0.95 of an upload
        // and 0.55 of a download to act at that moment. When these steps change, those hooks have
        // to follow or they no longer fire.
        QCOMPARE(steps, QList<double>({0.1, 0.25, 0.55, 0.8, 0.95, 1.0}));
        QVERIFY2(detect(site).isEmpty(), qPrintable(detect(site).toString()));
        // Asks the service itself, since an empty detection would not show on which side the file
        // was removed.
        QCOMPARE(m_server->get("/v1/sites/files/" + site.pid(), m_token).body.contains("old.html"), false);

        m_server->writeRemoteFile(site.pid(), "css/a.css", "b{}");
        m_server->writeRemoteFile(site.pid(), "new/page.html", "p");
        QCOMPARE(sortedKinds(detect(site)),
            QStringList({"css/a.css FileChangeType.remoteModified", "new/page.html FileChangeType.remoteNew"}));
        steps.clear();
        settle(m_sync->downloadFiles({"css/a.css", "new/page.html"}, record, site, true));
        // Ends at 1.0 after the files are in place.
        QCOMPARE(steps, QList<double>({0.05, 0.18, 0.3, 0.4, 0.55, 0.75, 0.8, 0.85, 1.0}));
        QCOMPARE(readLocal(site, "css/a.css"), QByteArray("b{}"));
        QCOMPARE(readLocal(site, "new/page.html"), QByteArray("p"));
        QVERIFY(detect(site).isEmpty());

        // Temporary archives and folders are gone; nothing was placed inside the website folder.
        QCOMPARE(QDir(m_root.path()).entryList({"*.zip", "temp_*"}, QDir::AllEntries), QStringList());
        // With no paths to fetch, the download stops after its first report. It neither raises nor
        // reaches 1.0.
        steps.clear();
        settle(m_sync->downloadFiles({}, record, site, true));
        QCOMPARE(steps, QList<double>({0.05}));
    }

    // A service that renames files: the next detection keys the local file by the stored path and
    // the sync-back lands on the local file, not beside it.
    void renamedOnUpload()
    {
        // Uses a second server that normalizes names, with its own configuration, token and sites
        // service. The database, the files service and the preferences are shared with the other
        // tests. "My Page.html" is stored there as "my-page.html".
        DevServer renaming({"--normalize-names"});
        QVERIFY2(renaming.isRunning(), qPrintable(renaming.errorText()));
        AppConfig config;
        config.apiBaseUrl = renaming.apiBaseUrl();
        const QString token = renaming.accessToken();
        // Copies the token into the function but keeps the address of config, so config has to
        // stay alive as long as this service.
        SitesService sites(&config, [token] { return token; });
        FileSyncService sync(m_database.get(), m_files.get(), &sites, m_preferences.get());
        const QJsonObject record = renaming.createSite("renamed", {{"index.html", "i"}});
        const QString folder = m_root.filePath("renamed");
        QDir().mkpath(folder);
        const SiteModel site = SiteModel::fromApiJson(record).copyWith({.localPath = folder});
        settle(m_database->insertSite(site));
        settle(sync.downloadFiles(
            {"index.html"}, [](double) {}, site, false));

        writeLocal(site, "My Page.html", "<p>mine</p>");
        // Before the upload the local name is the sole name the file has, so the delta carries it.
        QCOMPARE(kinds(settle(sync.detectChanges(site))), QStringList({"My Page.html FileChangeType.localNew"}));
        settle(sync.uploadFiles(
            {"My Page.html"}, [](double) {}, site, true));
        // The upload records local name and stored name as a pair. Without it the next detection
        // would see one new local file and one new remote file.
        QCOMPARE(settle(m_database->getPathMapping(site.id())).value("My Page.html"), QStringLiteral("my-page.html"));
        QVERIFY(!QFileInfo::exists(folder + "/my-page.html"));
        QCOMPARE(readLocal(site, "My Page.html"), QByteArray("<p>mine</p>"));
        QVERIFY(settle(sync.detectChanges(site)).isEmpty());

        renaming.writeRemoteFile(site.pid(), "my-page.html", "<p>theirs</p>");
        // From now on the delta carries the stored path, so callers hand "my-page.html" to the
        // next transfer and not the local name.
        QCOMPARE(kinds(settle(sync.detectChanges(site))), QStringList({"my-page.html FileChangeType.remoteModified"}));
        // The recorded pair leads the download from the stored path back to "My Page.html", where
        // the new content is then read.
        settle(sync.downloadFiles(
            {"my-page.html"}, [](double) {}, site, true));
        QCOMPARE(readLocal(site, "My Page.html"), QByteArray("<p>theirs</p>"));
        QVERIFY(settle(sync.detectChanges(site)).isEmpty());
    }

    // A transfer records as in step only what it moved: pending changes of other files survive.
    void pendingChangesSurviveOtherTransfers_data()
    {
        QTest::addColumn<bool>("updateOnlySelectedFiles");
        QTest::newRow("selected files") << true;
        QTest::newRow("whole site") << false;
    }

    // Covers one transfer in each direction. In the first part a.html is edited locally, b.html on
    // the service, and b.html is pulled; the edit of a.html has to remain pending even when the
    // whole site is to be recorded.
    void pendingChangesSurviveOtherTransfers()
    {
        QFETCH(bool, updateOnlySelectedFiles);
        const SiteModel site = downloadedSite({{"a.html", "a"}, {"b.html", "b"}});
        writeLocal(site, "a.html", "a local");
        m_server->writeRemoteFile(site.pid(), "b.html", "b remote");
        settle(m_sync->downloadFiles(
            {"b.html"}, [](double) {}, site, updateOnlySelectedFiles));
        QCOMPARE(kinds(detect(site)), QStringList({"a.html FileChangeType.localModified"}));

        // Neither a conflict left out of the upload nor a file new since turns into a change of
        // the service, which the next download would apply over the local file.
        const SiteModel other = downloadedSite({{"a.html", "a"}, {"b.html", "b"}, {"c.html", "c"}});
        // Sets up four states at once: a.html edited locally, b.html on the service, c.html on
        // both sides and d.html new locally. a.html alone is uploaded.
        writeLocal(other, "a.html", "a local");
        m_server->writeRemoteFile(other.pid(), "b.html", "b remote");
        writeLocal(other, "c.html", "c local");
        m_server->writeRemoteFile(other.pid(), "c.html", "c remote");
        writeLocal(other, "d.html", "d new");
        settle(m_sync->uploadFiles(
            {"a.html"}, [](double) {}, other, updateOnlySelectedFiles));
        // The three files left out keep the kinds they had before the upload. If the transfer
        // recorded their present bytes as synced, the edits of c.html and d.html would no longer
        // count as local.
        QCOMPARE(sortedKinds(detect(other)),
            QStringList({"b.html FileChangeType.remoteModified", "c.html FileChangeType.conflict",
                "d.html FileChangeType.localNew"}));
        // The upload did not fetch the pending remote version of b.html on the side.
        QCOMPARE(readLocal(other, "b.html"), QByteArray("b"));
    }

    // Each failing call raises, logs the transfer's line, leaves the local files as they were,
    // and the same transfer succeeds once the service answers again.
    void failuresLeaveFilesIntact_data()
    {
        QTest::addColumn<bool>("upload");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("route");
        QTest::addColumn<int>("status"); // 0: the connection drops mid-answer
        // The upload rows share one setup with an edited and a deleted file, so that the upload
        // needs both upload-files and delete-files and either call can be made to fail.
        QTest::newRow("upload-files 500") << true << QByteArray("POST") << "/v1/sites/upload-files/*" << 500;
        QTest::newRow("delete-files 500") << true << QByteArray("POST") << "/v1/sites/delete-files/*" << 500;
        QTest::newRow("download-files 500") << false << QByteArray("POST") << "/v1/sites/download-files/*" << 500;
        QTest::newRow("archive dropped") << false << QByteArray("GET") << "/downloads/*" << 0;
    }

    // Prepares a change, runs the transfer into one fault, checks error, log and files, then runs
    // the same transfer again. The fault applies to one request, so the second run meets a working
    // service.
    void failuresLeaveFilesIntact()
    {
        QFETCH(bool, upload);
        QFETCH(QByteArray, method);
        QFETCH(QString, route);
        QFETCH(int, status);
        const SiteModel site = downloadedSite({{"a.html", "old"}, {"gone.html", "g"}});
        if (upload) {
            writeLocal(site, "a.html", "local");
            QFile::remove(folderOf(site) + "/gone.html");
        } else {
            m_server->writeRemoteFile(site.pid(), "a.html", "remote");
        }
        const SyncResult before = detect(site);
        const QStringList paths = upload ? QStringList({"a.html", "gone.html"}) : QStringList({"a.html"});
        // Builds a new task at each call, because a task stands for one run and the test needs
        // two.
        const auto transfer = [&] {
            return upload ? m_sync->uploadFiles(
                       paths, [](double) {}, site, true)
                          : m_sync->downloadFiles(
                              paths, [](double) {}, site, true);
        };
        // Status 0 in a row selects the dropped connection, since there is no answer whose status
        // could be set.
        if (status)
            m_server->failNext(method, route, status);
        else
            m_server->dropNext(method, route);

        QString error;
        const QStringList lines = consoleLinesOf([&] { error = errorOf(transfer()); });
        QVERIFY2(!error.isEmpty(), "the transfer raises");
        // The log line is built from the raised text, so the check also shows that the same error
        // is logged and raised.
        const QString logged
            = logLine(upload ? "FileSyncService.uploadFiles error" : "FileSyncService.downloadFiles error",
                {{"siteId", site.id()}, {"error", error}});
        QVERIFY2(lines.contains(logged), qPrintable(lines.join('\n')));
        QCOMPARE(readLocal(site, "a.html"), upload ? QByteArray("local") : QByteArray("old"));
        QVERIFY(!m_sync->isSyncInProgress(site.id()));
        // Hidden files are listed too, so that a leftover would show. After an upload gone.html is
        // missing because the test deleted it; after a download it has to be there still.
        QCOMPARE(QDir(folderOf(site)).entryList(QDir::Files | QDir::Hidden),
            QStringList({"a.html"}) + (upload ? QStringList() : QStringList({"gone.html"})));
        // Compared for downloads alone: an upload makes two calls, and one of them may have
        // changed the service before the other failed.
        if (!upload)
            QCOMPARE(kinds(detect(site)), kinds(before));

        // Nothing from the failed run may stand in the way, neither a leftover mark for the
        // website nor a wrong snapshot row.
        settle(transfer());
        QCOMPARE(readLocal(site, "a.html"), upload ? QByteArray("local") : QByteArray("remote"));
        QVERIFY2(detect(site).isEmpty(), qPrintable(detect(site).toString()));
    }

    // Paths from the service or the caller that climb out of the website folder are never followed.
    void outsidePathsTouchNothing()
    {
        // Lies directly in m_root, the parent of the website folders, so "../outside.txt" seen
        // from a website names exactly this file.
        const QString outside = m_root.filePath("outside.txt");
        const SiteModel site = downloadedSite({{"a.html", "a"}});
        const auto writeOutside = [&] {
            QFile file(outside);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("keep");
        };
        writeOutside();
        const auto outsideIntact = [&] {
            QFile file(outside);
            return file.open(QIODevice::ReadOnly) && file.readAll() == "keep";
        };

        // A file list naming a path outside: requested, missing from the archive, never deleted.
        const QByteArray list = R"({"status":"success","files":[{"path":"../outside.txt","hash":"x","is_dir":false}]})";
        // With status 200 this replaces the next answer with a given body and is not an error. The
        // outcome of the download that follows is not checked; what counts is that the outside
        // file keeps its bytes.
        m_server->failNext("GET", "/v1/sites/files/*", 200, list);
        (void)errorOf(m_sync->downloadFiles(
            {"../outside.txt"}, [](double) {}, site, true));
        QVERIFY(outsideIntact());
        // Here the service's real list is used, which names neither path. A listed file missing on
        // the service is normally deleted locally, and that rule must not reach a climbing or an
        // absolute path.
        settle(m_sync->downloadFiles(
            {"../outside.txt", "/etc/hostname"}, [](double) {}, site, true));
        QVERIFY(outsideIntact());

        // An upload answer naming a path outside confirms nothing: no sync-back onto it.
        writeLocal(site, "a.html", "a2");
        // Confirms a.html under a remote path that climbs out. The whole entry is refused, so
        // a.html counts as not confirmed and the upload raises.
        const QByteArray answer
            = R"({"status":"success","files":[{"local_path":"a.html","remote_path":"../outside.txt","hash":"x"}]})";
        m_server->failNext("POST", "/v1/sites/upload-files/*", 200, answer);
        QCOMPARE(errorOf(m_sync->uploadFiles(
                     {"a.html"}, [](double) {}, site, true)),
            QStringLiteral("Exception: The service did not confirm: a.html"));
        QVERIFY(outsideIntact());

        // Caller paths outside are neither uploaded nor deleted.
        QCOMPARE(errorOf(m_sync->uploadFiles(
                     {"../outside.txt"}, [](double) {}, site, true)),
            QStringLiteral("Exception: No files to upload"));
        // A path unknown to the service would normally be a new local file that undo deletes. Here
        // it has to be passed over without an error.
        settle(m_sync->undoLocalChanges(
            {"../outside.txt"}, [](QString) {}, [](double) {}, site));
        QVERIFY(outsideIntact());
        QVERIFY(QFileInfo::exists(folderOf(site)));

        // A link in the website to a folder outside leads out: what it points at is never touched.
        const QString outsideFolder = m_root.filePath("outside-folder");
        QDir().mkpath(outsideFolder);
        QFile::copy(outside, outsideFolder + "/kept.txt");
        // The link lies inside the website, so its path looks harmless; the content behind it does
        // not belong to the website.
        QVERIFY(QFile::link(outsideFolder, folderOf(site) + "/linked"));
        settle(m_sync->undoLocalChanges(
            {"linked"}, [](QString) {}, [](double) {}, site));
        QVERIFY(QFileInfo::exists(outsideFolder + "/kept.txt"));
    }

    // Undo sorts the given paths by what the service has: edited.html is downloaded again,
    // fresh/new.html was never there and is deleted, and removed/deep/page.html is deleted because
    // the service no longer has it, despite the local edit.
    void undoRestoresAndDeletes()
    {
        const SiteModel site
            = downloadedSite({{"edited.html", "e"}, {"removed/deep/page.html", "r"}, {"keep/x.html", "x"}});
        writeLocal(site, "edited.html", "mine");
        writeLocal(site, "fresh/new.html", "n");
        // With the "._" file below, this is the sort of file macOS leaves in folders. Both stay
        // behind when new.html is deleted, and the folder still has to go: such files do not keep
        // a folder alive.
        writeLocal(site, "fresh/.DS_Store", "junk");
        writeLocal(site, "fresh/._new.html", "junk");
        m_server->deleteRemoteFile(site.pid(), "removed/deep/page.html");
        writeLocal(site, "removed/deep/page.html", "r2");

        QStringList messages;
        QList<double> steps;
        settle(m_sync->undoLocalChanges(
            {"edited.html", "fresh/new.html", "removed/deep/page.html"},
            [&messages](QString message) { messages << message; }, [&steps](double fraction) { steps << fraction; },
            site));
        // The order of the messages shows the order of the work: analysis first, then downloads,
        // then deletions. One of the three paths is downloaded and two are deleted, as the "Files
        // to download" line says.
        QCOMPARE(messages,
            QStringList({"Analyzing 3 local changes...", "Will download: edited.html",
                "Will delete new file: fresh/new.html", "Will delete (removed remotely): removed/deep/page.html",
                "Files to download: 1, to delete: 2", "Downloading 1 files from server...", "Deleting 2 local files...",
                "Deleted: fresh/new.html", "Deleted: removed/deep/page.html", "✅ Local changes undone successfully"}));
        // The inner download's fractions are squeezed into 0.3 to 0.8 by 0.3 + 0.5 * f, so its
        // first report of 0.05 becomes 0.325. The expected values are written as the same sum,
        // because the doubles are compared without special care for rounding.
        QCOMPARE(steps.mid(0, 4), QList<double>({0.0, 0.1, 0.3, 0.3 + 0.5 * 0.05}));
        QCOMPARE(steps.mid(steps.size() - 3), QList<double>({0.3 + 0.5 * 1.0, 0.8, 1.0}));
        // Leaves out the first three and the last two reports; those in between belong to the
        // download and have to stay within its share of the bar.
        for (double step : steps.mid(3, steps.size() - 5))
            QVERIFY(step >= 0.3 && step <= 0.8);

        QCOMPARE(readLocal(site, "edited.html"), QByteArray("e"));
        // Folders that become empty go too, over more than one level: "removed" held nothing but
        // "deep". keep/ still has a file and stays.
        QVERIFY(!QFileInfo::exists(folderOf(site) + "/fresh"));
        QVERIFY(!QFileInfo::exists(folderOf(site) + "/removed"));
        QVERIFY(QFileInfo::exists(folderOf(site) + "/keep/x.html"));
        QVERIFY(detect(site).isEmpty());

        // Emptying the whole website never removes its folder.
        const SiteModel lone = downloadedSite({{"only/page.html", "p"}});
        m_server->deleteRemoteFile(lone.pid(), "only/page.html");
        // Downloading a path that the service no longer has deletes the local file. It was the
        // last one, so the tidying of empty folders runs up to the website folder and has to stop
        // there.
        settle(m_sync->downloadFiles(
            {"only/page.html"}, [](double) {}, lone, true));
        QVERIFY(QFileInfo(folderOf(lone)).isDir());
        QCOMPARE(QDir(folderOf(lone)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        QVERIFY(settle(m_database->getFileSnapshotsFull(lone.id())).isEmpty());

        // An empty list ends after the analysis with a message of its own and without touching the
        // service's files.
        QStringList none;
        settle(m_sync->undoLocalChanges(
            {}, [&none](QString message) { none << message; }, [](double) {}, site));
        QCOMPARE(none, QStringList({"Analyzing 0 local changes...", "No local changes to undo"}));
    }

    // An upload answer that leaves a path out proves nothing about it: the upload fails and the
    // path keeps its row, so the edit still shows as local.
    void uploadAnswerMissingAPathFailsTheUpload()
    {
        // The service's answer is replaced by one that confirms a.html alone. The two paths then
        // show both sides of the rule: a confirmed path is recorded even though the upload as a
        // whole fails, an unconfirmed one is not.
        const SiteModel site = downloadedSite({{"a.html", "a"}, {"b.html", "b"}});
        writeLocal(site, "a.html", "a local");
        writeLocal(site, "b.html", "b local");
        // The prepared answer stands in for the real handling, so nothing is stored on the
        // service. a.html is put there by hand to make the confirmation true; the size of 7 is the
        // length of "a local".
        m_server->writeRemoteFile(site.pid(), "a.html", "a local");
        const QJsonObject confirmed {
            {"local_path", "a.html"}, {"remote_path", "a.html"}, {"hash", md5("a local")}, {"size", 7}};
        const QByteArray answer
            = QJsonDocument(QJsonObject {{"status", "success"}, {"files", QJsonArray {confirmed}}}).toJson();
        m_server->failNext("POST", "/v1/sites/upload-files/*", 200, answer);
        QCOMPARE(errorOf(m_sync->uploadFiles(
                     {"a.html", "b.html"}, [](double) {}, site, false)),
            QStringLiteral("Exception: The service did not confirm: b.html"));
        // a.html is missing from the result because its hash was recorded. b.html still has its
        // old row, so it is offered for upload again.
        QCOMPARE(kinds(detect(site)), QStringList({"b.html FileChangeType.localModified"}));
        QCOMPARE(readLocal(site, "b.html"), QByteArray("b local"));
    }

    // The sync-back fetches only the files the service keeps with other bytes than went up: those
    // land locally and read as in step, the others are not sent down again.
    void syncBackFetchesOnlyWhatTheServiceChanged()
    {
        // Runs two uploads and counts the archive requests of each. In the first the service keeps
        // the bytes as sent, in the second it ends up with another b.html.
        const SiteModel site = downloadedSite({{"a.html", "a"}, {"b.html", "b"}});
        // Counts by the start of the path, since the rest of it differs from website to website.
        const auto downloadRequests = [&] {
            int count = 0;
            for (const QJsonValue &request : m_server->requests())
                count += request["path"].toString().startsWith("/v1/sites/download-files/") ? 1 : 0;
            return count;
        };
        writeLocal(site, "a.html", "a2");
        writeLocal(site, "b.html", "b2");
        m_server->clearRecords();
        settle(m_sync->uploadFiles(
            {"a.html", "b.html"}, [](double) {}, site, true));
        QCOMPARE(downloadRequests(), 0);
        QVERIFY(detect(site).isEmpty());

        writeLocal(site, "a.html", "a3");
        writeLocal(site, "b.html", "b3");
        // An upload reports 0.95 after the files went up and before the sync-back looks at the
        // service. Writing the other bytes at that moment acts like a service that changes a file
        // on arrival.
        const auto serviceRewritesB = [&](double fraction) {
            if (fraction == 0.95)
                m_server->writeRemoteFile(site.pid(), "b.html", "b3 as the service keeps it");
        };
        m_server->clearRecords();
        settle(m_sync->uploadFiles({"a.html", "b.html"}, serviceRewritesB, site, true));
        // One request for b.html. The local "b3" is replaced without a conflict, because it is
        // still exactly what was sent.
        QCOMPARE(downloadRequests(), 1);
        QCOMPARE(readLocal(site, "a.html"), QByteArray("a3"));
        QCOMPARE(readLocal(site, "b.html"), QByteArray("b3 as the service keeps it"));
        QVERIFY(detect(site).isEmpty());
    }

    // Edits saved while a transfer runs are never overwritten unseen: the sync-back leaves them
    // pending, a download sets them aside before it replaces them.
    void editsSavedDuringATransferSurvive()
    {
        // The first part saves during an upload, the second during a download. The results differ
        // on purpose: an upload must not replace the newer text, while a download was asked to
        // replace the file and keeps the newer text elsewhere.
        const SiteModel site = downloadedSite({{"a.html", "a"}});
        writeLocal(site, "a.html", "uploaded");
        // At 0.95 the service has "uploaded" and the local file gets a newer text. The sync-back
        // has to notice that the file no longer holds what was sent.
        const auto editBeforeSyncBack = [&](double fraction) {
            if (fraction == 0.95)
                writeLocal(site, "a.html", "saved during the upload");
        };
        settle(m_sync->uploadFiles({"a.html"}, editBeforeSyncBack, site, true));
        QCOMPARE(readLocal(site, "a.html"), QByteArray("saved during the upload"));
        // The row records "uploaded" as synced, so the newer text counts as an ordinary local edit
        // and can go up next time.
        QCOMPARE(kinds(detect(site)), QStringList({"a.html FileChangeType.localModified"}));

        const SiteModel pulled = downloadedSite({{"p.html", "p"}});
        m_server->writeRemoteFile(pulled.pid(), "p.html", "p remote");
        // 0.55 is one of the fractions a download reports and comes before the local file is
        // replaced: at the end the file holds "p remote" and the text saved here is found set
        // aside.
        const auto editDuringPull = [&](double fraction) {
            if (fraction == 0.55)
                writeLocal(pulled, "p.html", "saved during the pull");
        };
        settle(m_sync->downloadFiles({"p.html"}, editDuringPull, pulled, true));
        QCOMPARE(readLocal(pulled, "p.html"), QByteArray("p remote"));
        QVERIFY(keptAside("saved during the pull"));
        QVERIFY(detect(pulled).isEmpty());
    }

    // A folder entry is no file, even with a hash: nothing in the local folder of that name is
    // reported, and a download of that path deletes nothing.
    void folderEntriesNeverReachDetection()
    {
        // css is a real folder locally, with one file in step and one that was never uploaded. If
        // "css" were taken for a file, a download of it could end in removing the folder with
        // mine.css inside.
        const SiteModel site = downloadedSite({{"css/a.css", "a"}});
        writeLocal(site, "css/mine.css", "never uploaded");
        // The folder entry has a hash on purpose, so the isDir flag is what has to keep it out.
        const QList<RemoteFileEntry> listing {
            {.path = "css", .hash = md5("x"), .isDir = true},
            {.path = "css/a.css", .hash = md5("a")},
        };
        QCOMPARE(
            kinds(settle(m_sync->detectChanges(site, listing))), QStringList({"css/mine.css FileChangeType.localNew"}));

        // Turns the same entries into a service answer, so the detection above and the download
        // below judge the same list.
        QJsonArray files;
        for (const RemoteFileEntry &entry : listing)
            files.append(QJsonObject {{"path", entry.path}, {"hash", entry.hash}, {"is_dir", entry.isDir}});
        const QByteArray list = QJsonDocument(QJsonObject {{"status", "success"}, {"files", files}}).toJson();
        m_server->failNext("GET", "/v1/sites/files/*", 200, list);
        // The download gets a path that the list has as a folder. It completes without an error
        // and leaves both files in css/ alone.
        settle(m_sync->downloadFiles(
            {"css"}, [](double) {}, site, true));
        QCOMPARE(readLocal(site, "css/mine.css"), QByteArray("never uploaded"));
        QCOMPARE(readLocal(site, "css/a.css"), QByteArray("a"));
    }

    // A file list over the cap of entries or bytes is refused with a clear error before the
    // transfer touches anything; under the caps the same download goes through.
    void oversizedFileListsChangeNothing_data()
    {
        QTest::addColumn<int>("entries");
        QTest::addColumn<int>("padding");
        QTest::addColumn<QString>("error");
        // Each row breaks one limit and stays under the other: four short entries are over the
        // count of 3 but below 4096 bytes, and two entries with 5000 characters of padding each
        // are over the bytes but within the count.
        QTest::newRow("too many entries") << 4 << 0 << "Exception: The file list holds more than 3 entries";
        QTest::newRow("too many bytes") << 2 << 5000 << "The answer is larger than 4096 bytes";
    }

    // Serves a prepared file list while the limits are lowered, checks the error and the untouched
    // folder, and then repeats the download with the usual limits and the real list.
    void oversizedFileListsChangeNothing()
    {
        QFETCH(int, entries);
        QFETCH(int, padding);
        QFETCH(QString, error);
        const SiteModel site = downloadedSite({{"a.html", "a"}, {"b.html", "b"}});
        m_server->writeRemoteFile(site.pid(), "a.html", "a remote");
        QJsonArray files;
        for (int i = 0; i < entries; ++i) {
            // The first entry is the file that is asked for, with its true hash, so the list would
            // be usable if it were not too large. The others, extra1.html and so on, just add to
            // the count.
            const QString path = i == 0 ? "a.html" : QStringLiteral("extra%1.html").arg(i);
            files.append(QJsonObject {{"path", path}, {"hash", md5(i == 0 ? "a remote" : "x")}, {"is_dir", false},
                {"padding", QString(padding, 'p')}});
        }
        m_server->failNext("GET", "/v1/sites/files/*", 200,
            QJsonDocument(QJsonObject {{"status", "success"}, {"files", files}}).toJson());
        // The limits hold for the whole process. They are lowered so that a small list is already
        // too large, and the old values are kept for putting back.
        const RemoteFileList::Limits usual = RemoteFileList::limits();
        RemoteFileList::setLimits({.maxBytes = 4096, .maxEntries = 3});
        const QString failure = errorOf(m_sync->downloadFiles(
            {"a.html"}, [](double) {}, site, true));
        // Put back before the first check, because a failing QCOMPARE leaves the function at once
        // and would leave the small limits to later tests.
        RemoteFileList::setLimits(usual);
        QCOMPARE(failure, error);
        QCOMPARE(readLocal(site, "a.html"), QByteArray("a"));
        QCOMPARE(QDir(folderOf(site)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList({"a.html", "b.html"}));
        QCOMPARE(kinds(detect(site)), QStringList({"a.html FileChangeType.remoteModified"}));

        // The prepared list was used up by the failed run, so this one gets the real list.
        settle(m_sync->downloadFiles(
            {"a.html"}, [](double) {}, site, true));
        QCOMPARE(readLocal(site, "a.html"), QByteArray("a remote"));
    }

    // A download whose archive lacks a listed file, or holds other bytes than listed, fails and
    // leaves the folder as it was.
    void archivesMustMatchTheListing_data()
    {
        // The files lie below a top folder, "slug/", in the archive, and that folder is not part
        // of the website's paths.
        QTest::addColumn<QList<ZipEntry>>("archive");
        QTest::newRow("listed file missing") << QList<ZipEntry> {{"slug/a.html", "a remote"}};
        QTest::newRow("other bytes") << QList<ZipEntry> {{"slug/a.html", "a remote"}, {"slug/b.html", "tampered"}};
    }

    // Replaces the archive but not the file list, so the two disagree about b.html while a.html is
    // right in both rows.
    void archivesMustMatchTheListing()
    {
        QFETCH(QList<ZipEntry>, archive);
        const SiteModel site = downloadedSite({{"a.html", "a"}, {"b.html", "b"}});
        m_server->writeRemoteFile(site.pid(), "a.html", "a remote");
        m_server->writeRemoteFile(site.pid(), "b.html", "b remote");
        // Applies to the next archive alone. The service itself still holds and lists the true "b
        // remote".
        m_server->serveNextArchive(site.pid(), makeZip(archive));
        const QString error = errorOf(m_sync->downloadFiles(
            {"a.html", "b.html"}, [](double) {}, site, false));
        // The error has to name the file, or the user could not tell which part of the download
        // was wrong.
        QVERIFY2(error.contains("b.html"), qPrintable(error));
        // a.html arrived correctly and is still not replaced: the whole archive has to match
        // before the first file is moved, so a bad one does not leave a half-updated website.
        QCOMPARE(readLocal(site, "a.html"), QByteArray("a"));
        QCOMPARE(readLocal(site, "b.html"), QByteArray("b"));
        // Folders and hidden entries are included, so a staging folder left inside the website
        // would fail the check.
        QCOMPARE(QDir(folderOf(site)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList({"a.html", "b.html"}));
        QCOMPARE(sortedKinds(detect(site)),
            QStringList({"a.html FileChangeType.remoteModified", "b.html FileChangeType.remoteModified"}));
    }

    // The sync-back is a courtesy of the upload: its failure, or a missing root folder, is logged
    // or skipped and the upload still counts. A download cannot go without the root folder.
    void syncBackNeverFailsTheUpload()
    {
        // First the sync-back meets an error from the service, then it has no root folder to work
        // with. The upload has to succeed both times, and the last step shows that a download is
        // stricter.
        const SiteModel site = downloadedSite({{"a.html", "a"}, {"b.html", "b"}});
        writeLocal(site, "a.html", "a2");
        // An upload calls download-files for its sync-back alone, so this fault leaves the upload
        // itself untouched.
        m_server->failNext("POST", "/v1/sites/download-files/*", 500);
        // Only a file the service keeps otherwise is fetched back.
        const auto serviceRewritesA = [&](double fraction) {
            if (fraction == 0.95)
                m_server->writeRemoteFile(site.pid(), "a.html", "a2 as the service keeps it");
        };
        // settle would raise if the upload failed, so running to the end is already part of the
        // check.
        QStringList lines
            = consoleLinesOf([&] { settle(m_sync->uploadFiles({"a.html"}, serviceRewritesA, site, true)); });
        // The error text is not known here, so just the start of the line is compared. One
        // character is cut from the end of the line without details, so that it also matches the
        // start of a line that has some.
        const QString prefix = logLine("FileSyncService.syncDownloadFiles: sync download failed", {}).chopped(1);
        QVERIFY2(
            std::any_of(lines.cbegin(), lines.cend(), [&](const QString &line) { return line.startsWith(prefix); }),
            qPrintable(lines.join('\n')));
        // The local file keeps the sent bytes. The service's other version is not lost either: it
        // shows as remoteModified and can be pulled later.
        QCOMPARE(readLocal(site, "a.html"), QByteArray("a2"));
        QCOMPARE(kinds(detect(site)), QStringList({"a.html FileChangeType.remoteModified"}));
        settle(m_sync->downloadFiles(
            {"a.html"}, [](double) {}, site, true));

        // cleanup stores the root folder again, so later tests do not notice its removal.
        settle(m_preferences->remove(SharedPreferencesConstants::localFolderPath));
        writeLocal(site, "a.html", "a3");
        settle(m_sync->uploadFiles(
            {"a.html"}, [](double) {}, site, true));
        QVERIFY(detect(site).isEmpty());
        m_server->writeRemoteFile(site.pid(), "b.html", "b2");
        QCOMPARE(errorOf(m_sync->downloadFiles(
                     {"b.html"}, [](double) {}, site, true)),
            QStringLiteral("Exception: Local folder path not set"));
        QCOMPARE(readLocal(site, "b.html"), QByteArray("b"));
    }

    // Every version a pull, a "keep remote" or a "discard local" gives up can be put back: its
    // trash entry names the file's own place (where the trash cannot be used, replaced/ keeps a
    // copy listed with its site, path, time and why). Put back, it is a local change again, and
    // the app's start leaves it alone.
    void setAsideVersionsCanBePutBack_data()
    {
        QTest::addColumn<bool>("trashUsable");
        QTest::newRow("trash") << true;
        QTest::newRow("replaced/") << false;
    }

    // Gives up four local versions in three ways: two by pulls, one by undoing an edit and one by
    // undoing a new file. It then puts each back from where it was kept and expects the same four
    // local changes, before and after a recovery run.
    void setAsideVersionsCanBePutBack()
    {
        QFETCH(bool, trashUsable);
        // A store of its own for this test, so its index holds the entries of this run alone and
        // can be counted.
        const QTemporaryDir data;
        FileSyncService sync(
            m_database.get(), m_files.get(), m_sites.get(), m_preferences.get(), ReplacedFiles(data.path()));
        const SiteModel site = downloadedSite({{"pulled.html", "p"}, {"kept.html", "k"}, {"discarded.html", "d"}});
        const QString folder = folderOf(site);
        writeLocal(site, "pulled.html", "mine, pulled over");
        writeLocal(site, "kept.html", "mine, kept remote");
        writeLocal(site, "discarded.html", "mine, discarded");
        writeLocal(site, "sub/new.html", "mine, new and discarded");
        m_server->writeRemoteFile(site.pid(), "pulled.html", "p2");
        m_server->writeRemoteFile(site.pid(), "kept.html", "k2");

        // Optional, so that the usable row goes without it and the other row can end it before the
        // checks. From emplace to reset no trash folder can be made.
        std::optional<UnusableTrash> unusable;
        if (!trashUsable)
            unusable.emplace();
        // One list is handed to all three calls, and each adds what it set aside. Its order is
        // therefore the order of the calls, which the checks below rely on.
        const FileSyncService::Places places = std::make_shared<QList<SetAsideCopy>>();
        settle(sync.downloadFiles(
            {"pulled.html"}, [](double) {}, site, true, places));
        settle(sync.downloadFiles(
            {"kept.html"}, [](double) {}, site, true, places));
        settle(sync.undoLocalChanges(
            {"discarded.html", "sub/new.html"}, [](QString) {}, [](double) {}, site, places));
        unusable.reset();

        QStringList paths;
        for (const SetAsideCopy &copy : std::as_const(*places))
            paths << copy.path;
        QCOMPARE(paths, QStringList({"pulled.html", "kept.html", "discarded.html", "sub/new.html"}));
        QVERIFY(detect(site).isEmpty());
        // The index has one JSON object per line. Splitting at line breaks leaves an empty piece
        // after the last one, which is skipped; a file that is not there gives an empty list.
        const QList<QJsonObject> index = [&] {
            QList<QJsonObject> lines;
            QFile file(data.filePath("replaced/index.jsonl"));
            for (const QByteArray &line :
                file.open(QIODevice::ReadOnly) ? file.readAll().split('\n') : QByteArrayList())
                if (!line.isEmpty())
                    lines << QJsonDocument::fromJson(line).object();
            return lines;
        }();
        // The store is a fallback, so it stays empty while the trash works and otherwise has one
        // line for each of the four versions, in the order of places.
        QCOMPARE(index.size(), trashUsable ? 0 : 4);
        for (int i = 0; i < places->size(); ++i) {
            const SetAsideCopy &copy = places->at(i);
            QVERIFY2(!copy.place.startsWith(folder), qPrintable(copy.place));
            QCOMPARE(copy.why, QStringLiteral("not in step with the service"));
            if (trashUsable) {
                // The entry names the place inside the website and not the staging folder the file
                // may have passed through; otherwise "restore" would bring it back to the wrong
                // place.
                QCOMPARE(HomeTrash::originalPathOf(infoOf(copy.place)), std::optional(folder + "/" + copy.path));
                QVERIFY(readFile(infoOf(copy.place)).contains("\nDeletionDate="));
                putBackFromTrash(copy.place);
            } else {
                QCOMPARE(index[i].value("site").toString(), site.pid());
                QCOMPARE(index[i].value("path").toString(), copy.path);
                QCOMPARE(index[i].value("kept").toString(), copy.place);
                QCOMPARE(index[i].value("why").toString(), copy.why);
                QVERIFY(QDateTime::fromString(index[i].value("time").toString(), Qt::ISODate).isValid());
                writeLocal(site, copy.path, readFile(copy.place));
            }
        }
        QCOMPARE(readLocal(site, "sub/new.html"), QByteArray("mine, new and discarded"));

        // sub/new.html is localNew because the service never had it. The other three have a
        // snapshot row with the service's version and so count as edits.
        const QStringList expected {"discarded.html FileChangeType.localModified",
            "kept.html FileChangeType.localModified", "pulled.html FileChangeType.localModified",
            "sub/new.html FileChangeType.localNew"};
        QCOMPARE(sortedKinds(detect(site)), expected);
        // Recovery looks through the website folders for leftovers of stopped transfers. Files
        // that were put back are ordinary files by now and have to be left as they are.
        settle(StoppedTransferRecovery::recover(m_database.get(), m_preferences.get(), true));
        QCOMPARE(readLocal(site, "pulled.html"), QByteArray("mine, pulled over"));
        QCOMPARE(sortedKinds(detect(site)), expected);
    }

    // A save into the file between its hash and the rename (an editor writing in place) is set
    // aside and reported; one that lands as a new file stops the change with the folder as it was.
    void savesDuringAReplace_data()
    {
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("written in place") << true;
        QTest::newRow("saved as a new file") << false;
    }

    // Downloads two files and saves into p.html through the hook, just before it is moved. The two
    // ways of saving look alike to a user but need different handling, since one keeps the file on
    // disk and the other puts a new one under the same name.
    void savesDuringAReplace()
    {
        QFETCH(bool, inPlace);
        const SiteModel site = downloadedSite({{"p.html", "p"}, {"q.html", "q"}});
        m_server->writeRemoteFile(site.pid(), "p.html", "p remote");
        m_server->writeRemoteFile(site.pid(), "q.html", "q remote");
        const QString file = folderOf(site) + "/p.html";
        // The hook is a static member and so reaches every folder change in the process. It gets
        // the local path of the file about to move, and returns at once for q.html.
        SiteFolderChange::beforeEachMove = [&](const QString &localPath) {
            if (localPath != "p.html")
                return;
            if (inPlace) {
                QFile out(file);
                if (out.open(QIODevice::ReadWrite | QIODevice::Truncate))
                    out.write("saved in place");
            } else {
                // Saves as many editors do: write a second file, then give it the old name.
                // QFile::rename does not overwrite, so the old file is removed first.
                writeFile(file + ".tmp", "saved as a new file");
                QFile::remove(file);
                QFile::rename(file + ".tmp", file);
            }
        };
        const FileSyncService::Places places = std::make_shared<QList<SetAsideCopy>>();
        const QString error = errorOf(m_sync->downloadFiles(
            {"p.html", "q.html"}, [](double) {}, site, true, places));
        // Taken away before the checks: a failing one leaves the function, and the hook refers to
        // locals that are then gone.
        SiteFolderChange::beforeEachMove = nullptr;

        if (inPlace) {
            QCOMPARE(error, QString());
            QCOMPARE(readLocal(site, "p.html"), QByteArray("p remote"));
            QCOMPARE(places->size(), 1);
            QCOMPARE(places->first().path, QStringLiteral("p.html"));
            QCOMPARE(places->first().why, QStringLiteral("saved during the replace"));
            QCOMPARE(readFile(places->first().place), QByteArray("saved in place"));
            QVERIFY(detect(site).isEmpty());
        } else {
            // Here the name leads to a file that the change has never looked at, so it stops.
            // q.html still has its old bytes as well: the change is applied as a whole or not at
            // all.
            QCOMPARE(error, QStringLiteral("Exception: Changed while being replaced: p.html"));
            QCOMPARE(readLocal(site, "p.html"), QByteArray("saved as a new file"));
            QCOMPARE(readLocal(site, "q.html"), QByteArray("q"));
        }
    }

    // Bytes the service did not have at the last sync are set aside before a pull replaces or
    // deletes them, whatever the detection made of them: "discard remote" on a file merged by
    // hand records it with the merge as local hash and the service's version as remote hash.
    void unsyncedBytesAreSetAsideBeforeAPull_data()
    {
        QTest::addColumn<bool>("deletedOnService");
        QTest::newRow("edited on the service") << false;
        QTest::newRow("deleted on the service") << true;
    }

    // Writes a row whose two hashes differ, so that neither side looks edited although the service
    // never had the merged text. The pull then sees a plain remote change, and the merged text
    // still has to be kept.
    void unsyncedBytesAreSetAsideBeforeAPull()
    {
        QFETCH(bool, deletedOnService);
        // Each row has a text of its own. keptAside searches by content, and a copy left by the
        // first row would otherwise satisfy the second.
        const QByteArray merged = deletedOnService ? "merged by hand, then deleted there" : "merged by hand";
        const SiteModel site = downloadedSite({{"m.html", "base"}});
        writeLocal(site, "m.html", merged);
        m_server->writeRemoteFile(site.pid(), "m.html", "their edit");
        // Takes the place of what the app records for such a merge. The local hash is that of the
        // merged text and the remote hash that of "their edit", so the detection on the next line
        // finds both sides unchanged.
        settle(m_database->updateFileSnapshotsForPaths(
            site.id(), {"m.html"}, {{"m.html", "m.html", md5(merged), md5("their edit")}}));
        QVERIFY(detect(site).isEmpty());

        if (deletedOnService)
            m_server->deleteRemoteFile(site.pid(), "m.html");
        else
            m_server->writeRemoteFile(site.pid(), "m.html", "their next edit");
        // Not a conflict, because the local bytes match the row. The kind of change alone
        // therefore does not tell that there is something to lose.
        QCOMPARE(kinds(detect(site)),
            QStringList {
                deletedOnService ? "m.html FileChangeType.remoteDeleted" : "m.html FileChangeType.remoteModified"});
        settle(m_sync->downloadFiles(
            {"m.html"}, [](double) {}, site, true));
        QCOMPARE(readLocal(site, "m.html"), deletedOnService ? QByteArray("<absent>") : QByteArray("their next edit"));
        // The deciding comparison is with the remote hash of the row: the local bytes differ from
        // it, so the service cannot give them back.
        QVERIFY(keptAside(merged));
    }

    // A site folder, or the root folder above it, replaced by a link (here to a folder like the
    // home folder) is never read, sent or written through; the error names the folder.
    void linkedSiteFoldersAreRefused_data()
    {
        QTest::addColumn<bool>("rootLinked");
        QTest::newRow("site folder") << false;
        QTest::newRow("root folder") << true;
    }

    // Replaces the website folder, or the root above it, with a link to a folder of other files,
    // then tries detection, upload, download and undo. The four have to raise the same error
    // before they read a file or send a request.
    void linkedSiteFoldersAreRefused()
    {
        QFETCH(bool, rootLinked);
        const SiteModel stored = downloadedSite({{"index.html", "i"}});
        const QTemporaryDir elsewhere;
        // With a linked root the website is looked for in its subfolder "site", so the files go
        // one level deeper. With a linked website folder they lie directly in the target.
        writeFile(elsewhere.filePath((rootLinked ? "site/" : "") + QStringLiteral(".ssh/id")), "secret");
        writeFile(elsewhere.filePath((rootLinked ? "site/" : "") + QStringLiteral("index.html")), "not the site");
        QString linked;
        SiteModel site = stored;
        // Leaves the stored website alone and works on a copy whose path runs through the link.
        // The root folder preference points there too, until cleanup puts it back.
        if (rootLinked) {
            linked = m_root.filePath("linked-root");
            QVERIFY(QFile::link(elsewhere.path(), linked));
            QVERIFY(settle(m_preferences->saveData(SharedPreferencesConstants::localFolderPath, linked)));
            site = stored.copyWith({.localPath = linked + "/site"});
        } else {
            linked = folderOf(stored);
            // The folder has to go first, because a link cannot be made under a name that is
            // taken.
            QVERIFY(QDir(linked).removeRecursively());
            QVERIFY(QFile::link(elsewhere.path(), linked));
        }
        // Names the link itself, which in the second row is the root and not the website folder,
        // so the user learns which folder to look at.
        const QString error = "Exception: The folder is a symbolic link, not synced: " + linked;
        QCOMPARE(errorOf(m_sync->detectChangesChecked(site)), error);
        // The count starts here, after the setup. Not even the file list may be asked for, which
        // is why the check below wants no requests at all.
        m_server->clearRecords();
        QCOMPARE(errorOf(m_sync->uploadFiles(
                     {".ssh/id", "index.html"}, [](double) {}, site, false)),
            error);
        QCOMPARE(errorOf(m_sync->downloadFiles(
                     {"index.html"}, [](double) {}, site, false)),
            error);
        QCOMPARE(errorOf(m_sync->undoLocalChanges(
                     {".ssh/id"}, [](QString) {}, [](double) {}, site)),
            error);
        QVERIFY2(m_server->requests().isEmpty(), "nothing reaches the service");
        QCOMPARE(readFile(elsewhere.filePath((rootLinked ? "site/" : "") + QStringLiteral(".ssh/id"))), "secret");
        QCOMPARE(
            readFile(elsewhere.filePath((rootLinked ? "site/" : "") + QStringLiteral("index.html"))), "not the site");
        // Asked after the request check, as this is a request itself. The file behind the link
        // must not have been taken for a deletion of the website's index.html.
        QCOMPARE(m_server->get("/v1/sites/files/" + site.pid(), m_token).body.contains("index.html"), true);
    }

    // A link inside the website that leads out of it keeps today's rule (it is not followed), and
    // the transfer names the path it left instead of passing over it in silence.
    void linksLeadingOutAreNamed()
    {
        // Unlike a linked website folder, a link further down does not stop the transfer: a.html
        // goes through and the path behind the link is left out and reported.
        const SiteModel site = downloadedSite({{"a.html", "a"}, {"docs/x.html", "x"}});
        const QTemporaryDir outside;
        writeFile(outside.filePath("x.html"), "outside");
        writeFile(outside.filePath("secret.txt"), "secret");
        // The docs folder was downloaded as a real one, so docs/x.html has a snapshot row. The
        // link then takes its place and leads to another x.html.
        QVERIFY(QDir(folderOf(site) + "/docs").removeRecursively());
        QVERIFY(QFile::link(outside.path(), folderOf(site) + "/docs"));
        writeLocal(site, "a.html", "a2");

        // One list for the upload and the download, so it ends with one entry from each, in that
        // order.
        const FileSyncService::Skipped skipped = std::make_shared<QList<LeftPath>>();
        settle(m_sync->uploadFiles(
            {"a.html", "docs/secret.txt"}, [](double) {}, site, true, {}, skipped));
        m_server->writeRemoteFile(site.pid(), "docs/x.html", "x2");
        settle(m_sync->downloadFiles(
            {"docs/x.html"}, [](double) {}, site, true, {}, skipped));
        const QList<LeftPath> expected {
            {"docs/secret.txt", "leads out of the site folder"}, {"docs/x.html", "leads out of the site folder"}};
        QCOMPARE(*skipped, expected);
        QCOMPARE(readFile(outside.filePath("x.html")), QByteArray("outside"));
        QVERIFY(!m_server->get("/v1/sites/files/" + site.pid(), m_token).body.contains("secret"));
    }

    // On a volume that ignores letter case, the service's "About.html" renamed to "about.html"
    // is one file: the change writes "about.html" and must not delete it as "About.html". Here
    // the second name is made a hard link to the written file just before the deletion.
    void sameFileUnderAnotherNameIsNotDeleted()
    {
        // Drives SiteFolderChange directly, without server or database: a replacement and a
        // deletion are registered, and apply carries out both.
        const QTemporaryDir site;
        writeFile(site.filePath("About.html"), "old");
        const ReplacedFiles replaced(m_root.filePath("data"));
        SiteFolderChange change(site.path(), replaced, "pid");
        writeFile(change.incomingFolder() + "/about.html", "new");
        // No last sync is given, as about.html has no earlier version under that name. The hash is
        // that of the new bytes placed in the incoming folder.
        change.replace("about.html", change.incomingFolder() + "/about.html", md5("new"), std::nullopt);
        change.remove("About.html", SiteFolderChange::LastSync {md5("old"), md5("old")});
        // Before the deletion moves About.html, the name is made to lead to the file just written.
        // This needs about.html to be in place already, so replacements come before deletions; in
        // the other order the link could not be made.
        SiteFolderChange::beforeEachMove = [&](const QString &localPath) {
            if (localPath != "About.html")
                return;
            QFile::remove(site.filePath("About.html"));
            QVERIFY(::link(QFile::encodeName(site.filePath("about.html")).constData(),
                        QFile::encodeName(site.filePath("About.html")).constData())
                == 0);
        };
        SiteFolderChange::Outcome outcome;
        // apply reports trouble by raising. Catching it here turns the text into the test's
        // failure message.
        try {
            outcome = change.apply();
        } catch (const std::exception &error) {
            QFAIL(qPrintable(errorText(error)));
        }
        SiteFolderChange::beforeEachMove = nullptr;
        QCOMPARE(outcome.written, QStringList {"about.html"});
        QCOMPARE(outcome.removed, QStringList());
        // The deletion is reported as skipped with its reason, not as done. Had it gone ahead on a
        // volume without letter case, the new file would have been removed under its old name.
        QCOMPARE(outcome.skipped, (QList<LeftPath> {{"About.html", "the same file as one written"}}));
        QCOMPARE(readFile(site.filePath("about.html")), QByteArray("new"));
        QCOMPARE(readFile(site.filePath("About.html")), QByteArray("new"));
    }

    // A staging folder left by a process that was stopped: the version that was on its way to the
    // trash, and a kept original saved into after it was hashed, reach the trash with their own
    // places; then the folder goes. A running process's folder stays as it is.
    void stoppedTransfersAreTakenIn()
    {
        // Builds two staging folders by hand, one with the id of an ended process and one with
        // that of a running process. Recovery has to empty and remove the first and leave the
        // second alone.
        const SiteModel site = downloadedSite({{"p.html", "p"}, {"css/a.css", "a"}});
        const QString folder = folderOf(site);
        QProcess ended;
        ended.start("true");
        QVERIFY(ended.waitForStarted());
        // Read while the process object still knows it: QProcess gives 0 once the process has
        // finished.
        const qint64 endedPid = ended.processId();
        QVERIFY(ended.waitForFinished());
        QProcess running;
        running.start("sleep", {"60"});
        QVERIFY(running.waitForStarted());

        const QString stopped = stagingOf(folder, endedPid);
        // Files in aside/ lie under their website path, so that path alone says where they belong.
        writeFile(stopped + "/aside/css/a.css", "on its way to the trash");
        writeFile(stopped + "/old/1", "saved after the hash");
        writeFile(stopped + "/old/2", "q as hashed");
        writeFile(stopped + "/in/p.html", "incoming");
        // Each line has the number of a file in old/, the hash taken of it and its website path.
        // old/1 no longer matches its hash, so it was saved into later and has to be kept. old/2
        // still matches and is dropped with the folder, as is the file in in/.
        writeFile(stopped + "/kept.list",
            "1 " + md5("p as hashed").toLatin1() + " p.html\n2 " + md5("q as hashed").toLatin1() + " q.html\n");
        const QString live = stagingOf(folder, running.processId());
        writeFile(live + "/aside/css/a.css", "a running transfer's");

        settle(StoppedTransferRecovery::recover(m_database.get(), m_preferences.get(), false));
        // Ended after the recovery and not before, since the live folder is spared because its
        // process still runs.
        running.kill();
        running.waitForFinished();

        QVERIFY(!QFileInfo::exists(stopped));
        QCOMPARE(readFile(live + "/aside/css/a.css"), QByteArray("a running transfer's"));
        // Removed by hand, so that the last detection sees the website without a staging folder in
        // it.
        QDir(live).removeRecursively();
        QMap<QString, QByteArray> trashed; // original place -> bytes
        QDirIterator it(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash/files",
            QDir::Files | QDir::Hidden);
        while (it.hasNext()) {
            const QString file = it.next();
            const std::optional<QString> place = HomeTrash::originalPathOf(infoOf(file));
            // The trash also holds files from other tests, so entries of this website alone are
            // taken. The slash at the end keeps "site1" from matching "site12".
            if (place && place->startsWith(folder + "/"))
                trashed.insert(place->mid(folder.size() + 1), readFile(file));
        }
        // Two of the four files reach the trash. "q as hashed" and "incoming" are absent because
        // neither is a version the user could lose.
        const QMap<QString, QByteArray> expected {
            {"css/a.css", "on its way to the trash"}, {"p.html", "saved after the hash"}};
        QCOMPARE(trashed, expected);
        // The website's own file stays as it was: recovery puts old versions into the trash and
        // does not write them back over the present ones.
        QCOMPARE(readLocal(site, "p.html"), QByteArray("p"));
        QVERIFY(detect(site).isEmpty());
    }
};

Q_DECLARE_METATYPE(std::optional<QByteArray>)
Q_DECLARE_METATYPE(QList<ZipEntry>)

VANTLE_TEST_MAIN(SyncTest)
#include "sync.test.moc"
