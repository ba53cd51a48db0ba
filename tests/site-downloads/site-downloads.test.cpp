/*
 * Runs the single-website and the bulk download against a test service and checks what each run
 * leaves behind: files on disk, stored records and snapshot rows, activity-log lines, toasts,
 * analytics events and navigation calls. One shared world holds the service, the database, the
 * preferences and the root folder, so whatever one test stores is still there for the next. A
 * typical test puts a website on the service, optionally arms a fault or changes files on either
 * side, starts the download and waits for its task, then reads the results back. Faults have to be
 * armed before the request they are meant for, and the root folder preference is put back after
 * each test.
 */
#include "core/database/database.service.h"
#include "core/files/files.service.h"
#include "core/screens/download/download-popup/download-popup.controller.h"
#include "core/shared-preferences/shared-preferences.service.h"
#include "core/sites-manager/site-downloader.service.h"
#include "core/sites/sites.service.h"
#include "core/sync/file-sync.service.h"
#include "core/sync/replaced-work.h"
#include "file-contents.h"
#include "settle.h"
#include "sites-world.h"
#include "test-environment.h"
#include "zip-fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <memory>

namespace {

// Lowercase hex text, the form in which the snapshot rows are compared. The tests hash the literal
// contents they put on the service, so the expected value does not depend on the code under test.
QString md5(const QByteArray &content)
{
    return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
}

// What a workflow told the sites manager.
struct Recorder {
    QList<double> progress;
    QList<qint64> completed;
    QList<qint64> failed;

    // The lambdas capture this, so a Recorder has to outlive the downloader that holds its
    // callbacks. The tests declare the recorder first, because locals are destroyed in reverse
    // order. A recorder used for several runs keeps adding to the same lists.
    SiteOperationCallbacks callbacks()
    {
        SiteOperationCallbacks callbacks;
        callbacks.onProgress = [this](qint64, double value) { progress << value; };
        callbacks.onComplete = [this](qint64 id) { completed << id; };
        callbacks.onError = [this](qint64 id) { failed << id; };
        return callbacks;
    }
};

// The keys of an activity-log line "[Action] key=value | key=value", in order.
QStringList detailKeys(const QString &line)
{
    QStringList keys;
    // The two characters "] " end the action, so the details start two positions later. "[Full
    // site download] sitePid=p | site=Alpha" gives the keys sitePid and site. A line without that
    // mark gives an empty list.
    const qsizetype start = line.indexOf(QStringLiteral("] "));
    if (start < 0)
        return keys;
    // Only the text before the first equals sign is the key. A value that itself held " | " would
    // be counted as a further entry, so the titles and paths used here must not contain it.
    for (const QString &entry : line.mid(start + 2).split(QStringLiteral(" | ")))
        keys << entry.section(QLatin1Char('='), 0, 0);
    return keys;
}

// The value of one detail of an activity-log line.
QString detail(const QString &line, const QString &key)
{
    const qsizetype start = line.indexOf(QStringLiteral("] "));
    // The first entry with the key wins. Section 1 runs to the end of the entry, so further equals
    // signs stay in the value: "error=a=b" yields "a=b".
    for (const QString &entry : line.mid(start + 2).split(QStringLiteral(" | ")))
        if (entry.section(QLatin1Char('='), 0, 0) == key)
            return entry.section(QLatin1Char('='), 1);
    // A marker instead of an empty string lets a comparison tell a detail that was never logged
    // from one logged with no value.
    return QStringLiteral("(absent)");
}

// Our temporaries left in the root folder: archives and unpacking folders.
QStringList leftovers(const QString &root)
{
    // Three name shapes count as temporaries: a zip suffix, the ending "_temp" and a name that is
    // a positive number. The conversion yields 0 unless the whole name is numeric, so "42" is
    // reported and "dispatch-1" is not. Hidden entries are listed too. A test that makes such
    // names on purpose has to delete them, or later calls would report them.
    QStringList found;
    for (const QFileInfo &entry : QDir(root).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        if (entry.suffix() == QLatin1String("zip") || entry.fileName().endsWith(QLatin1String("_temp"))
            || entry.fileName().toLongLong() > 0)
            found << entry.fileName();
    return found;
}

// Points the user's data folder (and with it the trash) somewhere no folder can be made, as long as it lives.
class UnusableTrash {
public:
    // The old value is saved in the initialiser list, before the body overwrites the variable.
    UnusableTrash()
        : m_saved(qgetenv("XDG_DATA_HOME"))
    {
        // The data folder is placed below a regular file. No folder can be created under a path
        // whose parent is a file, so the trash fails whatever rights the user running the test
        // has.
        QFile blocker(m_dir.filePath(QStringLiteral("a-file")));
        blocker.open(QIODevice::WriteOnly);
        qputenv("XDG_DATA_HOME", (blocker.fileName() + QStringLiteral("/data")).toUtf8());
    }
    // The destructor body runs before the members are destroyed, so the variable stops pointing
    // into the temporary folder before that folder is deleted.
    ~UnusableTrash() { qputenv("XDG_DATA_HOME", m_saved); }

private:
    QTemporaryDir m_dir;
    QByteArray m_saved;
};

} // namespace

// The tests share one world, and Qt Test runs the private slots in the order of their declaration.
// Each website therefore needs a slug of its own, and tests that count log lines, toasts or
// records take a baseline first instead of assuming an empty start. A slot ending in _data
// supplies the rows for the slot of the same name.
class SiteDownloadsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SitesWorld> world;

    // A website of the service that this computer knows but has not downloaded.
    SiteModel storedSite(const QString &slug, const QMap<QString, QByteArray> &files)
    {
        // The website is created on the service first and the same model is then stored, so both
        // sides share its id and pid. No folder is made and no file is fetched.
        SiteModel site = world->remoteSite(slug, files);
        settle(world->database->insertSite(site));
        return site;
    }

    // Reads the row afresh. Tests need this after a download because the model they passed in
    // still holds the values from before. The result is empty when the id has no row.
    std::optional<SiteModel> storedRecord(qint64 id) { return settle(world->database->getSiteById(id)); }

    // A website downloaded whole into root/slug; its stored record.
    SiteModel downloadedSite(const QString &slug, const QMap<QString, QByteArray> &files)
    {
        // Goes through the real downloader instead of writing rows by hand, so the folder, the
        // snapshot rows and the record agree as they would after a user's download. The returned
        // record carries the local path that the callers dereference without checking.
        const SiteModel site = storedSite(slug, files);
        Recorder recorder;
        SiteDownloader downloader(world->services(), recorder.callbacks());
        presented(world->toast, downloader.startDownload(site, false));
        return storedRecord(site.id()).value_or(site);
    }

    // An empty string when nothing has been logged, so a check on the line fails with a message
    // instead of reading past the end of a list.
    QString lastActivity()
    {
        const QStringList lines = world->activityLines();
        return lines.isEmpty() ? QString() : lines.last();
    }

    // Looks only at site_downloaded events and returns the properties of the newest one, or an
    // empty object if there is none.
    QJsonObject lastDownloadEvent()
    {
        const QJsonArray events = world->analyticsEvents(QStringLiteral("site_downloaded"));
        return events.isEmpty() ? QJsonObject() : events.last().toObject().value("properties").toObject();
    }

private Q_SLOTS:
    // When a check in initTestCase fails, Qt Test runs none of the test functions, so the others
    // may use the world without testing it for null.
    void initTestCase()
    {
        world = std::make_unique<SitesWorld>();
        QVERIFY2(world->isReady(), qPrintable(world->errorText()));
    }

    void cleanupTestCase() { world.reset(); }

    // Qt Test calls this after each test function and each data row, also when a check ended it
    // early. A fault that was armed but never met would otherwise hit the next test, and the tests
    // that remove the root folder preference rely on it being restored here.
    void cleanup()
    {
        world->server().clearFaults();
        settle(world->preferences->saveData(SharedPreferencesConstants::localFolderPath, world->root()));
    }

    // A website without a local folder lands in root/slug; its snapshots pair each local file
    // with the service's hash; a file the service does not list gets none. An archive whose
    // files differ from the listing is refused: rows would record them as in step.
    void fullDownloadIntoTheRootFolder()
    {
        const SiteModel site = storedSite("alpha", {{"index.html", "<h1>A</h1>"}, {"css/site.css", "body{}"}});
        // The listing says css/site.css is "body{}", while this archive brings "body{color:red}"
        // under the same path. The other file matches, so the refusal can only come from the
        // stylesheet.
        world->server().serveNextArchive(
            site.pid(), makeZip({{"alpha/index.html", "<h1>A</h1>"}, {"alpha/css/site.css", "body{color:red}"}}));
        Recorder refused;
        SiteDownloader refusing(world->services(), refused.callbacks());
        presented(world->toast, refusing.startDownload(site, false));
        QCOMPARE(refused.failed, QList<qint64> {site.id()});
        // The error ends with the path that differs, so the log tells which file caused the
        // refusal.
        QVERIFY(detail(lastActivity(), "error").endsWith("css/site.css"));
        QVERIFY(!QFileInfo::exists(world->root() + "/alpha"));
        // Working entries start with a dot, which makes them hidden on Unix. Without the Hidden
        // filter the listing would be empty even if some had stayed behind.
        QCOMPARE(QDir(world->root()).entryList({".vantle-*"}, QDir::AllEntries | QDir::Hidden), QStringList());

        // One file the service does not list.
        world->server().serveNextArchive(site.pid(),
            makeZip({{"alpha/index.html", "<h1>A</h1>"}, {"alpha/css/site.css", "body{}"},
                {"alpha/extra.txt", "only in the archive"}}));
        Recorder recorder;
        SiteDownloader downloader(world->services(), recorder.callbacks());
        presented(world->toast, downloader.startDownload(site, false));

        const QString folder = world->root() + "/alpha";
        // The whole sequence is fixed, not just its ends: a step added, dropped or moved in the
        // downloader shows up here. The value 0.9 matters to another test as well, which uses it
        // as the moment when the new content is in place but the rows are not yet written.
        QCOMPARE(recorder.progress, (QList<double> {0.0, 0.1, 0.2, 0.3, 0.4, 0.6, 0.8, 0.9, 1.0}));
        QCOMPARE(recorder.completed, QList<qint64> {site.id()});
        QVERIFY(recorder.failed.isEmpty());
        QCOMPARE(readFile(folder + "/css/site.css"), QByteArray("body{}"));
        // This file is in neither the archive nor the listing, so the download itself has to
        // provide it. The checks below also show that it gets no snapshot row and is not reported
        // as a local change.
        QVERIFY(QFileInfo::exists(folder + "/.vantleignore"));
        QCOMPARE(leftovers(world->root()), QStringList());

        const std::optional<SiteModel> stored = storedRecord(site.id());
        QVERIFY(stored);
        QCOMPARE(stored->localPath(), std::optional<QString>(folder));
        QVERIFY(stored->isDownloaded());
        QVERIFY(stored->lastSyncAt() && stored->lastSyncAt()->isValid());

        const QHash<QString, FileSnapshotHashes> snapshots = settle(world->database->getFileSnapshotsFull(site.id()));
        // Both hashes of the pair are equal when the local file and the service's file have the
        // same content, which is what makes a file count as in step.
        QCOMPARE(snapshots.value("index.html"), (FileSnapshotHashes {md5("<h1>A</h1>"), md5("<h1>A</h1>")}));
        QCOMPARE(snapshots.value("css/site.css"), (FileSnapshotHashes {md5("body{}"), md5("body{}")}));
        // Nothing vouches for a file the service does not list: it has no row, so it shows as new
        // here (to go up) instead of in step, and a pull never takes it for one deleted there.
        QVERIFY(!snapshots.contains("extra.txt"));
        QCOMPARE(snapshots.size(), 2);
        // The freshly stored record is used, since it holds the folder to scan; the model from
        // before the download has none.
        const SyncResult changes = settle(world->fileSync->detectChangesChecked(*stored));
        QCOMPARE(changes.localPaths(), QStringList {"extra.txt"});
        QCOMPARE(changes.remotePaths(), QStringList());

        const QString line = lastActivity();
        QCOMPARE(detailKeys(line), (QStringList {"sitePid", "site", "destination", "downloadUrl"}));
        QCOMPARE(line,
            "[Full site download] sitePid=" + site.pid() + " | site=" + site.title() + " | destination=" + folder
                + " | downloadUrl=" + world->server().baseUrl() + "/downloads/[hidden]");
        // The link is the access to the archive: it stays out of the log.
        QString link;
        // The loop keeps the last matching request. The refused run above fetched an archive too,
        // so the link ends up being the one from the successful run.
        for (const QJsonValue &request : world->server().requests())
            if (request.toObject().value("path").toString().startsWith("/downloads/"))
                link = request.toObject().value("path").toString();
        // Makes sure that a link was really seen; otherwise the next check would have nothing to
        // search for.
        QVERIFY(!link.isEmpty());
        // Only the file name without its suffix is searched for: "/downloads/abc.zip" becomes
        // "abc". That also catches a log line that repeats the name in another form than the full
        // address. All lines so far are searched, not just the last one.
        QVERIFY(!world->activityLines().join('\n').contains(link.section('/', -1).section('.', 0, 0)));
        QCOMPARE(world->toast.shown.last(), "success: The site was successfully downloaded.");

        const QJsonObject event = lastDownloadEvent();
        QCOMPARE(event.value("site_id").toString(), QString::number(site.id()));
        QCOMPARE(event.value("site_pid").toString(), site.pid());
        QCOMPARE(event.value("site_slug").toString(), QStringLiteral("alpha"));
        QCOMPARE(event.value("download_type").toString(), QStringLiteral("full"));
    }

    void dispatch_data()
    {
        // A partial download needs three things at once: the website is downloaded, it has remote
        // changes and a full download is not forced. The first row meets all three; each other row
        // changes exactly one of them and has to end in a full download.
        QTest::addColumn<bool>("downloaded");
        QTest::addColumn<bool>("hasRemoteChanges");
        QTest::addColumn<bool>("forceFullDownload");
        QTest::addColumn<QString>("action");
        QTest::newRow("remote changes") << true << true << false << "Download changes";
        QTest::newRow("re-download") << true << true << true << "Full site download";
        QTest::newRow("no remote changes") << true << false << false << "Full site download";
        QTest::newRow("not downloaded") << false << true << false << "Full site download";
    }

    void dispatch()
    {
        QFETCH(bool, downloaded);
        QFETCH(bool, hasRemoteChanges);
        QFETCH(bool, forceFullDownload);
        QFETCH(QString, action);
        // Static, because the function is entered anew for each data row. Each row gets a website
        // of its own, dispatch-1 to dispatch-4, so no row starts from the files or records of
        // another.
        static int row = 0;
        SiteModel site = downloadedSite(QStringLiteral("dispatch-%1").arg(++row), {{"index.html", "v1"}});
        // The service moves on after the first download. Both routes must therefore bring "v2",
        // and only the logged action tells which of them ran.
        world->server().writeRemoteFile(site.pid(), "index.html", "v2");
        // Only the flag in the passed model changes. The local path stays set, which the last
        // check of this test relies on, and the stored record is not touched.
        if (!downloaded)
            site = site.copyWith({.isDownloaded = false});

        Recorder recorder;
        SiteDownloader downloader(world->services(), recorder.callbacks());
        presented(world->toast, downloader.startDownload(site, hasRemoteChanges, forceFullDownload));
        // The closing bracket is part of the expected text, so "[Download changes failed]" does
        // not pass for "[Download changes]".
        QVERIFY2(lastActivity().startsWith("[" + action + "] "), qPrintable(lastActivity()));
        QCOMPARE(readFile(*site.localPath() + "/index.html"), QByteArray("v2"));
    }

    // Only the service's changes come down; a local edit stays. With nothing left to fetch,
    // the next run says so and records nothing.
    void partialDownload()
    {
        const SiteModel site
            = downloadedSite("beta", {{"index.html", "v1"}, {"about.html", "about"}, {"old.html", "old"}});
        const QString folder = *site.localPath();
        // One file changed, one added and one deleted on the service, to cover each kind of remote
        // change. The deletion counts as well: the log and the analytics event below both give 3
        // files.
        world->server().writeRemoteFile(site.pid(), "index.html", "v2");
        world->server().writeRemoteFile(site.pid(), "news.html", "news");
        world->server().deleteRemoteFile(site.pid(), "old.html");
        // This path changed only here, so it is neither fetched nor counted among the three.
        writeFile(folder + "/about.html", "my own about");

        Recorder recorder;
        SiteDownloader downloader(world->services(), recorder.callbacks());
        presented(world->toast, downloader.startDownload(site, true));

        QCOMPARE(readFile(folder + "/index.html"), QByteArray("v2"));
        QCOMPARE(readFile(folder + "/news.html"), QByteArray("news"));
        QVERIFY(!QFileInfo::exists(folder + "/old.html"));
        QCOMPARE(readFile(folder + "/about.html"), QByteArray("my own about"));
        QCOMPARE(recorder.progress.first(), 0.0);
        QCOMPARE(recorder.completed, QList<qint64> {site.id()});
        QVERIFY(recorder.failed.isEmpty());

        const QString line = lastActivity();
        QCOMPARE(detailKeys(line), (QStringList {"sitePid", "site", "filesCount", "paths", "scope", "flow"}));
        QVERIFY2(line.startsWith("[Download changes] sitePid=" + site.pid() + " | site=" + site.title()
                     + " | filesCount=3 | paths=["),
            qPrintable(line));
        // The value has the form "[a, b, c]". Dropping the first and last character removes the
        // brackets, and sorting keeps the check independent of the order in which the changes were
        // found.
        QStringList paths = detail(line, "paths").mid(1).chopped(1).split(", ");
        paths.sort();
        QCOMPARE(paths, (QStringList {"index.html", "news.html", "old.html"}));
        QVERIFY(line.endsWith(" | scope=all-files | flow=partial-download"));
        QCOMPARE(world->toast.shown.last(), "success: Changes downloaded successfully.");
        const QJsonObject event = lastDownloadEvent();
        QCOMPARE(event.value("site_pid").toString(), site.pid());
        QCOMPARE(event.value("download_type").toString(), QStringLiteral("partial"));
        QCOMPARE(event.value("files_count").toInt(), 3);

        // The second run gets the same, by now outdated, site value. It still finds nothing to
        // fetch, because the first run brought the stored state up to date.
        const int linesBefore = world->activityLines().size();
        Recorder again;
        SiteDownloader second(world->services(), again.callbacks());
        presented(world->toast, second.startDownload(site, true));
        QCOMPARE(world->toast.shown.last(), "success: No changes to download.");
        QCOMPARE(again.progress, QList<double> {0.0});
        // A run with nothing to fetch ends through onError although its toast reads as a success.
        // Progress stops at 0.0 and onComplete is not called, so a caller that reacts to onError
        // must not take it as proof of an error message.
        QCOMPARE(again.failed, QList<qint64> {site.id()});
        QCOMPARE(world->activityLines().size(), linesBefore);
    }

    // The conflict dialog's call: only the ticked file, its own texts; a failure keeps the
    // caller's details after the error.
    void selectedFiles()
    {
        const SiteModel site = downloadedSite("delta", {{"index.html", "v1"}, {"about.html", "a1"}});
        // Both files move on at the service, but only index.html is ticked. That about.html still
        // reads "a1" shows that the selection limits the pull, not the list of changes.
        world->server().writeRemoteFile(site.pid(), "index.html", "v2");
        world->server().writeRemoteFile(site.pid(), "about.html", "a2");
        // The caller's details come last in the log line, both after a success and after a
        // failure.
        const LogDetails flow {{"flow", "conflict-resolution"}};

        Recorder recorder;
        SiteDownloader downloader(world->services(), recorder.callbacks());
        presented(world->toast,
            downloader.downloadSelectedFiles(
                {"index.html"}, "Resolve conflicts download", flow, site, "Conflicts resolved successfully.", true));
        QCOMPARE(readFile(*site.localPath() + "/index.html"), QByteArray("v2"));
        QCOMPARE(readFile(*site.localPath() + "/about.html"), QByteArray("a1"));
        QCOMPARE(recorder.completed, QList<qint64> {site.id()});
        QCOMPARE(lastActivity(),
            "[Resolve conflicts download] sitePid=" + site.pid() + " | site=" + site.title()
                + " | filesCount=1 | paths=[index.html] | scope=selected-files | flow=conflict-resolution");
        QCOMPARE(world->toast.shown.last(), "success: Conflicts resolved successfully.");

        // The same downloader is used again, so one instance has to cope with a second run.
        // Completed still holds the id from the first call, and failed receives its only entry
        // from this one.
        world->server().failNext("POST", "/v1/sites/download-files/" + site.pid(), 500);
        presented(world->toast,
            downloader.downloadSelectedFiles(
                {"about.html"}, "Resolve conflicts download", flow, site, "Conflicts resolved successfully.", true));
        QCOMPARE(recorder.failed, QList<qint64> {site.id()});
        QCOMPARE(readFile(*site.localPath() + "/about.html"), QByteArray("a1"));
        const QString line = lastActivity();
        // On failure the file count is still logged, directly followed by the error; the paths and
        // the scope of the success line do not stand between them.
        QVERIFY2(line.startsWith("[Resolve conflicts download failed] sitePid=" + site.pid() + " | site=" + site.title()
                     + " | filesCount=1 | error="),
            qPrintable(line));
        QVERIFY(line.endsWith(" | flow=conflict-resolution"));
        QCOMPARE(world->toast.shown.last(), "error: (generic)");
    }

    // A comparison that cannot be made is a failure, not "no changes".
    void partialDownloadWhenTheServiceCannotBeAsked()
    {
        const SiteModel site = downloadedSite("beta-unasked", {{"index.html", "v1"}});
        // The fault hits the file listing that the comparison needs, so the run fails before it
        // can know whether there are changes.
        world->server().failNext("GET", "/v1/sites/files/" + site.pid(), 500);

        Recorder recorder;
        SiteDownloader downloader(world->services(), recorder.callbacks());
        presented(world->toast, downloader.startDownload(site, true));

        QCOMPARE(recorder.failed, QList<qint64> {site.id()});
        QCOMPARE(world->toast.shown.last(), "error: (generic)");
        QVERIFY2(
            lastActivity().startsWith("[Download changes failed] sitePid=" + site.pid()), qPrintable(lastActivity()));
        // The failure line still names the flow, so it can be told from a failed pull started by
        // the conflict dialog.
        QCOMPARE(detail(lastActivity(), "flow"), QStringLiteral("partial-download"));
    }

    void failedFullDownload_data()
    {
        // The expected keys show how far a run got. Without a link there is no downloadUrl;
        // without a usable folder name or root folder there is no destination; a cut-off archive
        // or a failed move comes after both are known.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("error");
        QTest::newRow("download link refused")
            << "link" << QStringList {"sitePid", "site", "error"} << "Exception: Failed to get download URL";
        QTest::newRow("no root folder") << "root" << QStringList {"sitePid", "site", "downloadUrl", "error"}
                                        << "Exception: Local folder path not set";
        QTest::newRow("slug leaves the root folder")
            << "slug" << QStringList {"sitePid", "site", "downloadUrl", "error"}
            << "Exception: The service gave the website \"failing-slug\" no name that can be a folder name";
        // No particular text is expected here, since an empty prefix matches anything. The test
        // still demands that the error is not empty.
        QTest::newRow("archive cut off") << "archive"
                                         << QStringList {"sitePid", "site", "destination", "downloadUrl", "error"}
                                         << "";
        QTest::newRow("folder cannot move into place")
            << "move" << QStringList {"sitePid", "site", "destination", "downloadUrl", "error"}
            << "Failed to rename folder: ";
    }

    // Whatever fails, the archive and the unpacked copy are gone, the record is untouched, and
    // the failure is logged with what was known.
    void failedFullDownload()
    {
        QFETCH(QString, fault);
        QFETCH(QStringList, keys);
        QFETCH(QString, error);
        // The fault is part of the slug, so each row works on a website of its own, such as
        // failing-link or failing-move.
        SiteModel site = storedSite("failing-" + fault, {{"index.html", "v1"}, {"css/a.css", "a{}"}});
        if (fault == "link")
            world->server().failNext("GET", "/v1/sites/download/" + site.pid(), 500);
        if (fault == "root")
            settle(world->preferences->remove(SharedPreferencesConstants::localFolderPath));
        // Only the passed model gets this slug; the stored record keeps its own. Joined to the
        // root folder it would point to a folder beside the root, which is why the test looks
        // there for "escape" further down.
        if (fault == "slug")
            site = site.copyWith({.slug = QStringLiteral("../escape")});
        // The wildcard is needed because the archive's name is known only once the service has
        // handed out the link.
        if (fault == "archive")
            world->server().dropNext("GET", "/downloads/*");
        // The parent folder "gone" does not exist, so the unpacked copy cannot be renamed to this
        // place. The download gets through every earlier step and fails at the last move.
        if (fault == "move")
            site = site.copyWith({.localPath = world->root() + "/gone/failing-move"});

        Recorder recorder;
        SiteDownloader downloader(world->services(), recorder.callbacks());
        presented(world->toast, downloader.startDownload(site, false));

        QCOMPARE(recorder.failed, QList<qint64> {site.id()});
        QVERIFY(recorder.completed.isEmpty());
        QCOMPARE(world->toast.shown.last(), "error: (generic)");
        // Checked for each fault, also for those that strike after the archive has arrived, when
        // temporaries would exist to be left behind.
        QCOMPARE(leftovers(world->root()), QStringList());
        QVERIFY(!QFileInfo::exists(world->root() + "/failing-" + fault));
        QVERIFY(!QFileInfo::exists(QFileInfo(world->root()).path() + "/escape"));
        QVERIFY(!storedRecord(site.id())->isDownloaded());

        const QString line = lastActivity();
        QVERIFY2(line.startsWith("[Full site download failed] sitePid=" + site.pid() + " | site=" + site.title()),
            qPrintable(line));
        QCOMPARE(detailKeys(line), keys);
        // The text is compared by its start, because the rename error goes on with details that
        // the row does not fix.
        QVERIFY2(detail(line, "error").startsWith(error) && !detail(line, "error").isEmpty(), qPrintable(line));
    }

    // Temporaries never take a name that a user or another website may hold: a stale
    // "<id>_temp", a folder "<id>" (the slug the service made from "1.zip") and "<slug>.zip" stay
    // as they were, and nothing of theirs is moved into a website folder, whether the download
    // fails or works.
    void namesOfOthersAreLeftAlone()
    {
        const SiteModel site = downloadedSite("names", {{"index.html", "v1"}});
        const QString root = world->root();
        // For a website with id 7 this is root/7_temp/stale.html, a name that a download could
        // easily pick for its own unpacking folder.
        const QString stale = root + "/" + QString::number(site.id()) + "_temp/stale.html";
        writeFile(stale, "left by an interrupted run");
        Recorder recorder;
        SiteDownloader downloader(world->services(), recorder.callbacks());
        world->server().dropNext("GET", "/downloads/*");
        // The first run loses its archive and the second one succeeds, both with a forced full
        // download. The recorder therefore ends with exactly one failure and one completion.
        presented(world->toast, downloader.startDownload(site, false, true));
        presented(world->toast, downloader.startDownload(site, false, true));
        QCOMPARE(recorder.failed, QList<qint64> {site.id()});
        QCOMPARE(recorder.completed, QList<qint64> {site.id()});
        QCOMPARE(readFile(root + "/names/index.html"), QByteArray("v1"));
        // If the download unpacked into the stale folder and moved it into place, this file would
        // turn up in the website.
        QVERIFY(!QFileInfo::exists(root + "/names/stale.html"));
        QCOMPARE(readFile(stale), QByteArray("left by an interrupted run"));

        const SiteModel bulk = world->remoteSite("bulk-names", {{"index.html", "bulk"}});
        // For a website with id 8 this is root/8/index.html, which is also where a website with
        // the slug "8" would live.
        const QString numbered = root + "/" + QString::number(bulk.id()) + "/index.html";
        writeFile(numbered, "the website whose slug is this id");
        writeFile(root + "/bulk-names.zip", "the user's own archive");
        DownloadPopupController controller(&world->navigation, &world->toast, world->sites.get(), world->files.get(),
            world->preferences.get(), world->database.get(), world->activityLog.get());
        settle(controller.whenLoaded());
        // Each item is set explicitly, the others to false, because the list can also offer
        // websites that other tests left on the service.
        for (const SiteModel &item : controller.items())
            item.isSelected()->setValue(item.id() == bulk.id());
        settle(controller.onDownloadTap());
        QCOMPARE(readFile(root + "/bulk-names/index.html"), QByteArray("bulk"));
        QCOMPARE(readFile(numbered), QByteArray("the website whose slug is this id"));
        QCOMPARE(readFile(root + "/bulk-names.zip"), QByteArray("the user's own archive"));

        // Removed by hand because these names are just what leftovers() looks for; later tests
        // expect it to find nothing.
        QDir(QFileInfo(stale).path()).removeRecursively();
        QDir(QFileInfo(numbered).path()).removeRecursively();
        QFile::remove(root + "/bulk-names.zip");
    }

    void replacedLocalWork_data()
    {
        QTest::addColumn<bool>("trashUsable");
        QTest::newRow("to the trash") << true;
        QTest::newRow("trash unusable") << false;
    }

    // A re-download over edits never uploaded keeps them: in the trash, or beside the new folder.
    void replacedLocalWork()
    {
        QFETCH(bool, trashUsable);
        // Each row has its own slug, so the first row finds its name free in the trash and the
        // expected path needs no added number.
        const QString slug = trashUsable ? "gamma-trash" : "gamma-beside";
        const SiteModel site = downloadedSite(slug, {{"index.html", "v1"}});
        const QString folder = *site.localPath();
        // One edited file and one that the service has never seen: both exist only on this
        // computer and would be lost if the folder were simply overwritten.
        writeFile(folder + "/index.html", "my edit");
        writeFile(folder + "/notes/todo.txt", "mine");

        // An optional limits the broken trash to the download itself. It is filled in place, since
        // the temporary folder inside it cannot be copied, and reset right after the run so that
        // the checks see the real environment again.
        std::optional<UnusableTrash> unusable;
        if (!trashUsable)
            unusable.emplace();
        Recorder recorder;
        SiteDownloader downloader(world->services(), recorder.callbacks());
        presented(world->toast, downloader.startDownload(site, false, true));
        unusable.reset();

        QCOMPARE(readFile(folder + "/index.html"), QByteArray("v1"));
        // The new folder replaces the old one as a whole. If the archive were unpacked over it,
        // the notes would still be here.
        QVERIFY(!QFileInfo::exists(folder + "/notes"));
        const QString line = lastActivity();
        QVERIFY2(line.startsWith("[Full site download] "), qPrintable(line));
        QCOMPARE(detailKeys(line), (QStringList {"sitePid", "site", "destination", "downloadUrl", "replacedFolder"}));
        const QString replaced = detail(line, "replacedFolder");
        if (trashUsable) {
            // The desktop trash keeps its content under Trash/files in the user's data folder, and
            // the folder goes there under its own name.
            QCOMPARE(replaced, qEnvironmentVariable("XDG_DATA_HOME") + "/Trash/files/" + slug);
        } else {
            // The folder keeps its path and gains " (replaced ...)" with eight digits, a dash and
            // six digits. The path is escaped because characters such as dots have a meaning of
            // their own in a pattern.
            const QRegularExpression beside(
                QRegularExpression::escape(folder) + QStringLiteral(" \\(replaced \\d{8}-\\d{6}\\)"));
            // The pattern has no anchors, so the captured length is compared with the whole text.
            // A path with anything before or after the expected form fails.
            QVERIFY2(beside.match(replaced).hasMatch() && beside.match(replaced).capturedLength() == replaced.size(),
                qPrintable(replaced));
        }
        // The logged path is used to read the files, so the log line really leads the user to the
        // work that was set aside.
        QCOMPARE(readFile(replaced + "/index.html"), QByteArray("my edit"));
        QCOMPARE(readFile(replaced + "/notes/todo.txt"), QByteArray("mine"));
    }

    // A file saved in the folder right after the new content took its place, before the rows are
    // written, is the user's work: it shows as a local change, never as in step with the service.
    void editsSavedAsTheFullDownloadEnds()
    {
        const SiteModel site = downloadedSite("delta-edit", {{"index.html", "v1"}});
        const QString folder = *site.localPath();
        Recorder recorder;
        SiteOperationCallbacks callbacks = recorder.callbacks();
        // Replaces the recorder's own progress callback, so its progress list stays empty in this
        // test. The lambda holds a reference to folder, which lives until the test ends.
        callbacks.onProgress = [&folder](qint64, double value) {
            // Writes at the one step between the move into place and the writing of the rows. If
            // that step were no longer reported, nothing would be written and the check for a
            // local change would fail, so the test cannot pass without the edit.
            if (value == 0.9)
                writeFile(folder + "/index.html", "saved meanwhile");
        };
        SiteDownloader downloader(world->services(), callbacks);
        presented(world->toast, downloader.startDownload(site, false, true));
        // The row must hold the hash of what was downloaded, "v1", not of what lies on disk when
        // the row is written. Hashing the disk at that point would record "saved meanwhile" as in
        // step and hide the edit.
        const SyncResult changes = settle(world->fileSync->detectChanges(storedRecord(site.id()).value()));
        QCOMPARE(changes.localPaths(), QStringList {"index.html"});
        QCOMPARE(changes.remotePaths(), QStringList());
        QCOMPARE(changes.conflictPaths(), QStringList());
    }

    void namesFromTheService_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("plain") << "blog" << true;
        QTest::newRow("archive name") << "blog_download_1.zip" << true;
        QTest::newRow("climbs out") << "../blog" << false;
        // This name would resolve to root/blog, inside the root folder, and is refused all the
        // same: it is not a plain name, and it would reach a folder that another website may own.
        QTest::newRow("into a neighbour") << "a/../blog" << false;
        QTest::newRow("nested") << "a/blog" << false;
        QTest::newRow("absolute") << "/etc" << false;
        QTest::newRow("the root itself") << "." << false;
        // An empty name, like a single dot, would mean the root folder itself, and a full download
        // replaces the folder it targets.
        QTest::newRow("empty") << "" << false;
    }

    // A slug names one folder directly in the root folder, or nothing at all.
    void namesFromTheService()
    {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        // inRoot either returns the joined path or throws. A bad name that gets through is caught
        // by the check after the comparison, a good name that is refused by the one in the
        // handler.
        try {
            QCOMPARE(DownloadNames::inRoot(world->root(), name), world->root() + "/" + name);
            QVERIFY(accepted);
        } catch (const std::exception &error) {
            QVERIFY2(!accepted, qPrintable(errorText(error)));
        }
    }

    // When the trash refuses, every replaced copy is kept, however close together they come.
    void setAsideKeepsEveryCopy()
    {
        // The trash is passed in as a function, so a refusal can be had without touching the
        // environment. It always returns false, which forces the copy to stay beside the folder.
        const ReplacedWork::Trash refusing = [](const QString &, QString *) { return false; };
        const QString folder = world->root() + "/twice";
        QStringList places;
        for (const char *content : {"first", "second"}) {
            // The folder was moved away by the previous round, so this makes it anew under the
            // same path. Both rounds can fall into the same second, where a time stamp alone would
            // give the same name twice.
            writeFile(folder + "/index.html", content);
            const std::optional<QString> place = ReplacedWork::setAsideNow(folder, refusing);
            QVERIFY(place);
            places << *place;
        }
        QVERIFY(places[0] != places[1]);
        QCOMPARE(readFile(places[0] + "/index.html"), QByteArray("first"));
        QCOMPARE(readFile(places[1] + "/index.html"), QByteArray("second"));
        QVERIFY(!QFileInfo::exists(folder));
        // Nothing is at the path any more, so there is nothing to set aside and no place to
        // report.
        QCOMPARE(ReplacedWork::setAsideNow(folder, refusing), std::nullopt);
        for (const QString &place : places)
            QDir(place).removeRecursively();
    }

    // Three chosen websites, one of them failing: the other two are stored in list order, the
    // failure is logged, and the run ends on the sites screen with a toast naming the website that
    // did not arrive. Rows come from what the listing verified: a file the archive brings that the
    // service does not list gets none.
    void bulkDownload()
    {
        // Stored here but never downloaded. It must not be offered, which shows that a stored
        // record alone keeps a website off the list.
        const SiteModel local = storedSite("bulk-local", {{"index.html", "here"}});
        const SiteModel one = world->remoteSite("bulk-one", {{"index.html", "one"}, {"img/a.svg", "<svg/>"}});
        const SiteModel two = world->remoteSite("bulk-two", {{"index.html", "two"}});
        const SiteModel three = world->remoteSite("bulk-three", {{"index.html", "three"}});
        // The failing website is in the middle, so the run has to go on after a failure to reach
        // the third one.
        world->server().failNext("GET", "/v1/sites/download/" + two.pid(), 500);
        world->server().serveNextArchive(one.pid(),
            makeZip({{"bulk-one/index.html", "one"}, {"bulk-one/img/a.svg", "<svg/>"},
                {"bulk-one/extra.txt", "only in the archive"}}));
        // A folder of the user's own already has the name of the third website.
        writeFile(world->root() + "/bulk-three/keep.txt", "my own");
        // New records take their sort position from this count. With 12 stored websites the first
        // success gets 12 and the second 13; the failed one in between uses up no number.
        const int countBefore = settle(world->database->getSitesCount());
        const int linesBefore = world->activityLines().size();
        const qsizetype toastsBefore = world->toast.shown.size();
        world->navigation.calls.clear();
        world->analyticsEvents("site_downloaded"); // sends what earlier tests queued
        // The count of link requests at the end of this test has to start from zero.
        world->server().clearRecords();

        DownloadPopupController controller(&world->navigation, &world->toast, world->sites.get(), world->files.get(),
            world->preferences.get(), world->database.get(), world->activityLog.get());
        settle(controller.whenLoaded());

        QSet<qint64> localIds;
        // Compares the offer with the whole local table, so websites stored by earlier tests are
        // covered too.
        for (const SiteModel &site : settle(world->database->getAllSites()))
            localIds.insert(site.id());
        QList<qint64> offered;
        for (const SiteModel &item : controller.items()) {
            QVERIFY2(!localIds.contains(item.id()), qPrintable(item.slug()));
            QVERIFY(!item.isSelected()->value());
            offered << item.id();
        }
        QVERIFY(offered.contains(one.id()) && offered.contains(two.id()) && offered.contains(three.id()));
        QVERIFY(offered.indexOf(one.id()) < offered.indexOf(three.id()));
        QVERIFY(!offered.contains(local.id()));

        QSignalSpy selection(&controller, &DownloadPopupController::selectionChanged);
        controller.selectDeselectAll(true);
        QVERIFY(controller.isAnySelected());
        controller.selectDeselectAll(false);
        QVERIFY(!controller.isAnySelected());
        // Each item reports its own change, once when selected and once when deselected: three
        // offered websites give six signals.
        QCOMPARE(selection.size(), 2 * offered.size());
        for (const SiteModel &item : controller.items())
            if (item.id() == one.id() || item.id() == two.id() || item.id() == three.id())
                item.isSelected()->setValue(true);

        QSignalSpy downloading(&controller, &DownloadPopupController::isDownloadingChanged);
        // The coroutine runs up to its first suspension before the call returns, so the
        // downloading flag is already set on the next line although nothing has been waited for.
        QCoro::Task<OperationOutcome> run = controller.onDownloadTap();
        QVERIFY(controller.isDownloading());
        // A second press while the first run is under way. It has to end without starting a
        // download; the two signals and the three link requests checked below would otherwise be
        // more.
        settle(controller.onDownloadTap());
        const OperationOutcome outcome = settle(std::move(run));
        QCOMPARE(int(outcome.result), int(OperationOutcome::Result::partlyDone));
        QCOMPARE(outcome.done, (QStringList {"bulk-one", "bulk-three"}));
        QCOMPARE(outcome.left.size(), 1);
        QCOMPARE(outcome.left.first().path, "bulk-two");
        QVERIFY(!controller.isDownloading());
        QCOMPARE(downloading.size(), 2);
        QCOMPARE(downloading.at(0).at(0).toBool(), true);
        QCOMPARE(downloading.at(1).at(0).toBool(), false);

        const std::optional<SiteModel> storedOne = storedRecord(one.id());
        const std::optional<SiteModel> storedThree = storedRecord(three.id());
        QVERIFY(storedOne && storedThree);
        // A website that failed leaves no record, so it will be offered again the next time the
        // list is loaded.
        QVERIFY(!storedRecord(two.id()));
        QCOMPARE(storedOne->sort(), countBefore);
        QCOMPARE(storedThree->sort(), countBefore + 1);
        QCOMPARE(storedOne->localPath(), std::optional<QString>(world->root() + "/bulk-one"));
        QVERIFY(storedOne->isDownloaded() && storedOne->lastSyncAt());
        QCOMPARE(storedOne->title(), one.title());
        QCOMPARE(storedOne->fullUrl(), one.fullUrl());
        const QHash<QString, FileSnapshotHashes> snapshots = settle(world->database->getFileSnapshotsFull(one.id()));
        QCOMPARE(snapshots.value("img/a.svg"), (FileSnapshotHashes {md5("<svg/>"), md5("<svg/>")}));
        QCOMPARE(snapshots.size(), 2);
        QCOMPARE(readFile(world->root() + "/bulk-three/index.html"), QByteArray("three"));
        // The user's folder was not merged with the website. The file is read further down from
        // the place named in the log.
        QVERIFY(!QFileInfo::exists(world->root() + "/bulk-three/keep.txt"));
        QCOMPARE(leftovers(world->root()), QStringList());
        QVERIFY(!QFileInfo::exists(world->root() + "/bulk-two"));

        const QStringList lines = world->activityLines().mid(linesBefore);
        QCOMPARE(lines.size(), 3);
        // In a bulk download the link comes before the destination, the reverse of the single
        // download, and the flow is added.
        QCOMPARE(detailKeys(lines[0]), (QStringList {"sitePid", "site", "downloadUrl", "destination", "flow"}));
        QVERIFY2(lines[0].startsWith("[Full site download] sitePid=" + one.pid() + " | site=" + one.title()),
            qPrintable(lines[0]));
        QCOMPARE(detail(lines[0], "destination"), world->root() + "/bulk-one");
        QCOMPARE(detail(lines[0], "downloadUrl"), world->server().baseUrl() + "/downloads/[hidden]");
        QCOMPARE(detail(lines[0], "flow"), QStringLiteral("bulk-download"));
        QCOMPARE(lines[1],
            "[Full site download failed] sitePid=" + two.pid() + " | site=" + two.title()
                + " | error=Exception: Failed to get download URL | flow=bulk-download");
        // Only the third website met an existing folder, so only its line names a replaced one,
        // after the flow.
        QCOMPARE(detailKeys(lines[2]),
            (QStringList {"sitePid", "site", "downloadUrl", "destination", "flow", "replacedFolder"}));
        QCOMPARE(readFile(detail(lines[2], "replacedFolder") + "/keep.txt"), QByteArray("my own"));

        // One toast for the whole run: the two successes show none of their own.
        QCOMPARE(world->toast.shown.mid(toastsBefore), QStringList {"error: Not downloaded: bulk-two"});
        QCOMPARE(world->navigation.calls, (QStringList {"backFromPopup", "to /sites"}));
        // The second press fetched nothing: one download link per website.
        int linkRequests = 0;
        // The slash after "download" keeps requests to download-files out of the count. The failed
        // request for the second website is included.
        for (const QJsonValue &request : world->server().requests())
            if (request.toObject().value("path").toString().startsWith("/v1/sites/download/"))
                ++linkRequests;
        QCOMPARE(linkRequests, 3);
        // Records were cleared above: any event now came from the bulk download.
        QCOMPARE(world->analyticsEvents("site_downloaded").size(), 0);
    }

    // A dialog closed during the run takes its controller along; the end of the run then closes
    // no other dialog, and still shows the sites.
    void bulkDownloadOutlivingItsDialog()
    {
        const SiteModel site = world->remoteSite("bulk-closed", {{"index.html", "x"}});
        auto controller
            = std::make_unique<DownloadPopupController>(&world->navigation, &world->toast, world->sites.get(),
                world->files.get(), world->preferences.get(), world->database.get(), world->activityLog.get());
        settle(controller->whenLoaded());
        for (const SiteModel &item : controller->items())
            item.isSelected()->setValue(item.id() == site.id());
        world->navigation.calls.clear();
        // The run is started but not waited for, so the controller can be destroyed while the
        // coroutine is suspended. From then on the coroutine must not use the controller's
        // members; the services it was given belong to the world and live on.
        QCoro::Task<OperationOutcome> run = controller->onDownloadTap();
        controller.reset();
        settle(std::move(run));
        // There is no "backFromPopup" here: the dialog is already gone, and going back would close
        // whatever was opened since.
        QCOMPARE(world->navigation.calls, QStringList {"to /sites"});
        QVERIFY(settle(world->database->getSiteById(site.id())).has_value());
    }

    // A pull that leaves a path alone (here a folder that is a link out of the website) is no plain
    // success: the outcome is partly done and names the path and why, and the toast says so.
    void aPullThatSkipsALinkSaysSo()
    {
        const SiteModel site = downloadedSite("linked-docs", {{"a.html", "a"}, {"docs/x.html", "x"}});
        // Declared before the run and kept to the end of the test, so the link has a real target
        // throughout.
        const QTemporaryDir outside;
        writeFile(outside.filePath("x.html"), "outside");
        // The real folder has to go first, because the link takes its name.
        QVERIFY(QDir(*site.localPath() + "/docs").removeRecursively());
        QVERIFY(QFile::link(outside.path(), *site.localPath() + "/docs"));
        // The service has a newer version of a file whose local path now leads through the link.
        // Writing it would change the file in the outside folder.
        world->server().writeRemoteFile(site.pid(), "docs/x.html", "x2");
        world->server().writeRemoteFile(site.pid(), "a.html", "a2");

        Recorder recorder;
        SiteDownloader downloader(world->services(), recorder.callbacks());
        const OperationOutcome outcome = presented(world->toast,
            downloader.downloadSelectedFiles(
                {"a.html", "docs/x.html"}, "Download changes", {}, site, "Changes downloaded successfully.", true));
        QCOMPARE(int(outcome.result), int(OperationOutcome::Result::partlyDone));
        // The path left alone does not stop the other one: a.html arrives, and only docs/x.html is
        // listed as left, with its reason.
        QCOMPARE(outcome.done, QStringList {"a.html"});
        QCOMPARE(outcome.left, (QList<LeftPath> {{"docs/x.html", "leads out of the site folder"}}));
        QCOMPARE(world->toast.shown.last(),
            "error: Some files were left as they are:\nLeft docs/x.html: leads out of the site folder");
        QCOMPARE(readFile(*site.localPath() + "/a.html"), QByteArray("a2"));
        QCOMPARE(readFile(outside.filePath("x.html")), QByteArray("outside"));
    }

    void bulkDownloadThatCannotStart()
    {
        // Armed before the controller is created, because the controller loads its list without
        // being told to; whenLoaded only waits for it.
        world->server().failNext("GET", "/v1/sites", 500);
        const qsizetype toastsBefore = world->toast.shown.size();
        DownloadPopupController unlisted(&world->navigation, &world->toast, world->sites.get(), world->files.get(),
            world->preferences.get(), world->database.get(), world->activityLog.get());
        settle(unlisted.whenLoaded());
        QVERIFY(unlisted.items().isEmpty());
        QCOMPARE(world->toast.shown.mid(toastsBefore), QStringList {"error: (generic)"});

        // Guarantees at least one website to offer, so that the missing root folder is what stops
        // the run, not an empty selection.
        world->remoteSite("bulk-rootless", {{"index.html", "x"}});
        DownloadPopupController controller(&world->navigation, &world->toast, world->sites.get(), world->files.get(),
            world->preferences.get(), world->database.get(), world->activityLog.get());
        settle(controller.whenLoaded());
        QVERIFY(!controller.items().isEmpty());
        controller.selectDeselectAll(true);
        // Removed after the list has loaded and before the press, so the failure belongs to the
        // download. The cleanup after the test restores it.
        settle(world->preferences->remove(SharedPreferencesConstants::localFolderPath));
        world->navigation.calls.clear();
        settle(controller.onDownloadTap());
        QVERIFY(!controller.isDownloading());
        QCOMPARE(world->toast.shown.last(), "error: (generic)");
        // No navigation at all: the dialog stays open, so the user can try again.
        QVERIFY(world->navigation.calls.isEmpty());
        QVERIFY(!QFileInfo::exists(world->root() + "/bulk-rootless"));
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so its moc file is included at the end,
// after the class it refers to.
VANTLE_TEST_MAIN(SiteDownloadsTest)
#include "site-downloads.test.moc"
