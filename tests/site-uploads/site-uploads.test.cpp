/*
 * Exercises website uploads end to end: an uploader works against a development service, and the
 * tests compare what the service lists, the snapshot rows in the database, the activity log, the
 * toasts and the reported events. One world (service, database, preferences, root folder) is built
 * before the first test and shared by the rest, so tests use website names of their own and read
 * the log from a remembered position. Reports records the uploader's callbacks and lets a test act
 * in the middle of an upload, at a chosen progress value. The download screen's controller is
 * driven the same way through its signals. Settings changed for one test, such as the readiness
 * clock, the plan or the root folder, have to be put back by that test.
 */
#include "core/database/database.service.h"
#include "core/feedback/confirm-popup.model.h"
#include "core/files/files.service.h"
#include "core/files/private-temporary-folder.h"
#include "core/models/local-file-entry.model.h"
#include "core/screens/download/download.controller.h"
#include "core/shared-preferences/shared-preferences.service.h"
#include "core/sites-manager/site-uploader.service.h"
#include "core/sites/sites.service.h"
#include "core/sync/file-sync.service.h"
#include "core/sync/snapshot-rows.h"
#include "file-contents.h"
#include "settle.h"
#include "sites-world.h"
#include "test-environment.h"
#include "zip-fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <qcoro/qcorotimer.h>
#include <sys/stat.h>

namespace {

// Gives the hash as lowercase hex, the form in which the tests expect it in both the local and the
// remote column of a snapshot row.
QString md5(const QByteArray &content)
{
    return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
}

// Where the archive of a website's upload is while it goes up, and how it is protected:
// "<path> <mode> <folder's mode> <parent folder's mode>" for each one found in the system's
// temporary folder (where it once was) or anywhere in the app's cache.
QStringList uploadArchives(const SiteModel &site)
{
    // Only the permission bits are kept (mask 07777) and written in octal, so a file readable and
    // writable by its owner alone gives "600". A path that cannot be examined gives "-", which
    // matches no expected mode and so shows up in a comparison.
    const auto modeOf = [](const QString &path) {
        struct stat st { };
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? QString::number(st.st_mode & 07777, 8)
                                                                     : QStringLiteral("-");
    };
    QStringList found;
    // The temporary folder is searched at its top level only, the cache with its subfolders,
    // because an archive there lies in a folder of its own. The name pattern starts with the slug,
    // so archives of other websites are left out.
    for (const bool inCache : {false, true}) {
        QDirIterator it(inCache ? QStandardPaths::writableLocation(QStandardPaths::CacheLocation) : QDir::tempPath(),
            {site.slug() + "_*.zip"}, QDir::Files | QDir::Hidden,
            inCache ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
        while (it.hasNext()) {
            const QFileInfo archive(it.next());
            // Three modes are taken per archive: of the file, of the folder holding it and of that
            // folder's parent. A private file in a folder open to others would otherwise go
            // unnoticed.
            found << QStringLiteral("%1 %2 %3 %4")
                         .arg(archive.filePath(), modeOf(archive.filePath()), modeOf(archive.path()),
                             modeOf(QFileInfo(archive.path()).path()));
        }
    }
    return found;
}

// What a workflow told the sites manager, in order: "progress 7 0.2", "complete 7", "error 7",
// "selected -1 Preparing upload...", "selected none", "limit".
struct Reports {
    QStringList events;
    // Runs inside the progress callback, so the upload stands still at that step until the hook
    // returns. Tests use this to change files or the service's answers at an exact point. The
    // default does nothing, which spares the callback a check for an empty function.
    std::function<void(qint64, double)> onProgressHook = [](qint64, double) {};

    // The returned callbacks point back to this object, so a Reports has to outlive the uploader
    // using it and must not be moved meanwhile. The tests declare it before the uploader, which
    // makes it the later one to be destroyed.
    SiteOperationCallbacks callbacks(std::function<void()> onLimit = [] {})
    {
        return {.onProgress =
                    [this](qint64 id, double value) {
                        // The event is stored before the hook runs, so anything the hook causes
                        // comes after it in the list. Numbers are written in their shortest form:
                        // 1.0 becomes "1" and 0.20 becomes "0.2".
                        events << QStringLiteral("progress %1 %2").arg(id).arg(value);
                        onProgressHook(id, value);
                    },
            .onComplete = [this](qint64 id) { events << QStringLiteral("complete %1").arg(id); },
            .onError = [this](qint64 id) { events << QStringLiteral("error %1").arg(id); },
            .onSelectedSite =
                [this](std::optional<SiteModel> site) {
                    events << (site ? QStringLiteral("selected %1 %2").arg(site->id()).arg(site->url())
                                    : QStringLiteral("selected none"));
                },
            .onLimitReached =
                [this, onLimit] {
                    // Recorded first, then handed on, so the event is there even if the test's own
                    // reaction fails.
                    events << QStringLiteral("limit");
                    onLimit();
                }};
    }

    // Picks the values reported for one website, in the order they came: "progress 7 0.2" gives
    // "0.2" for id 7, and other kinds of events are passed over.
    QStringList progressOf(qint64 id) const
    {
        QStringList values;
        // The space at the end keeps ids apart: without it, id 7 would also match the events of id
        // 70.
        const QString prefix = QStringLiteral("progress %1 ").arg(id);
        for (const QString &event : events)
            if (event.startsWith(prefix))
                values << event.mid(prefix.size());
        return values;
    }
};

// The hash is made from the path with "h:" in front. Together with the "r:" of remoteFile, a
// resulting row shows from which side its hash was taken, and from which file.
LocalFileEntry localFile(const QString &path)
{
    return {.name = path.section('/', -1), .path = path, .hash = "h:" + path};
}

// A folder entry carries no hash; a file's is its path with "r:" in front.
RemoteFileEntry remoteFile(const QString &path, bool isDir = false)
{
    return {.path = path, .hash = isDir ? QString() : "r:" + path, .isDir = isDir};
}

} // namespace

// The test functions share the members below, and Qt Test runs them one after another on the same
// object. Declaring the class in a .cpp file with Q_OBJECT is why the generated .moc file is
// included at the very end; without it the program does not link.
class SiteUploadsTest : public QObject {
    Q_OBJECT

private:
    // Created in initTestCase and released in cleanupTestCase, so world() and server() may be used
    // only between the two.
    std::unique_ptr<SitesWorld> m_world;
    // Holds the archives the tests make and, in a subfolder, the system temporary folder of this
    // run. The world is released in cleanupTestCase while this folder still exists.
    QTemporaryDir m_archives;
    // Counted up before use, so the names run site1, site2 and so on. They are not used twice in a
    // run, which keeps the shared service and database free of clashes.
    int m_siteCount = 0;

    SitesWorld &world() { return *m_world; }
    DevServer &server() { return m_world->server(); }

    // A website on the service, downloaded into the root folder with its snapshots.
    SiteModel downloadedSite(const QMap<QString, QByteArray> &files)
    {
        return world().downloadedSite(QStringLiteral("site%1").arg(++m_siteCount), files);
    }

    // Writes a ZIP with the given entries and returns its path. The file name matters, since the
    // new website's slug comes from it: "My Shop.zip" becomes "my-shop". Using a name again
    // overwrites the earlier archive.
    QString archive(const QString &name, const QList<ZipEntry> &entries)
    {
        const QString path = m_archives.filePath(name);
        writeFile(path, makeZip(entries));
        return path;
    }

    // "remote path <- local path : local hash / remote hash", one line per snapshot row.
    QStringList snapshotLines(qint64 siteId)
    {
        // The local path is not part of the snapshot row read below, so it is looked up by remote
        // path. A row without a mapping shows an empty local path instead of being dropped, and so
        // fails a comparison visibly.
        const QHash<QString, QString> localByRemote = settle(world().database->getReversePathMapping(siteId));
        QStringList lines;
        for (const auto &[remotePath, hashes] : settle(world().database->getFileSnapshotsFullInOrder(siteId)))
            lines << QStringLiteral("%1 <- %2 : %3 / %4")
                         .arg(remotePath, localByRemote.value(remotePath), hashes.localHash, hashes.remoteHash);
        // Sorted by remote path, so the expected lists do not depend on the order in which rows
        // were stored.
        lines.sort();
        return lines;
    }

    // Lists files only, in the order in which the service gives them. Nothing is sorted here, so
    // the comparisons with several paths also rely on that order.
    QStringList remotePaths(const QString &pid)
    {
        QStringList paths;
        for (const RemoteFileEntry &entry : settle(world().sites->getRemoteFiles(pid)))
            if (!entry.isDir)
                paths << entry.path;
        return paths;
    }

    // The wait for the service's list runs out at once: each pause moves the clock on 30 s.
    void useHurriedReadinessClock()
    {
        // Static because the two functions handed over are called long after this method has
        // returned. Each call sets it to the present again, so a second use does not start from
        // the time the first one reached.
        static QDateTime clock;
        clock = QDateTime::currentDateTimeUtc();
        world().sites->setReadinessClock({[] { return clock; },
            [](std::chrono::milliseconds) -> QCoro::Task<void> {
                // The requested length of the pause is ignored. Nothing really waits: time passes
                // for the caller only through this step, so a limit counted in minutes is reached
                // after a few looks.
                clock = clock.addSecs(30);
                co_return;
            }});
    }

    // The wait as the tests run it otherwise: real time, short pauses.
    void useReadinessClock()
    {
        // The clock stays set on the shared service object until it is replaced, and cleanup()
        // does not replace it. A test that used the hurried clock therefore has to call this
        // itself.
        world().sites->setReadinessClock({[] { return QDateTime::currentDateTimeUtc(); },
            [](std::chrono::milliseconds) -> QCoro::Task<void> {
                co_await QCoro::sleepFor(std::chrono::milliseconds(20));
            }});
    }

    // Asks the service itself and not the app's database, so it also finds a website the app
    // failed to store and can be called while an upload is still running. An unknown slug gives an
    // empty string.
    QString pidOfSlug(const QString &slug)
    {
        for (const QJsonValue &site : server().get("/v1/sites", world().token()).jsonArray())
            if (site.toObject().value("slug").toString() == slug)
                return site.toObject().value("pid").toString();
        return {};
    }

    // Counts recorded requests of any method whose path starts with the prefix. The record runs on
    // from test to test, so a test that expects an exact number calls clearRecords() first.
    int requestsTo(const QString &pathPrefix)
    {
        int count = 0;
        for (const QJsonValue &request : server().requests())
            count += request.toObject().value("path").toString().startsWith(pathPrefix) ? 1 : 0;
        return count;
    }

    // Gives the properties of the newest event of that name, or an empty object if there is none,
    // so a missing event fails the comparison of its values and does not crash the test.
    QJsonObject lastEvent(const QString &name)
    {
        const QJsonArray events = world().analyticsEvents(name);
        return events.isEmpty() ? QJsonObject() : events.last().toObject().value("properties").toObject();
    }

    // Builds a new controller for each call, so no drag state, selection or progress carries over
    // from an earlier test. It works on objects owned by the world and has to be destroyed before
    // it, which holding it in a local variable ensures.
    std::unique_ptr<DownloadController> downloadController()
    {
        return std::make_unique<DownloadController>(&world().popup, &world().toast, &world().navigation,
            &world().folder, world().sites.get(), world().files.get(), world().database.get(),
            world().preferences.get(), world().activityLog.get(), world().analytics);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The options make the service rename files (lower case, hyphens for spaces, as in "Notes
        // File.txt" to "notes-file.txt") and unpack an archive a moment after accepting it. Many
        // of the expected paths below rest on the renaming.
        m_world = std::make_unique<SitesWorld>(QStringList {"--normalize-names", "--unpack-delay-ms", "50"});
        // If a check fails here, Qt Test skips the test functions, so none of them runs against a
        // world that did not start.
        QVERIFY2(world().isReady(), qPrintable(world().errorText()));
        // A system temporary folder of this run alone, so what is found there is ours.
        QVERIFY(QDir().mkpath(m_archives.filePath("system-temporary")));
        // On Unix, QDir::tempPath() reads this variable each time. The folder is created first,
        // because the path has to exist once anything is to be written there.
        qputenv("TMPDIR", QFile::encodeName(m_archives.filePath("system-temporary")));
        // Room for every website these tests create.
        server().setPlan({{"sites", 1000}});
        // The app keeps its own view of the plan, so a changed plan on the service has to be
        // fetched before the app acts on it.
        world().refreshProfile();
        // The service unpacks in 50 ms; waiting two seconds between looks only slows the tests.
        useReadinessClock();
    }

    // Runs after each test and each data row, also after a failed one. The activity log, the
    // recorded requests and the analytics events are not cleared here, which is why tests remember
    // a log position, call clearRecords() or read only the last event.
    void cleanup()
    {
        server().clearFaults();
        world().toast.shown.clear();
        world().navigation.calls.clear();
        world().popup.confirmations.clear();
    }

    void cleanupTestCase() { m_world.reset(); }

    // Remote paths are paired with local ones most exactly first; a remote file never serves two.
    void pairing_data()
    {
        QTest::addColumn<QStringList>("local");
        QTest::addColumn<QList<RemoteFileEntry>>("remote");
        QTest::addColumn<bool>("remoteHashFromLocal");
        QTest::addColumn<QStringList>("expected");

        // The remote list is in the opposite order, which shows that rows are matched by path and
        // come out in the order of the local files.
        QTest::newRow("same paths") << QStringList {"index.html", "css/a.css"}
                                    << QList {remoteFile("css/a.css"), remoteFile("index.html")} << false
                                    << QStringList {"index.html -> index.html r:index.html",
                                           "css/a.css -> css/a.css r:css/a.css"};
        QTest::newRow("Logo.PNG meets logo.png")
            << QStringList {"img/Logo.PNG"} << QList {remoteFile("img"), remoteFile("img/logo.png")} << false
            << QStringList {"img/Logo.PNG -> img/logo.png r:img/logo.png"};
        // The name index.html occurs three times on the service, so the name alone decides
        // nothing. The whole path has to match after renaming: "Shop Front/index.html" belongs to
        // "shop-front/index.html".
        QTest::newRow("two index.html in different folders")
            << QStringList {"Blog/index.html", "index.html", "Shop Front/index.html"}
            << QList {remoteFile("blog/index.html"), remoteFile("index.html"), remoteFile("shop-front/index.html")}
            << false
            << QStringList {"Blog/index.html -> blog/index.html r:blog/index.html",
                   "index.html -> index.html r:index.html",
                   "Shop Front/index.html -> shop-front/index.html r:shop-front/index.html"};
        // The folders differ, pics here and images there, but photo.jpg exists just once on the
        // service, so the name is enough.
        QTest::newRow("a base name unique on the service")
            << QStringList {"pics/photo.jpg"} << QList {remoteFile("images/photo.jpg")} << false
            << QStringList {"pics/photo.jpg -> images/photo.jpg r:images/photo.jpg"};
        // Two remote files are called index.html, so choosing either would be a guess. The file
        // keeps its own path and its own hash, as the "h:" shows.
        QTest::newRow("a base name shared on the service keeps its own path")
            << QStringList {"x/index.html"} << QList {remoteFile("a/index.html"), remoteFile("b/index.html")} << false
            << QStringList {"x/index.html -> x/index.html h:x/index.html"};
        // Both spellings fit logo.png equally loosely, so the first in the local order gets it and
        // the second falls back to its own path.
        QTest::newRow("two local spellings, one remote file")
            << QStringList {"Logo.png", "LOGO.png"} << QList {remoteFile("logo.png")} << false
            << QStringList {"Logo.png -> logo.png r:logo.png", "LOGO.png -> LOGO.png h:LOGO.png"};
        // About.html comes first and would fit loosely, yet about.html gets the remote file. Exact
        // matches therefore have to be settled for the whole list before looser ones are tried for
        // any file.
        QTest::newRow("an exact match is not taken by a looser one")
            << QStringList {"About.html", "about.html"} << QList {remoteFile("about.html")} << false
            << QStringList {"About.html -> About.html h:About.html", "about.html -> about.html r:about.html"};
        QTest::newRow("a folder entry is no partner")
            << QStringList {"docs"} << QList {remoteFile("docs", true)} << false << QStringList {"docs -> docs h:docs"};
        // The last column type switches the source of the remote hash only: the path is still the
        // service's logo.png, while the hash is that of the local Logo.PNG.
        QTest::newRow("remote hash from the local file") << QStringList {"Logo.PNG"} << QList {remoteFile("logo.png")}
                                                         << true << QStringList {"Logo.PNG -> logo.png h:Logo.PNG"};
    }

    void pairing()
    {
        QFETCH(QStringList, local);
        QFETCH(QList<RemoteFileEntry>, remote);
        QFETCH(bool, remoteHashFromLocal);
        QFETCH(QStringList, expected);

        QList<LocalFileEntry> localFiles;
        for (const QString &path : local)
            localFiles << localFile(path);
        QStringList rows;
        for (const SnapshotEntry &row : SnapshotRows::byPairing(localFiles, remote, remoteHashFromLocal)) {
            // Holds for paired and unpaired files alike: the local hash belongs to the row's own
            // local file whatever the pairing decided.
            QCOMPARE(row.localHash, "h:" + row.localPath);
            rows << QStringLiteral("%1 -> %2 %3").arg(row.localPath, row.remotePath, row.remoteHash);
        }
        // Compares the order too, so the rows have to follow the local list.
        QCOMPARE(rows, expected);
    }

    // The whole folder replaces the website; each snapshot row pairs a file of the archive with
    // the file the service made of it, and takes the hash of what went up: edits on either side
    // since are changes, not the base.
    void fullUpload()
    {
        SiteModel site = downloadedSite({{"index.html", "v1"}, {"old.css", "a{}"}});
        const QString folder = *site.localPath();
        // One file is changed, one removed and one added, with a name the service will rename. A
        // full upload has to carry over all three.
        writeFile(folder + "/index.html", "local v2");
        QVERIFY(QFile::remove(folder + "/old.css"));
        writeFile(folder + "/Notes File.txt", "notes");

        Reports reports;
        QStringList archives;
        // After the upload, before the app lists the service's files, both copies change.
        reports.onProgressHook = [&](qint64 id, double value) {
            // The archive exists only while the upload runs, so it is looked for at this step. The
            // values are compared exactly: if the uploader reported other steps, the list would
            // stay empty and the check of the modes below would fail.
            if (id == site.id() && value == 0.9)
                archives = uploadArchives(site);
            if (id == site.id() && value == 1.0) {
                // Unpacking has to be over first, or it would overwrite the edit made on the next
                // line and there would be no remote change to find.
                server().waitForUnpacking();
                server().writeRemoteFile(site.pid(), "index.html", "edited on the service");
                writeFile(folder + "/index.html", "edited here meanwhile");
            }
        };
        // The log holds the lines of earlier tests, so this position marks where the entries of
        // this upload begin.
        const qsizetype linesBefore = world().activityLines().size();
        SiteUploader uploader(world().services(), reports.callbacks());
        presented(world().toast, uploader.startUpload(site, false));

        // The uploader is expected to report these seven steps; the hook above depends on 0.9 and
        // 1 being among them.
        QCOMPARE(reports.progressOf(site.id()), QStringList({"0", "0.2", "0.4", "0.6", "0.8", "0.9", "1"}));
        QCOMPARE(reports.events.last(), QStringLiteral("complete %1").arg(site.id()));
        // old.css is gone from the service although nothing deleted it there: the archive replaces
        // the earlier files and does not add to them.
        QCOMPARE(remotePaths(site.pid()), QStringList({"index.html", "notes-file.txt"}));
        // Both columns hold the hash of "local v2", though by now neither copy has that content.
        // Had the rows taken the current hashes, the edits made meanwhile would pass as already
        // synced.
        QCOMPARE(snapshotLines(site.id()),
            QStringList({"index.html <- index.html : " + md5("local v2") + " / " + md5("local v2"),
                "notes-file.txt <- Notes File.txt : " + md5("notes") + " / " + md5("notes")}));
        const std::optional<SiteModel> stored = settle(world().database->getSiteById(site.id()));
        QVERIFY(stored && stored->lastSyncAt());
        // The edits made on both sides during the upload meet as a conflict.
        QCOMPARE(settle(world().fileSync->detectChanges(*stored)).conflictPaths(), QStringList {"index.html"});

        const QStringList lines = world().activityLines().mid(linesBefore);
        QCOMPARE(lines.size(), 1);
        // The fixed part is escaped because the brackets and bars of the entry, and possibly the
        // title or folder, mean something in a pattern. Only the archive's path is left open and
        // captured, since its number is not known beforehand.
        const QRegularExpression expected(
            QRegularExpression::escape(QStringLiteral("[Full site upload] sitePid=%1 | site=%2 | flow=full-upload | "
                                                      "sourcePath=%3 | archivePath=")
                                           .arg(site.pid(), site.title(), folder))
            + "(.+_\\d+\\.zip)$");
        const QRegularExpressionMatch match = expected.match(lines.first());
        QVERIFY2(match.hasMatch(), qPrintable(lines.first()));
        // The archive holds every file of the website (secrets included): while it goes up it is
        // its user's alone, in a folder of the app's that only they can enter.
        QCOMPARE(archives, QStringList {match.captured(1) + " 600 700 700"});
        QVERIFY2(!match.captured(1).startsWith(QDir::tempPath()), qPrintable(match.captured(1)));
        QVERIFY(!QFile::exists(match.captured(1)));
        // The private folder is removed along with the archive, so repeated uploads leave no empty
        // folders in the cache.
        QVERIFY(!QFileInfo::exists(QFileInfo(match.captured(1)).path()));
        QCOMPARE(world().toast.shown, QStringList {"success: Site uploaded successfully!"});
        const QJsonObject event = lastEvent("site_uploaded");
        QCOMPARE(event.value("site_id").toString(), QString::number(site.id()));
        QCOMPARE(event.value("site_pid").toString(), site.pid());
        QCOMPARE(event.value("site_slug").toString(), site.slug());
        QCOMPARE(event.value("upload_type").toString(), "full");
    }

    // The service strips an archive's single common top folder: a website whose files all sit in
    // one folder must still arrive with that folder, on the full upload and on the restore.
    void fullUploadKeepsASingleTopFolder()
    {
        SiteModel site = downloadedSite({{"css/a.css", "a{}"}, {"css/deep/b.css", "b{}"}});
        // What remains is css/deep/b.css, so the files share one top folder. If that were
        // stripped, the file would arrive as deep/b.css and the row below would name the wrong
        // path.
        QVERIFY(QFile::remove(*site.localPath() + "/css/a.css"));
        Reports reports;
        SiteUploader uploader(world().services(), reports.callbacks());
        presented(world().toast, uploader.startUpload(site, false));
        QCOMPARE(world().toast.shown, QStringList {"success: Site uploaded successfully!"});
        QCOMPARE(remotePaths(site.pid()), QStringList {"css/deep/b.css"});
        QCOMPARE(snapshotLines(site.id()),
            QStringList {"css/deep/b.css <- css/deep/b.css : " + md5("b{}") + " / " + md5("b{}")});
    }

    // When the service still does not list every file of the archive after the wait, the upload is
    // not reported as done, and the files it does not list stay local changes.
    void fullUploadTheServiceDoesNotConfirm()
    {
        SiteModel site = downloadedSite({{"index.html", "v1"}});
        // Gives the upload a file that the frozen list cannot contain; with index.html alone, the
        // old list would already look complete.
        writeFile(*site.localPath() + "/new.html", "new");
        // The service keeps answering with the list from before the upload, as if it never unpacked.
        const QJsonObject before = server().get("/v1/sites/files/" + site.pid(), world().token()).json();
        // The count is set high so the prepared answer lasts through all the looks of the wait. If
        // it ran out early, the true list would appear and confirm the upload.
        server().control("POST", "/faults",
            {{"method", "GET"}, {"path", "/v1/sites/files/" + site.pid()}, {"status", 200}, {"body", before},
                {"count", 1000}});
        // Lets the wait reach its limit at once. The faults and the clock are reset directly after
        // the upload, before the first check, since a failing QCOMPARE leaves the test immediately
        // and later tests would go on with the hurried clock.
        useHurriedReadinessClock();
        Reports reports;
        SiteUploader uploader(world().services(), reports.callbacks());
        presented(world().toast, uploader.startUpload(site, false));
        server().clearFaults();
        useReadinessClock();

        QCOMPARE(world().toast.shown, QStringList {"error: (generic)"});
        // The row of index.html keeps the base it had before the upload, and new.html has no row,
        // so it still counts as a local addition.
        QCOMPARE(snapshotLines(site.id()), QStringList {"index.html <- index.html : " + md5("v1") + " / " + md5("v1")});
    }

    // A site folder replaced by a link (here to a folder like the home folder) is never packed and
    // sent: the upload fails before anything reaches the service.
    void fullUploadOfALinkedFolderSendsNothing()
    {
        const SiteModel site = downloadedSite({{"index.html", "v1"}});
        const QTemporaryDir home;
        writeFile(home.filePath(".ssh/id"), "secret");
        // The real folder has to go first, because a link cannot be created under a name that is
        // taken.
        QVERIFY(QDir(*site.localPath()).removeRecursively());
        QVERIFY(QFile::link(home.path(), *site.localPath()));
        server().clearRecords();
        Reports reports;
        SiteUploader uploader(world().services(), reports.callbacks());
        const OperationOutcome outcome = presented(world().toast, uploader.startUpload(site, false));
        // The precise reason is in the outcome and names the folder, while the user sees only the
        // generic toast checked below.
        QVERIFY2(outcome.error.contains("The folder is a symbolic link, not synced: " + *site.localPath()),
            qPrintable(outcome.error));
        QCOMPARE(world().toast.shown, QStringList {"error: (generic)"});
        QCOMPARE(requestsTo("/v1/sites/zip"), 0);
        // The website on the service is as it was: a refused folder must not end in an empty or
        // partly replaced website.
        QCOMPARE(remotePaths(site.pid()), QStringList {"index.html"});
    }

    // With local changes only the changed files travel, in one request.
    void partialUpload()
    {
        SiteModel site = downloadedSite({{"index.html", "v1"}, {"css/site.css", "a{}"}, {"about.html", "about"}});
        const QString folder = *site.localPath();
        // The new content is as long as the old, three bytes, so comparing sizes would not reveal
        // the change.
        writeFile(folder + "/css/site.css", "b{}");
        writeFile(folder + "/new.html", "new");
        server().clearRecords();
        const qsizetype linesBefore = world().activityLines().size();

        Reports reports;
        SiteUploader uploader(world().services(), reports.callbacks());
        // With true only the changes go up. Of the four files, css/site.css is changed and
        // new.html is new, which gives the count of 2 expected in the log and in the event.
        presented(world().toast, uploader.startUpload(site, true));

        // No request to the archive address means the whole website was not sent in place of the
        // two files.
        QCOMPARE(requestsTo("/v1/sites/zip"), 0);
        QCOMPARE(requestsTo("/v1/sites/upload-files/"), 1);
        QCOMPARE(reports.progressOf(site.id()).first(), "0");
        QCOMPARE(reports.events.last(), QStringLiteral("complete %1").arg(site.id()));
        QCOMPARE(remotePaths(site.pid()), QStringList({"about.html", "css/site.css", "index.html", "new.html"}));
        QCOMPARE(world().activityLines().mid(linesBefore),
            QStringList {QStringLiteral("[Upload changes] sitePid=%1 | site=%2 | filesCount=2 | paths=[css/site.css, "
                                        "new.html] | scope=all-files | flow=partial-upload")
                             .arg(site.pid(), site.title())});
        QCOMPARE(world().toast.shown, QStringList {"success: Changes uploaded successfully!"});
        const QJsonObject event = lastEvent("site_uploaded");
        QCOMPARE(event.value("site_pid").toString(), site.pid());
        QCOMPARE(event.value("upload_type").toString(), "partial");
        QCOMPARE(event.value("files_count").toInt(), 2);
    }

    // Every failure ends in the progress removed, a "… failed" entry with the error, the generic toast.
    void failures_data()
    {
        QTest::addColumn<QString>("kind");
        // Start and end are given apart because the text between them, the archive's name or the
        // wording of the error, is not fixed. %1 is the website's pid, %2 its title and %3 the
        // parent of the private folders, which only the first row uses.
        QTest::addColumn<QString>("expectedStart");
        QTest::addColumn<QString>("expectedEnd");

        QTest::newRow("service refuses the archive")
            << "zip 500"
            << "[Full site upload failed] sitePid=%1 | site=%2 | flow=full-upload | archivePath=%3/"
            << "| error=Exception: Failed to upload archive: 500 oops";
        QTest::newRow("site not stored") << "not stored"
                                         << "[Full site upload failed] sitePid=%1 | site=%2 | flow=full-upload | error="
                                         << "Exception: Site local path not found in database";
        QTest::newRow("selected files refused")
            << "files 500"
            << "[Resolve conflicts upload failed] sitePid=%1 | site=%2 | filesCount=1 | error="
            << "| flow=conflict-resolution";
    }

    void failures()
    {
        QFETCH(QString, kind);
        QFETCH(QString, expectedStart);
        QFETCH(QString, expectedEnd);

        SiteModel site = downloadedSite({{"index.html", "v1"}});
        writeFile(*site.localPath() + "/index.html", "v2");
        Reports reports;
        SiteUploader uploader(world().services(), reports.callbacks());
        const qsizetype linesBefore = world().activityLines().size();
        if (kind == "zip 500") {
            // Prepared after the website has been downloaded, so the failure meets the upload and
            // not the preparation.
            server().failNext("POST", "/v1/sites/zip", 500, "oops");
            presented(world().toast, uploader.startUpload(site, false));
        } else if (kind == "not stored") {
            // The object passed on still knows its local folder, yet the upload fails: the path is
            // looked up in the database and not taken from the caller's copy.
            settle(world().database->deleteSite(site.id()));
            presented(world().toast, uploader.startUpload(site, false));
        } else {
            // The star stands for the last part of the address, which is the website's pid in
            // these requests.
            server().failNext("POST", "/v1/sites/upload-files/*", 500, "oops");
            LogDetails details {{"flow", "conflict-resolution"}};
            presented(world().toast,
                uploader.uploadSelectedFiles({"index.html"}, "Resolve conflicts upload", details, site,
                    "Conflicts resolved successfully.", true));
        }

        // The error has to be the last event and no completion may come before it, or the sites
        // manager would show a finished upload and a failed one together.
        QCOMPARE(reports.events.last(), QStringLiteral("error %1").arg(site.id()));
        QVERIFY(!reports.events.contains(QStringLiteral("complete %1").arg(site.id())));
        const QStringList lines = world().activityLines().mid(linesBefore);
        // One failure makes one entry; a second line would mean it was logged at two levels.
        QCOMPARE(lines.size(), 1);
        const QString start = expectedStart.arg(site.pid(), site.title(), PrivateTemporaryFolder::defaultParent());
        QVERIFY2(lines.first().startsWith(start) && lines.first().endsWith(expectedEnd), qPrintable(lines.first()));
        QCOMPARE(world().toast.shown, QStringList {"error: (generic)"});
        // The archive is removed on the way out of a failed upload as well, both from the
        // temporary folder and from the cache.
        QCOMPARE(uploadArchives(site), QStringList());
    }

    // Nothing to upload: the progress goes, the generic toast shows, nothing is sent or logged.
    void selectedFilesWithoutFiles()
    {
        SiteModel site = downloadedSite({{"index.html", "v1"}});
        Reports reports;
        SiteUploader uploader(world().services(), reports.callbacks());
        server().clearRecords();
        const qsizetype linesBefore = world().activityLines().size();

        // The empty list stands in first place. The remaining arguments are those of a normal
        // upload, so the emptiness alone causes the failure.
        presented(world().toast,
            uploader.uploadSelectedFiles(
                {}, "Upload changes", {{"flow", "partial-upload"}}, site, "Changes uploaded successfully!", true));

        // The progress is first set to 0 and then ended by the error, so no bar is left standing
        // at zero.
        QCOMPARE(reports.events,
            QStringList({QStringLiteral("progress %1 0").arg(site.id()), QStringLiteral("error %1").arg(site.id())}));
        QCOMPARE(world().toast.shown, QStringList {"error: (generic)"});
        QCOMPARE(world().activityLines().size(), linesBefore);
        QCOMPARE(requestsTo("/v1/"), 0);

        // A site without a local folder starts nothing at all.
        const SiteModel remoteOnly = world().remoteSite("remote-only", {{"index.html", "x"}});
        Reports untouched;
        SiteUploader idle(world().services(), untouched.callbacks());
        presented(world().toast, idle.startUpload(remoteOnly, false));
        QVERIFY(untouched.events.isEmpty());
        // Both entries belong to this test, one from each part, because the toasts are cleared
        // only after the test has ended.
        QCOMPARE(world().toast.shown, QStringList({"error: (generic)", "error: (generic)"}));
    }

    // A new website from an archive on a service that renames files: every local file is paired
    // with the file the service made of it, and the service's HTML wins.
    void archiveUpload()
    {
        // The entries share the folder shop, which is dropped on both sides. Two files are named
        // index.html, and three paths contain capitals or a space, so pairing them needs more than
        // the bare file name.
        const QString zipPath = archive("My Shop.zip",
            {{"shop/index.html", "<h1>home</h1>"}, {"shop/Blog/index.html", "<h1>blog</h1>"},
                {"shop/About Me.html", "<p>me</p>"}, {"shop/img/Logo.PNG", "png"}, {"shop/css/site.css", "a{}"}});
        const int sitesBefore = settle(world().database->getSitesCount());
        const qsizetype linesBefore = world().activityLines().size();

        Reports reports;
        // Edited on the service after unpacking, before the app lists the files.
        reports.onProgressHook = [&](qint64, double value) {
            // The hook is called for each step, but the edit must be made once, when the website
            // exists on the service and the app has not yet fetched its pages. Waiting for the
            // unpacking keeps it from overwriting the edit.
            if (value != 0.7)
                return;
            const QString pid = pidOfSlug("my-shop");
            server().waitForUnpacking();
            server().writeRemoteFile(pid, "about-me.html", "<p>edited on the service</p>");
        };
        SiteUploader uploader(world().services(), reports.callbacks());
        presented(world().toast, uploader.startArchiveUpload(zipPath));

        // The id -1 stands for a website that does not have an id of its own yet. The placeholder
        // is deselected before the completion is reported, and the step 0.75 belongs to the
        // refresh of the HTML pages.
        QCOMPARE(reports.events,
            QStringList({"selected -1 Preparing upload...", "progress -1 0", "progress -1 0.1", "progress -1 0.3",
                "progress -1 0.5", "progress -1 0.7", "progress -1 0.75", "progress -1 0.9", "progress -1 1",
                "selected none", "complete -1"}));
        const QString pid = pidOfSlug("my-shop");
        QVERIFY(!pid.isEmpty());
        const QString folder = world().root() + "/my-shop";
        // The local file keeps its own name, with capitals and the space, but has taken the
        // content from the service.
        QCOMPARE(readFile(folder + "/About Me.html"), "<p>edited on the service</p>");
        QVERIFY(QFile::exists(folder + "/.vantleignore"));
        // No working folder is left in the root, where it could be taken for a website's folder.
        QCOMPARE(QDir(world().root()).entryList({"*_sync_*", "temp_sync_*"}, QDir::AllEntries), QStringList());

        const QList<SiteModel> sites = settle(world().database->getAllSites());
        const auto created
            = std::find_if(sites.begin(), sites.end(), [&](const SiteModel &s) { return s.pid() == pid; });
        QVERIFY(created != sites.end());
        QCOMPARE(created->title(), "my-shop");
        QCOMPARE(created->url(), "my-shop.vantle.test");
        QCOMPARE(created->fullUrl(), "https://my-shop.vantle.test");
        QCOMPARE(created->localPath().value_or(QString()), folder);
        QVERIFY(created->isDownloaded() && created->lastSyncAt());
        // The new website takes the former number of websites as its sort value: with five stored
        // before, it gets 5.
        QCOMPARE(created->sort(), sitesBefore);

        // The page was replaced on disk before the rows were written, so both columns hold the
        // edited content and the website starts without differences.
        const QString edited = md5("<p>edited on the service</p>");
        QCOMPARE(snapshotLines(created->id()),
            QStringList({"about-me.html <- About Me.html : " + edited + " / " + edited,
                "blog/index.html <- Blog/index.html : " + md5("<h1>blog</h1>") + " / " + md5("<h1>blog</h1>"),
                "css/site.css <- css/site.css : " + md5("a{}") + " / " + md5("a{}"),
                "img/logo.png <- img/Logo.PNG : " + md5("png") + " / " + md5("png"),
                "index.html <- index.html : " + md5("<h1>home</h1>") + " / " + md5("<h1>home</h1>")}));

        QCOMPARE(world().activityLines().mid(linesBefore),
            QStringList {QStringLiteral("[Archive upload] archivePath=%1 | sitePid=%2 | slug=my-shop | localPath=%3")
                             .arg(zipPath, pid, folder)});
        QCOMPARE(world().toast.shown, QStringList {"success: The site was successfully uploaded."});
        const QJsonObject event = lastEvent("site_created_from_archive");
        QCOMPARE(event.value("site_pid").toString(), pid);
        QCOMPARE(event.value("site_slug").toString(), "my-shop");
        // The flow is named only for uploads from the download screen, so that the two origins can
        // be told apart.
        QVERIFY(!event.contains("flow"));
    }

    // A new website whose files the service has not all listed when the wait for it ends is no
    // success: the website stands, and the file it left out has no row, so it stays to go up and a
    // pull never takes it for one deleted on the service.
    void archiveUploadTheServiceDoesNotConfirm()
    {
        // Two style sheets and no HTML file, so no refresh of pages comes between the upload and
        // the check of the list.
        const QString zipPath = archive("Partly.zip", {{"index.css", "a{}"}, {"extra.css", "b{}"}});
        const QJsonObject listed {{"path", "index.css"}, {"hash", md5("a{}")}, {"is_dir", false}};
        const QByteArray listing
            = QJsonDocument(QJsonObject {{"status", "success"}, {"files", QJsonArray {listed}}}).toJson();
        // The star is needed because the website has no pid before the upload. The prepared list
        // names index.css alone, and extra.css stays missing for as long as the app keeps asking.
        server().failNext("GET", "/v1/sites/files/*", 200, listing, 1000);
        useHurriedReadinessClock();
        Reports reports;
        SiteUploader uploader(world().services(), reports.callbacks());
        const OperationOutcome outcome = presented(world().toast, uploader.startArchiveUpload(zipPath));
        server().clearFaults();
        useReadinessClock();

        QCOMPARE(int(outcome.result), int(OperationOutcome::Result::failed));
        // The error names just the file that was left out, so the log tells what still has to go
        // up.
        QVERIFY2(outcome.error.endsWith("The service did not confirm: extra.css"), qPrintable(outcome.error));
        QCOMPARE(world().toast.shown, QStringList {"error: (generic)"});
        const QString pid = pidOfSlug("partly");
        QVERIFY(!pid.isEmpty());
        // An optional keeps "not found" apart from a real id. It is checked before it is read,
        // since reading an empty one is undefined.
        std::optional<qint64> id;
        for (const SiteModel &site : settle(world().database->getAllSites()))
            if (site.pid() == pid)
                id = site.id();
        QVERIFY(id);
        QCOMPARE(snapshotLines(*id), QStringList {"index.css <- index.css : " + md5("a{}") + " / " + md5("a{}")});
        server().deleteSite(pid);
    }

    // The refresh of the pages replaces a page only with bytes that match the service's listing,
    // by rename: pages of another content stay as packed, and stay a change to upload.
    void archiveRefreshChecksThePages()
    {
        const QString zipPath = archive("Checked.zip", {{"index.html", "<h1>packed</h1>"}});
        Reports reports;
        // At 0.75 the app is about to fetch the pages, so the next download is given other bytes
        // while the service's list still has the hash of the packed page. The two disagree, and
        // the download must not be used.
        reports.onProgressHook = [&](qint64, double value) {
            if (value == 0.75)
                server().serveNextArchive(pidOfSlug("checked"), makeZip({{"checked/index.html", "<h1>other</h1>"}}));
        };
        SiteUploader uploader(world().services(), reports.callbacks());
        presented(world().toast, uploader.startArchiveUpload(zipPath));

        // Keeping the packed page is no failure: the upload is still reported as complete.
        QCOMPARE(reports.events.last(), "complete -1");
        const QString folder = world().root() + "/checked";
        QCOMPARE(readFile(folder + "/index.html"), "<h1>packed</h1>");
        // Hidden entries are included to show that no partly written download is left beside the
        // page, and also to see the .vantleignore file.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList({".vantleignore", "index.html"}));
    }

    // Without HTML files the refresh asks the service for nothing.
    void archiveWithoutHtml()
    {
        const QString zipPath = archive("plain.zip", {{"style.css", "a{}"}, {"logo.png", "png"}});
        server().clearRecords();
        Reports reports;
        SiteUploader uploader(world().services(), reports.callbacks());
        presented(world().toast, uploader.startArchiveUpload(zipPath));

        QCOMPARE(reports.events.last(), "complete -1");
        // The missing step shows that the refresh was skipped as a whole, not that it ran without
        // a result.
        QVERIFY(!reports.events.contains("progress -1 0.75"));
        QCOMPARE(requestsTo("/v1/sites/zip"), 1);
        QCOMPARE(requestsTo("/v1/sites/download-files/"), 0);
    }

    // Files already in a folder of the new website's name are set aside (here: the trash), not
    // unpacked over; the log says where they went.
    void archiveBesideExistingFolder()
    {
        const QString folder = world().root() + "/clash";
        // The folder has the slug's name, clash, but belongs to no website the app knows, so its
        // content exists nowhere else.
        writeFile(folder + "/index.html", "mine, not uploaded anywhere");
        const QString zipPath = archive("Clash.zip", {{"index.html", "from the archive"}});
        const qsizetype linesBefore = world().activityLines().size();
        Reports reports;
        SiteUploader uploader(world().services(), reports.callbacks());
        presented(world().toast, uploader.startArchiveUpload(zipPath));

        QCOMPARE(reports.events.last(), "complete -1");
        QCOMPARE(readFile(folder + "/index.html"), "from the archive");
        const QStringList lines = world().activityLines().mid(linesBefore);
        QCOMPARE(lines.size(), 1);
        const QString prefix
            = QStringLiteral("[Archive upload] archivePath=%1 | sitePid=%2 | slug=clash | localPath=%3 | "
                             "previousFolder=")
                  .arg(zipPath, pidOfSlug("clash"), folder);
        QVERIFY2(lines.first().startsWith(prefix), qPrintable(lines.first()));
        // previousFolder is the last field of the entry, so everything after the prefix is the
        // path itself and can be opened to check the old file.
        const QString setAside = lines.first().mid(prefix.size());
        QVERIFY2(setAside != folder, qPrintable(setAside));
        QCOMPARE(readFile(setAside + "/index.html"), "mine, not uploaded anywhere");
    }

    // Without a root folder the website exists on the service but not here: the failure names
    // what is known of it.
    void archiveWithoutRootFolder()
    {
        settle(world().preferences->remove(SharedPreferencesConstants::localFolderPath));
        const QString zipPath = archive("Rootless.zip", {{"index.html", "x"}});
        const qsizetype linesBefore = world().activityLines().size();
        Reports reports;
        SiteUploader uploader(world().services(), reports.callbacks());
        presented(world().toast, uploader.startArchiveUpload(zipPath));
        // The setting is shared by the tests, so it is restored before the first check. A failing
        // check would otherwise leave the following tests without a root folder.
        settle(world().preferences->saveData(SharedPreferencesConstants::localFolderPath, world().root()));

        QCOMPARE(reports.events.mid(reports.events.size() - 2), QStringList({"selected none", "error -1"}));
        // The entry contains pid and slug because the service had already created the website when
        // the missing folder was noticed; with them it can still be found.
        QCOMPARE(world().activityLines().mid(linesBefore),
            QStringList {QStringLiteral("[Archive upload failed] archivePath=%1 | sitePid=%2 | slug=rootless | "
                                        "error=Exception: Local folder path not set")
                             .arg(zipPath, pidOfSlug("rootless"))});
        QCOMPARE(world().toast.shown, QStringList {"error: (generic)"});
    }

    void archiveAnswerWithASlugThatIsNoPlainName_data()
    {
        QTest::addColumn<QString>("slug");
        // The rows cover a path that leads out of the root folder, a name that means the root
        // folder itself, and one with control characters and a line break that would also disturb
        // the log.
        QTest::newRow("climbs out") << "../escape";
        QTest::newRow("dot") << ".";
        QTest::newRow("control characters") << "shop\x1b[2J\nDeleted";
    }

    // The new website's folder is named after the slug the service answers: one that is no
    // plain name fails the upload before anything is written.
    void archiveAnswerWithASlugThatIsNoPlainName()
    {
        QFETCH(QString, slug);
        const QString zipPath = archive("Hostile.zip", {{"index.html", "x"}});
        const QStringList rootBefore = QDir(world().root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        const QJsonObject answer {{"status", "success"}, {"message", "Created"}, {"site_id", 990}, {"pid", "hostile"},
            {"slug", slug}, {"url", "https://hostile.vantle.test"}};
        // The service gives this answer in place of its own, with the status of a successful
        // creation, so only the app's check of the slug can stop the upload.
        server().control(
            "POST", "/faults", {{"method", "POST"}, {"path", "/v1/sites/zip"}, {"status", 201}, {"body", answer}});
        Reports reports;
        SiteUploader uploader(world().services(), reports.callbacks());
        presented(world().toast, uploader.startArchiveUpload(zipPath));

        QCOMPARE(reports.events.last(), "error -1");
        // The slug's own line breaks may split the entry: the error is in its last part or before.
        const QString logged = world().activityLines().join('\n');
        QVERIFY2(
            logged.mid(logged.lastIndexOf("[Archive upload failed]")).contains("error=Exception: Invalid site slug: "),
            qPrintable(logged.right(300)));
        // Comparing the whole list of entries catches any new folder, whatever name the slug might
        // have turned into.
        QCOMPARE(QDir(world().root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), rootBefore);
        // Seen from the root, "../escape" would lie beside it, where the comparison above does not
        // look.
        QVERIFY(!QFileInfo::exists(QFileInfo(world().root()).path() + "/escape"));
    }

    // At the website limit the dialog opens and nothing is uploaded.
    void websiteLimit()
    {
        // Three of three websites are in use, so one more would exceed the plan. The records are
        // cleared after the profile has been fetched, because that may itself send requests.
        server().setPlan({{"sites", 3}, {"usage_sites", 3}});
        world().refreshProfile();
        server().clearRecords();
        const qsizetype linesBefore = world().activityLines().size();

        Reports reports;
        // The test stands in for the screen, which opens the dialog when the limit is reported.
        // The answer is not waited for; what counts is that the question was asked.
        SiteUploader uploader(world().services(), reports.callbacks([this] {
            auto asking = world().popup.confirm(ConfirmPopupModel::websiteLimitReached());
            Q_UNUSED(asking);
        }));
        presented(world().toast, uploader.startArchiveUpload(archive("limited.zip", {{"index.html", "x"}})));

        // Counted before the plan is restored, so that requests made for the restoring are not
        // included. The plan in turn is restored before the checks, for the sake of the tests that
        // follow.
        const int sent = requestsTo("/v1/");
        server().setPlan({{"sites", 1000}, {"usage_sites", QJsonValue::Null}});
        world().refreshProfile();
        // The limit is the only event: no placeholder was selected and no progress begun, so there
        // is nothing to take back.
        QCOMPARE(reports.events, QStringList {"limit"});
        QCOMPARE(world().popup.confirmations, QList {ConfirmPopupModel::websiteLimitReached()});
        QCOMPARE(sent, 0);
        QCOMPARE(world().activityLines().size(), linesBefore);
        QVERIFY(world().toast.shown.isEmpty());
    }

    // The drop zone takes the first dropped file, a ZIP by its extension in any case.
    void dropZone_data()
    {
        QTest::addColumn<QStringList>("names");
        // An empty name means that nothing may be uploaded, which sends the test into its short
        // branch.
        QTest::addColumn<QString>("uploaded");
        QTest::addColumn<QStringList>("toasts");

        QTest::newRow("two files, the first counts") << QStringList {"first.zip", "second.zip"} << "first.zip"
                                                     << QStringList {"success: Site uploaded successfully!"};
        QTest::newRow("SITE.ZIP") << QStringList {"SITE.ZIP"} << "SITE.ZIP"
                                  << QStringList {"success: Site uploaded successfully!"};
        QTest::newRow("site.tar") << QStringList {"site.tar"} << ""
                                  << QStringList {"error: Only ZIP files are allowed"};
        QTest::newRow("missing file") << QStringList {"missing.zip"} << "" << QStringList {"error: File not found"};
        QTest::newRow("nothing dropped") << QStringList {} << "" << QStringList {};
    }

    void dropZone()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, uploaded);
        QFETCH(QStringList, toasts);

        QStringList files;
        for (const QString &name : names) {
            // The page contains the name of its archive, so its hash proves which of the dropped
            // files was uploaded.
            const QString content = "<h1>" + name + "</h1>";
            // missing.zip is only a path and never written. site.tar, on the other hand, is a real
            // ZIP under another name, so its refusal rests on the extension alone.
            files << (name == "missing.zip" ? m_archives.filePath(name)
                                            : archive(name, {{"Index.HTML", content.toUtf8()}, {"Logo.PNG", "png"}}));
        }
        const qsizetype linesBefore = world().activityLines().size();
        const int sitesBefore = settle(world().database->getSitesCount());
        auto controller = downloadController();
        QStringList changes;
        connect(controller.get(), &DownloadController::uploadsChanged, this, [&] { changes << "uploads"; });
        // The url of the placeholder is recorded because it carries the name of the dropped file
        // while the upload runs.
        connect(controller.get(), &DownloadController::selectedSiteChanged, this, [&] {
            changes << (controller->selectedSite() ? "selected " + controller->selectedSite()->url() : "selected none");
        });

        controller->onDragEntered();
        QVERIFY(controller->isDragging());
        settle(controller->onDragDone(files));

        QVERIFY(!controller->isDragging());
        QCOMPARE(world().toast.shown, toasts);
        const QStringList lines = world().activityLines().mid(linesBefore);
        // For refused drops the controller must not even have sent a signal: no placeholder
        // appeared for a moment, and the number of websites is unchanged.
        if (uploaded.isEmpty()) {
            QVERIFY(lines.isEmpty());
            QVERIFY(changes.isEmpty());
            QCOMPARE(settle(world().database->getSitesCount()), sitesBefore);
            return;
        }
        QCOMPARE(changes.first(), "selected " + uploaded);
        QCOMPARE(changes.last(), "selected none");
        QVERIFY(controller->uploads().isEmpty());
        QCOMPARE(world().navigation.calls, QStringList {"to /sites"});

        // The slug is the lower-case file name without its last extension: "SITE.ZIP" gives
        // "site".
        const QString slug = QFileInfo(uploaded).completeBaseName().toLower();
        const QString pid = pidOfSlug(slug);
        const QString folder = world().root() + "/" + slug;
        QCOMPARE(lines,
            QStringList {QStringLiteral(
                "[Archive upload] archivePath=%1 | sitePid=%2 | slug=%3 | localPath=%4 | flow=download-screen")
                             .arg(m_archives.filePath(uploaded), pid, slug, folder)});
        QCOMPARE(settle(world().database->getSitesCount()), sitesBefore + 1);
        // An upload from this screen does not add the ignore file, unlike the upload started from
        // the sites manager in archiveUpload().
        QVERIFY(!QFile::exists(folder + "/.vantleignore"));
        const QJsonObject event = lastEvent("site_created_from_archive");
        QCOMPARE(event.value("site_pid").toString(), pid);
        QCOMPARE(event.value("flow").toString(), "download-screen");

        // Paired with the renamed remote files, but the remote hash is the local one.
        const QList<SiteModel> sites = settle(world().database->getAllSites());
        const auto created
            = std::find_if(sites.begin(), sites.end(), [&](const SiteModel &s) { return s.pid() == pid; });
        QVERIFY(created != sites.end());
        // The upload counts as the first sync, and both times are the same moment, not two
        // readings of the clock.
        QCOMPARE(created->createdAt(), *created->lastSyncAt());
        const QString page = md5(("<h1>" + uploaded + "</h1>").toUtf8());
        QCOMPARE(snapshotLines(created->id()),
            QStringList({"index.html <- Index.HTML : " + page + " / " + page,
                "logo.png <- Logo.PNG : " + md5("png") + " / " + md5("png")}));
    }

    // The picker hands its one file to the drop zone; a second archive waits for the first;
    // a failure clears the placeholder and stays on the screen.
    void pickerGuardAndFailure()
    {
        auto controller = downloadController();
        world().folder.nextFile = archive("picked.zip", {{"index.html", "picked"}});
        const QString other = archive("other.zip", {{"index.html", "other"}});
        bool triedSecond = false;
        connect(controller.get(), &DownloadController::uploadsChanged, this, [&] {
            // The flag is tested first, so after the second attempt the selected website is no
            // longer read. That matters because the selection is empty once the upload has ended.
            if (triedSecond || controller->getUploadProgress(*controller->selectedSite()) != 0.5)
                return;
            // Set before the second upload is tried: if that attempt changed the progress, this
            // function would be called again and would start yet another one.
            triedSecond = true;
            // Inside a lambda, a failing QVERIFY leaves only the lambda. The failure is still
            // recorded, but the upload around it goes on.
            QVERIFY(controller->isItemUploading(*controller->selectedSite()));
            settle(controller->handleZipFile(other));
        });
        const qsizetype linesBefore = world().activityLines().size();
        server().clearRecords();

        settle(controller->pickFiles());

        QVERIFY(triedSecond);
        QCOMPARE(world().folder.calls, QStringList {"pickFile zip"});
        // The second archive was turned away without a request, and the look on the service
        // confirms that only the first one exists there.
        QCOMPARE(requestsTo("/v1/sites/zip"), 1);
        QVERIFY(!pidOfSlug("picked").isEmpty());
        QVERIFY(pidOfSlug("other").isEmpty());

        // The first upload navigated and showed its toast. Both records are emptied so that the
        // checks below see only what the failing upload did.
        world().navigation.calls.clear();
        world().toast.shown.clear();
        server().failNext("POST", "/v1/sites/zip", 500, "oops");
        // The same archive that was refused before is accepted for upload now, which shows that
        // the guard is lifted when the first upload ends; this time the service refuses it.
        settle(controller->handleZipFile(other));
        QVERIFY(!controller->selectedSite());
        QVERIFY(controller->uploads().isEmpty());
        QVERIFY(world().navigation.calls.isEmpty());
        QCOMPARE(world().toast.shown, QStringList {"error: (generic)"});
        const QStringList lines = world().activityLines().mid(linesBefore);
        // One line for the finished upload and one for the failed one. The attempt that was turned
        // away has left none.
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.last(),
            QStringLiteral("[Archive upload failed] archivePath=%1 | error=Exception: Failed to upload archive: 500 "
                           "oops | flow=download-screen")
                .arg(other));
    }

    // A controller disposed while its upload runs is left as it was; the upload still finishes.
    void disposedController()
    {
        auto controller = downloadController();
        // Closes the controller in the middle of its upload, at the same step used above. The
        // object itself lives on, so its state can be read afterwards.
        connect(controller.get(), &DownloadController::uploadsChanged, this, [&] {
            if (controller->getUploadProgress(*controller->selectedSite()) == 0.5)
                controller->onClose();
        });
        const QString zipPath = archive("disposed.zip", {{"index.html", "x"}});
        const qsizetype linesBefore = world().activityLines().size();

        settle(controller->handleZipFile(zipPath));

        QVERIFY(controller->selectedSite());
        // The progress stays at 0.5 under the placeholder's id -1, though the upload went on to
        // its end. Had the controller cleared it, the lookup would give 0.
        QCOMPARE(controller->uploads().value(-1), 0.5);
        // The one new entry shows that the upload itself was not broken off by the closing.
        QCOMPARE(world().activityLines().size(), linesBefore + 1);
        QCOMPARE(world().navigation.calls, QStringList {"to /sites"});
    }
};

VANTLE_TEST_MAIN(SiteUploadsTest)

#include "site-uploads.test.moc"
