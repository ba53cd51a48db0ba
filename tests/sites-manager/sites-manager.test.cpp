/*
 * Runs a SitesManagerService against a SitesWorld that supplies the database, the service's
 * server, the preferences, the popup and the toast. A typical test puts websites on disk and on
 * the server, changes one side, settles a load or check on the manager, and reads the outcome from
 * its state, the activity log or the server's request records. The world is built once and shared,
 * so the per-test setup empties the database and resets toasts, faults and plan before each run.
 * Checks are coroutines: their result may be read only after settle() has returned. A manager from
 * manager() is handed to finish() at the end, so that its own passes are over before it is
 * destroyed.
 */
#include "console-lines.h"
#include "core/auth/auth.service.h"
#include "core/database/database.service.h"
#include "core/feedback/url-launcher.service.h"
#include "core/files/site-transfer-lock.h"
#include "core/platform/browser-hand-over.h"
#include "core/shared-preferences/shared-preferences.service.h"
#include "core/sites-manager/sites-manager.service.h"
#include "core/sites/sites.service.h"
#include "core/sync/file-sync.service.h"
#include "recording-opener.h"
#include "settle.h"
#include "sites-world.h"
#include "test-environment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <functional>

namespace {

using Flag = SitesManagerService::Flag;
using Count = SitesManagerService::Count;

// No timer ticks unless a test asks for them.
SitesManagerService::Periods quiet()
{
    // Order is local check, remote check, profile refresh. With zeros, init() creates no local
    // timer, and a test's counts change only through the checks it settles itself.
    return {std::chrono::seconds(0), std::chrono::seconds(0), std::chrono::seconds(0)};
}

} // namespace

class SitesManagerTest : public QObject {
    Q_OBJECT

private:
    // Declared before m_urls because the launcher is given pointers to this world's toast and
    // config: members are destroyed in reverse order, so the launcher goes first.
    std::unique_ptr<SitesWorld> m_world;
    std::unique_ptr<UrlLauncherService> m_urls;
    // Filled by the RecordingOpener, so a test can compare which URLs were opened. The per-test
    // setup does not empty it; a test that reads it clears it first.
    QList<QUrl> m_opened;
    // Keeps growing over the whole run. The per-test setup deletes database rows but no websites
    // on the server, so restarting at site1 would reuse a slug.
    int m_slugs = 0;

    // Every call gives a manager with fresh state on top of the shared world: what the database
    // and the server hold carries over, counts, flags and cached lists do not.
    std::unique_ptr<SitesManagerService> manager(SitesManagerService::Periods periods = quiet())
    {
        return std::make_unique<SitesManagerService>(m_world->services(), &m_world->popup, m_urls.get(), periods);
    }

    // Lets every pass the manager started on its own end before it goes away.
    void finish(std::unique_ptr<SitesManagerService> &sites)
    {
        settle(sites->whenIdle());
        // Resets through the reference, so the test's own pointer is null afterwards.
        sites.reset();
    }

    // Gives a website whose files are the same on the server, in its local folder and in the
    // database, so a first check finds no changes. Keys are paths relative to the site's folder.
    SiteModel downloadedSite(const QMap<QString, QByteArray> &files)
    {
        return m_world->downloadedSite(QStringLiteral("site%1").arg(++m_slugs), files);
    }

    // Replaces the whole content, since WriteOnly truncates, and creates the file if it is new.
    // The site must have a local path and its folder must exist. QFile closes on return, so a
    // check started right after reads the full content. A failed open ends only this helper, not
    // the calling test, though the test is still marked failed.
    void writeLocal(const SiteModel &site, const QString &path, const QByteArray &content)
    {
        QFile file(*site.localPath() + "/" + path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // How many times the service was asked for the file lists since its records were cleared.
    int filesByPids()
    {
        // Each comparison adds 0 or 1. Clear the server's records first, or requests from the
        // setup are counted as well.
        int count = 0;
        for (const QJsonValue &request : m_world->server().requests())
            count += request.toObject().value("path").toString() == "/v1/sites/files-by-pids";
        return count;
    }

    // Matches the closing bracket too, so "State update" does not pick up an action whose name
    // merely starts that way. Log order is kept, which lets callers use last() for the newest
    // line.
    QStringList linesOf(const QString &action)
    {
        QStringList found;
        for (const QString &line : m_world->activityLines())
            if (line.startsWith("[" + action + "]"))
                found << line;
        return found;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_world = std::make_unique<SitesWorld>();
        // When initTestCase() fails, Qt Test runs none of the test functions, so they may rely on
        // a world that is ready.
        QVERIFY2(m_world->isReady(), qPrintable(m_world->errorText()));
        m_urls = std::make_unique<UrlLauncherService>(
            &m_world->toast, &m_world->config, std::make_unique<RecordingOpener>(&m_opened));
    }

    // Qt Test calls this before every test function, and again before every data row of one.
    void init()
    {
        // Rows left by an earlier test would be loaded by the next manager and break tests that
        // compare the length or order of the list.
        for (const SiteModel &site : settle(m_world->database->getAllSites()))
            settle(m_world->database->deleteSite(site.id()));
        m_world->toast.shown.clear();
        m_world->server().clearFaults();
        // A roomy active plan, so that the expired or full plan set by one test does not raise
        // flags in the next.
        m_world->server().setPlan({{"status", "active"}, {"sites", 100}, {"storage", 1e12},
            {"usage_sites", QJsonValue::Null}, {"usage_storage", QJsonValue::Null}});
        // setPlan() changes the server only; the app side learns of the plan through this refresh,
        // so it has to come second.
        m_world->refreshProfile();
    }

    // Only a positive period gives a timer: 5 does, while 0 and -3 both mean none.
    void timersFollowTheirPeriods_data()
    {
        QTest::addColumn<int>("localSeconds");
        QTest::addColumn<bool>("localTimer");
        QTest::newRow("5 s") << 5 << true;
        QTest::newRow("0: none") << 0 << false;
        QTest::newRow("-3: none") << -3 << false;
    }

    void timersFollowTheirPeriods()
    {
        QFETCH(int, localSeconds);
        QFETCH(bool, localTimer);
        // Only the local period varies. The other two stay positive, so a missing local timer must
        // not take the remote or profile timer with it.
        auto sites = manager({std::chrono::seconds(localSeconds), std::chrono::seconds(60), std::chrono::seconds(600)});
        // Constructing the manager starts no timer; init() does. Work can therefore be set up on a
        // manager before anything ticks.
        QVERIFY(!sites->monitor().hasLocalSyncTimer() && !sites->monitor().hasRemoteSyncTimer()
            && !sites->monitor().hasProfileRefreshTimer());
        sites->init();
        QCOMPARE(sites->monitor().hasLocalSyncTimer(), localTimer);
        QVERIFY(sites->monitor().hasRemoteSyncTimer());
        QVERIFY(sites->monitor().hasProfileRefreshTimer());
        finish(sites);
    }

    // The list comes from the database only; a site that is not downloaded is never asked about.
    void loadingKeepsTheDatabaseOrderAndAsksOnlyForDownloadedSites()
    {
        const SiteModel first = downloadedSite({{"index.html", "one"}});
        // Exists on the server but has no local copy. Its fields are taken out so that the sort
        // value can be set before the row is inserted.
        SiteModel::Fields fields = m_world->remoteSite("elsewhere", {{"index.html", "x"}}).fields();
        // Places this site behind the first one, which is the order checked below.
        fields.sort = 1;
        const SiteModel notHere(fields);
        settle(m_world->database->insertSite(notHere));
        // Creating the sites made requests that name them, so the records are cleared to leave
        // only those of loadSites().
        m_world->server().clearRecords();

        auto sites = manager();
        QSignalSpy listed(&sites->state(), &SitesState::sitesChanged);
        settle(sites->loadSites());
        QCOMPARE(listed.size(), 1);
        QCOMPARE(sites->state().sites().size(), 2);
        QCOMPARE(sites->state().sites().at(0).id(), first.id());
        QCOMPARE(sites->state().sites().at(1).id(), notHere.id());
        // The cache is keyed by the service's pid, whereas flags and counts are keyed by the
        // database id.
        QVERIFY(sites->state().remoteFilesCache().contains(first.pid()));
        QVERIFY(!sites->state().remoteFilesCache().contains(notHere.pid()));
        for (const QJsonValue &request : m_world->server().requests())
            QVERIFY2(!request.toObject().value("path").toString().contains(notHere.pid()),
                qPrintable(request.toObject().value("path").toString()));
        QCOMPARE(sites->state().count(Count::localChanges, notHere.id()), 0);

        // Loading again with nothing changed tells no one.
        settle(sites->refreshSites());
        QCOMPARE(listed.size(), 1);
        finish(sites);
    }

    // A local edit is counted by both checks and logged once; a remote edit by the remote check.
    void changesAreCountedAndLoggedOncePerChange()
    {
        const SiteModel site
            = downloadedSite({{"index.html", "<h1>Hi</h1>"}, {"style.css", "body{}"}, {"app.js", "go()"}});
        auto sites = manager();
        settle(sites->loadSites());
        QCOMPARE(sites->state().flag(Flag::hasLocalChanges, site.id()), false);
        // A site without changes has no signature stored. The signature is what later lets a
        // repeated check recognise a state it has already logged.
        QVERIFY(!sites->state().lastStateSignatures().contains(site.id()));

        writeLocal(site, "index.html", "<h1>Edited</h1>");
        // Created before the check, so it sees the one write from 0 to 1 and would also see a
        // needless second write.
        QSignalSpy counts(&sites->state(), &SitesState::countChanged);
        settle(sites->monitor().checkAllSitesForLocalChanges());
        QCOMPARE(sites->state().getLocalChangedFilesCount(site.id()), 1);
        QVERIFY(sites->state().flag(Flag::hasLocalChanges, site.id()));
        QCOMPARE(counts.size(), 1);
        settle(sites->monitor().checkAllSitesForLocalChanges());
        QCOMPARE(counts.size(), 1); // the same value is not written again

        // Run twice on purpose: the second check finds the same state as the first and must add no
        // log line.
        settle(sites->monitor().checkSiteChanges(sites->state().sites().first()));
        settle(sites->monitor().checkSiteChanges(sites->state().sites().first()));
        QCOMPARE(sites->state().getLocalChangedFilesCount(site.id()), 1);
        // Lists of changed files appear only when they have entries: there is no remoteFiles part
        // here, while the line checked at the end of this test has both.
        const QString expected = "[State update] sitePid=" + site.pid() + " | site=" + site.title()
            + " | localChanges=1 | remoteChanges=0 | conflicts=0 | localFiles=[index.html]";
        QCOMPARE(linesOf("State update"), QStringList {expected});

        // A check without changes forgets the state, so the same change is logged anew.
        writeLocal(site, "index.html", "<h1>Hi</h1>");
        // The original bytes are back, so the site counts as unchanged although the file was
        // written again: what matters is the content, not the time of writing.
        settle(sites->monitor().checkSiteChanges(sites->state().sites().first()));
        QVERIFY(!sites->state().flag(Flag::hasLocalChanges, site.id()));
        writeLocal(site, "index.html", "<h1>Edited</h1>");
        settle(sites->monitor().checkSiteChanges(sites->state().sites().first()));
        QCOMPARE(linesOf("State update").size(), 2);

        // The local edit of index.html is still in place, so the next log line has to name one
        // file on each side.
        m_world->server().writeRemoteFile(site.pid(), "style.css", "body{color:red}");
        settle(sites->monitor().checkAllSitesForRemoteChanges());
        QCOMPARE(sites->state().getRemoteChangedFilesCount(site.id()), 1);
        QVERIFY(sites->state().flag(Flag::hasRemoteChanges, site.id()));
        QVERIFY(linesOf("State update").last().endsWith("localFiles=[index.html] | remoteFiles=[style.css]"));
        finish(sites);
    }

    // Deletions count only while the service still has the file with a hash, and never the ignore files.
    void localDeletionsAreCountedAsTheServiceAllows()
    {
        const SiteModel site
            = downloadedSite({{"index.html", "i"}, {"gone.css", "g"}, {"remote-gone.js", "r"}, {".vantleignore", ""}});
        auto sites = manager();
        settle(sites->loadSites());
        // Three files are deleted locally, and one of them, remote-gone.js, on the server as well.
        // The manager's cached file list dates from loadSites() and does not know of that yet.
        QFile::remove(*site.localPath() + "/gone.css");
        QFile::remove(*site.localPath() + "/remote-gone.js");
        QFile::remove(*site.localPath() + "/.vantleignore");
        m_world->server().deleteRemoteFile(site.pid(), "remote-gone.js");

        settle(sites->monitor().checkSiteLocalChanges(site));
        // Three deletions, two counted: .vantleignore is left out.
        QCOMPARE(sites->state().getLocalChangedFilesCount(site.id()), 2); // the cached list still has both
        // Renews the cached list. Only then does the local check learn that remote-gone.js is gone
        // from the server too, which takes the count from 2 to 1.
        settle(sites->monitor().checkAllSitesForRemoteChanges());
        settle(sites->monitor().checkSiteLocalChanges(site));
        QCOMPARE(sites->state().getLocalChangedFilesCount(site.id()), 1); // gone.css only

        // With this preference off, a local deletion is not to be carried to the server, so
        // gone.css stops counting and the site has no local changes.
        settle(m_world->preferences->saveData(SharedPreferencesConstants::syncRemoveRemoteOnLocalDelete, false));
        settle(sites->monitor().checkSiteLocalChanges(site));
        QCOMPARE(sites->state().getLocalChangedFilesCount(site.id()), 0);
        QVERIFY(!sites->state().flag(Flag::hasLocalChanges, site.id()));
        // Preferences are shared by all tests and not reset between them, so the key is removed
        // here.
        settle(m_world->preferences->remove(SharedPreferencesConstants::syncRemoveRemoteOnLocalDelete));

        // A missing folder gets its own flag. Its files must not be read as deletions, even though
        // counting deletions is on again at this point.
        QVERIFY(QDir(*site.localPath()).removeRecursively());
        settle(sites->monitor().checkSiteLocalChanges(site));
        QVERIFY(sites->state().flag(Flag::localFolderMissing, site.id()));
        QCOMPARE(sites->state().getLocalChangedFilesCount(site.id()), 0);
        finish(sites);
    }

    // The local pass and the full check compare alike: on the same folder and the same file
    // lists they count the same local changes, so the indicator does not flip between passes.
    void localAndFullChecksCountAlike()
    {
        // The change is applied after loading, and localChanges is the count that both kinds of
        // check must reach.
        struct Case {
            const char *name;
            std::function<void(const SiteModel &)> change;
            int localChanges;
        };
        const QList<Case> cases {
            {"edited", [&](const SiteModel &site) { writeLocal(site, "index.html", "<h1>Edited</h1>"); }, 1},
            {"new", [&](const SiteModel &site) { writeLocal(site, "new.css", "p{}"); }, 1},
            {"deleted", [&](const SiteModel &site) { QFile::remove(*site.localPath() + "/style.css"); }, 1},
            {"the same edit on both sides",
                [&](const SiteModel &site) {
                    // Both sides end with the same content, so nothing is left to transfer and the
                    // count is 0, although the local file differs from what was downloaded.
                    writeLocal(site, "index.html", "<h1>Same</h1>");
                    m_world->server().writeRemoteFile(site.pid(), "index.html", "<h1>Same</h1>");
                },
                0},
            {"the same new file on both sides",
                [&](const SiteModel &site) {
                    writeLocal(site, "new.css", "p{}");
                    m_world->server().writeRemoteFile(site.pid(), "new.css", "p{}");
                },
                0},
            {"edited on both sides",
                [&](const SiteModel &site) {
                    // Here the two sides differ from the download and from each other. That is not
                    // a plain local change, so both checks give 0; the log line has a separate
                    // conflicts number.
                    writeLocal(site, "index.html", "<h1>Mine</h1>");
                    m_world->server().writeRemoteFile(site.pid(), "index.html", "<h1>Theirs</h1>");
                },
                0},
        };
        for (const Case &each : cases) {
            // A new site for each case, so no edit carries over. Sites of earlier cases stay in
            // the database and are checked along with it, but counts are kept by site id.
            const SiteModel site = downloadedSite({{"index.html", "<h1>Hi</h1>"}, {"style.css", "body{}"}});
            auto sites = manager();
            settle(sites->loadSites());
            each.change(site);
            // The remote check comes first because it renews the cached file lists. A local pass
            // run before it would compare with the lists from loadSites() and miss the server side
            // of the case.
            settle(sites->monitor().checkAllSitesForRemoteChanges());
            const int full = sites->state().getLocalChangedFilesCount(site.id());
            settle(sites->monitor().checkSiteLocalChanges(site));
            const int local = sites->state().getLocalChangedFilesCount(site.id());
            // The cases run in a loop rather than as data rows, so the message has to carry the
            // name of the one that failed.
            QVERIFY2(full == each.localChanges && local == full,
                qPrintable(QStringLiteral("%1: full check %2, local pass %3").arg(each.name).arg(full).arg(local)));
            finish(sites);
        }
    }

    // "not found" marks a website deleted; only a remote check whose answer knows it again clears that.
    void deletedOnServerIsSetByNotFoundAndClearedOnlyByTheRemoteCheck()
    {
        const SiteModel site = downloadedSite({{"index.html", "i"}});
        auto sites = manager();
        settle(sites->loadSites());
        QVERIFY(!sites->state().flag(Flag::deletedOnServer, site.id()));

        m_world->server().deleteSite(site.pid());
        // Left in place until the end of the test: it must stay uncounted while the website is
        // marked deleted and be counted once the mark is gone.
        writeLocal(site, "index.html", "changed");
        settle(sites->refreshSites());
        QVERIFY(sites->state().flag(Flag::deletedOnServer, site.id()));
        QVERIFY(!sites->state().flag(Flag::localFolderMissing, site.id()));
        // Its full check is skipped: the local edit is not counted.
        QVERIFY(!sites->state().flag(Flag::hasLocalChanges, site.id()));

        m_world->server().restoreSite(site.pid());
        // Neither loading nor refreshing takes the mark away, even though the server knows the
        // website again.
        settle(sites->loadSites());
        settle(sites->refreshSites());
        QVERIFY(sites->state().flag(Flag::deletedOnServer, site.id()));
        settle(sites->monitor().checkAllSitesForRemoteChanges());
        QVERIFY(!sites->state().flag(Flag::deletedOnServer, site.id()));
        // The same remote check that clears the mark also counts the edit made while the website
        // was deleted.
        QVERIFY(sites->state().flag(Flag::hasLocalChanges, site.id()));
        finish(sites);
    }

    void planStateFollowsTheProfile()
    {
        const SiteModel site = downloadedSite({{"index.html", "i"}});
        auto sites = manager();
        sites->init();
        // From here on nothing is called on the manager: once init() has run, refreshing the
        // profile is enough to move the flags.
        settle(sites->whenIdle());
        QVERIFY(!sites->state().flag(Flag::storageFull, site.id()));
        QVERIFY(!sites->state().flag(Flag::planExpired, site.id()));

        // Storage is full as soon as usage reaches the limit: 1000 of 1000 sets the flag, 999 of
        // 1000 further down clears it.
        m_world->server().setPlan({{"status", "expired"}, {"storage", 1000}, {"usage_storage", 1000}});
        m_world->refreshProfile();
        QVERIFY(sites->state().flag(Flag::storageFull, site.id()));
        QVERIFY(sites->state().flag(Flag::planExpired, site.id()));

        m_world->server().setPlan({{"status", "active"}, {"storage", 1000}, {"usage_storage", 999}});
        m_world->refreshProfile();
        QVERIFY(!sites->state().flag(Flag::storageFull, site.id()));
        QVERIFY(!sites->state().flag(Flag::planExpired, site.id()));
        finish(sites);
    }

    // The service's title, URLs and slug replace stale local ones, in the list and in the database.
    void metadataFromTheServiceUpdatesTheRecord()
    {
        const SiteModel site = downloadedSite({{"index.html", "i"}});
        // Only fullUrl is made stale. It goes into the database before the manager exists, so
        // loadSites() reads the old value and has to correct it.
        const SiteModel stale = site.copyWith({.fullUrl = QStringLiteral("https://old.example")});
        settle(m_world->database->updateSite(stale));
        auto sites = manager();
        settle(sites->loadSites());

        QCOMPARE(sites->state().sites().first().fullUrl(), site.fullUrl());
        QCOMPARE(settle(m_world->database->getSiteById(site.id()))->fullUrl(), site.fullUrl());
        // The local path must survive the metadata write, or the record would lose its downloaded
        // folder.
        QCOMPARE(settle(m_world->database->getSiteById(site.id()))->localPath(), site.localPath());
        // Old and new values are equal here because the line does not print fullUrl, the only
        // field that differed. That difference alone is enough for a log line.
        QCOMPARE(linesOf("Site metadata updated"),
            QStringList {"[Site metadata updated] sitePid=" + site.pid() + " | oldTitle=" + site.title()
                + " | newTitle=" + site.title() + " | oldUrl=" + site.url() + " | newUrl=" + site.url()
                + " | oldSlug=" + site.slug() + " | newSlug=" + site.slug()});
        finish(sites);
    }

    void slugThatIsNoPlainNameIsNotTaken_data()
    {
        QTest::addColumn<QString>("slug");
        QTest::newRow("climbs out") << "../escape";
        QTest::newRow("two segments") << "a/b";
        QTest::newRow("dot") << ".";
        QTest::newRow("empty") << "";
        QTest::newRow("control characters") << "a\nb\x1b[2J";
    }

    // The slug names the website's folder and our temporaries: the rest of the service's
    // metadata is taken, a slug that is no plain name never reaches the record.
    void slugThatIsNoPlainNameIsNotTaken()
    {
        QFETCH(QString, slug);
        const SiteModel site = downloadedSite({{"index.html", "i"}});
        // Starts from the server's real answer and changes one entry, so the other fields and
        // websites stay as the manager expects them.
        QJsonArray listed = m_world->server().get("/v1/sites", m_world->token()).jsonArray();
        for (QJsonValueRef entry : listed) {
            QJsonObject record = entry.toObject();
            if (record.value("pid").toString() == site.pid()) {
                record.insert("slug", slug);
                record.insert("title", "Renamed");
                // toObject() returned a copy; assigning it through the reference is what puts the
                // change into the array.
                entry = record;
            }
        }
        m_world->server().control(
            "POST", "/faults", {{"method", "GET"}, {"path", "/v1/sites"}, {"status", 200}, {"body", listed}});
        auto sites = manager();
        settle(sites->loadSites());

        const SiteModel stored = *settle(m_world->database->getSiteById(site.id()));
        // The new title proves that the altered answer was used. Without it, an unchanged slug
        // would show nothing.
        QCOMPARE(stored.title(), QStringLiteral("Renamed"));
        QCOMPARE(stored.slug(), site.slug());
        QCOMPARE(sites->state().sites().first().slug(), site.slug());
        finish(sites);
    }

    // While another process (the command line) holds a website's transfer lock, an upload of it
    // in the app says so and changes nothing.
    void transferLockedElsewhereIsRefused()
    {
        const SiteModel site = downloadedSite({{"index.html", "i"}});
        writeLocal(site, "index.html", "edited");
        // flock can create the lock file but not the folder it lies in.
        QVERIFY(QDir().mkpath(SiteTransferLock::folder()));
        // flock holds the lock until its command ends, which is when the test closes its input.
        QProcess holder;
        // The file name has to match the one SiteTransferLock uses for this id, or the two would
        // not exclude each other. With -o the shell does not inherit the lock, so it belongs to
        // flock alone. The echo reports that the lock is held; the read then blocks until input
        // closes.
        holder.start("flock",
            {"-o", SiteTransferLock::folder() + QStringLiteral("/site-%1.lock").arg(site.id()), "-c",
                "echo held; read line"});
        // Without waiting for the echo, the upload could take the lock before flock does.
        QVERIFY(holder.waitForReadyRead(10000));
        auto sites = manager();
        settle(sites->loadSites());
        // Cleared after loading, so the count below covers only what startUpload() sent.
        m_world->server().clearRecords();
        settle(sites->operations().startUpload(site));
        // End of input finishes the read, then the shell, then flock, which frees the lock.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(10000));

        QCOMPARE(m_world->toast.shown, QStringList {"error: Another Vantle Sync is transferring this website"});
        int uploads = 0;
        for (const QJsonValue &request : m_world->server().requests())
            uploads += request.toObject().value("path").toString().startsWith("/v1/sites/upload-files/");
        QCOMPARE(uploads, 0);
        // Holds only if the other process has let go and the refused upload left no lock of its
        // own behind.
        QVERIFY(SiteTransferLock::tryAcquire(site.id()));
        finish(sites);
    }

    // The first passes wait for the stored sign-in: no "No token found", and a change that was
    // already waiting on the service shows without waiting for the remote timer.
    void firstChecksWaitForTheStoredSignIn()
    {
        const SiteModel site = downloadedSite({{"index.html", "i"}});
        // Made before the manager exists, so the change is already waiting when the first remote
        // check runs.
        m_world->server().writeRemoteFile(site.pid(), "index.html", "changed on the service");
        // A start as the app's: the token is still being read from the keychain.
        AuthService auth(
            &m_world->config, &m_world->toast, m_world->preferences.get(), m_world->database.get(), nullptr);
        // Asks auth for the token when one is needed instead of keeping a value, so a token that
        // arrives later is used.
        SitesService client(&m_world->config, [&auth] { return auth.accessToken(); });
        settle(client.init());
        SiteWorkflowServices services = m_world->services();
        // Only the sign-in and the sites client are replaced in this copy; everything else stays
        // that of the shared world.
        services.auth = &auth;
        services.sites = &client;
        // An optional lets the manager be built inside the captured block. Declared after auth and
        // client, it is destroyed before the two objects it points to.
        std::optional<SitesManagerService> sites;
        const QStringList console = consoleLinesOf([&] {
            // Not settled on purpose: the manager is built and started while the sign-in is still
            // being read.
            auth.onInit();
            sites.emplace(services, &m_world->popup, m_urls.get(),
                SitesManagerService::Periods {
                    std::chrono::seconds(5), std::chrono::seconds(60), std::chrono::seconds(0)});
            sites->init();
            // The wait ends after 15 s and the remote timer first ticks at 60 s, so a count of 1
            // can only come from the first pass.
            const bool shown
                = QTest::qWaitFor([&] { return sites->state().getRemoteChangedFilesCount(site.id()) == 1; }, 15000);
            Q_UNUSED(shown); // checked below, outside the captured console
            // Kept inside the capture, so that a token complaint from the remaining passes would
            // be seen too.
            settle(sites->whenIdle());
        });
        QVERIFY2(sites->state().getRemoteChangedFilesCount(site.id()) == 1, qPrintable(console.join('\n')));
        QVERIFY2(!console.join('\n').contains("No token found"), qPrintable(console.join('\n')));
    }

    // A remote check that hangs keeps later ticks from starting passes beside it.
    void slowPassesDoNotPileUp()
    {
        downloadedSite({{"index.html", "i"}});
        auto sites = manager({std::chrono::seconds(0), std::chrono::seconds(1), std::chrono::seconds(0)});
        settle(sites->loadSites());
        m_world->server().clearRecords();
        // Set after the settled load, so that load is not held up and only requests made from
        // init() onwards hang.
        m_world->server().hangNext("POST", "/v1/sites/files-by-pids", 3500, 10);
        sites->init();
        // init's own load asks once; the first tick's pass asks once more and hangs.
        QTRY_COMPARE_WITH_TIMEOUT(filesByPids(), 2, 10000);
        QTest::qWait(2500); // two more ticks while that pass hangs
        // With a period of 1 s, ticks that started their own passes would have raised this to 3 or
        // 4.
        QCOMPARE(filesByPids(), 2);
        // Cleared before finish(), so that no further request is held up while it waits for the
        // manager to become idle.
        m_world->server().clearFaults();
        finish(sites);
    }

    // A pass that outlives ten periods is told, with the step it waits on, and a new pass takes
    // over from it, so a pass that never ends cannot silence its check for good.
    void aStuckPassIsToldAndTakenOver()
    {
        using namespace std::chrono_literals;
        downloadedSite({{"index.html", "i"}});
        // A period of 100 ms puts the takeover at about 1 s, ten periods in.
        auto sites = manager({0ms, 100ms, 0ms});
        settle(sites->loadSites());
        m_world->server().clearRecords();
        m_world->server().hangNext("POST", "/v1/sites/files-by-pids", 2500, 10);
        const QStringList console = consoleLinesOf([&] {
            sites->init();
            // Long enough for one takeover at about 1000 ms, too short for a second, which could
            // not come before 2000 ms. One pass per tick would give about 18 requests, far above
            // the limit of 5.
            QTest::qWait(1800);
        });
        // init's load and the first pass hang; after ten periods one more pass starts, not one a tick.
        QVERIFY2(filesByPids() >= 3 && filesByPids() <= 5, qPrintable(QString::number(filesByPids())));
        const QString told = console.join('\n');
        QVERIFY2(told.contains("SitesManagerService: periodic pass still running")
                && told.contains("waitingOn: the file lists of the service"),
            qPrintable(told));
        m_world->server().clearFaults();
        finish(sites);
    }

    // For two minutes every local edit shows on the count within ten local periods, while the full
    // check runs on its own short period and transfers of another site come and go.
    void localEditsKeepShowingWhileEverythingElseRuns()
    {
        using namespace std::chrono_literals;
        const SiteModel edited = downloadedSite({{"index.html", "original"}, {"style.css", "s"}});
        // Uploads go to this second site, so a change in the edited site's count comes from the
        // checks and not from a transfer.
        const SiteModel moved = downloadedSite({{"page.html", "v0"}});
        const std::chrono::milliseconds period = 200ms;
        auto sites = manager({period, 1s, 0s});
        sites->init();
        // init() loads the list by itself; the edits start only once both sites are in it.
        QTRY_COMPARE(sites->state().sites().size(), 2);

        // The uploads are started without being awaited, so they run beside the checks. The tasks
        // are kept so that they can be settled at the end.
        std::vector<QCoro::Task<OperationOutcome>> transfers;
        QStringList late;
        QElapsedTimer clock;
        clock.start();
        // A round takes about a second, which makes about 120 edits and, with one upload in every
        // ten, about 12 transfers.
        for (int edit = 1; clock.elapsed() < 120000; ++edit) {
            // Odd edits change the file, even ones put it back: each is a change of the count.
            const bool changed = edit % 2 == 1;
            writeLocal(edited, "index.html", changed ? "edit " + QByteArray::number(edit) : "original");
            if (edit % 10 == 0) {
                writeLocal(moved, "page.html", "v" + QByteArray::number(edit));
                transfers.push_back(sites->operations().siteUploader().uploadSelectedFiles(
                    {"page.html"}, "Upload changes", {}, moved, "Changes uploaded successfully!", true));
            }
            const int expected = changed ? 1 : 0;
            QElapsedTimer shown;
            shown.start();
            // The limit is 10 * 200 ms = 2000 ms. Waiting runs the event loop, which the timers
            // and transfers need to make progress.
            const bool inTime
                = QTest::qWaitFor([&] { return sites->state().getLocalChangedFilesCount(edited.id()) == expected; },
                    int(10 * period.count()));
            // Late edits are collected instead of ending the test here, so the transfers still get
            // settled and the report names every late edit.
            if (!inTime)
                late << QStringLiteral("edit %1 at %2 s").arg(edit).arg(clock.elapsed() / 1000);
            // Fills the round up to one second: shown after 300 ms, it waits 700 more. A wait of
            // 1400 ms would give -400, which becomes 0.
            QTest::qWait(int(std::max<qint64>(0, 1000 - shown.elapsed())));
        }
        // Comes before the verdict, since a failing QVERIFY2 returns at once and would leave
        // uploads running while the manager is destroyed. A task can only be moved into settle().
        for (QCoro::Task<OperationOutcome> &transfer : transfers)
            settle(std::move(transfer));
        QVERIFY2(late.isEmpty(), qPrintable(QStringLiteral("not shown within ten periods: ") + late.join(", ")));
        finish(sites);
    }

    void operationCallbacksReleaseTheSite()
    {
        auto sites = manager();
        sites->state().safeUpdateSelectedSite(SiteWorkflow::uploadPlaceholder("Preparing upload..."));
        sites->state().safeUpdateUploads(-1, 0.3);
        sites->state().setSelectedAction(-1, false);
        // Watches from after the first write, so it shows that setting the same progress of 0.3
        // again is not announced.
        QSignalSpy uploads(&sites->state(), &SitesState::uploadsChanged);
        sites->state().safeUpdateUploads(-1, 0.3);
        QCOMPARE(uploads.size(), 0);

        // One call has to undo all three: the upload progress, the selected action and the
        // selected site.
        sites->onOperationComplete(-1);
        QVERIFY(!sites->state().uploads().contains(-1));
        QVERIFY(!sites->state().selectedAction(-1));
        QVERIFY(!sites->state().selectedSite());
        finish(sites);
    }

    void newOrderIsStored()
    {
        const SiteModel a = downloadedSite({{"a.html", "a"}});
        const SiteModel b = downloadedSite({{"b.html", "b"}});
        auto sites = manager();
        settle(sites->loadSites());
        // Built from the manager's own list, so the entries are current and only their order
        // changes.
        QList<SiteModel> reversed {sites->state().sites().at(1), sites->state().sites().at(0)};
        settle(sites->updateSitesOrder(reversed));
        QCOMPARE(sites->state().sites().first().id(), b.id());
        // Read back from the database, because the list in the state alone would not show that the
        // order outlives this manager.
        const QList<SiteModel> stored = settle(m_world->database->getAllSites());
        QCOMPARE(stored.first().id(), b.id());
        QCOMPARE(stored.last().id(), a.id());
        finish(sites);
    }

    void limitDialogLeadsToBilling()
    {
        auto sites = manager();
        m_opened.clear();
        // One answer for each dialog: the first is declined and must open nothing, the second is
        // accepted.
        m_world->popup.answers = {false, true};
        settle(sites->operations().openLimitReachedPopup());
        QVERIFY(m_opened.isEmpty());
        settle(sites->operations().openLimitReachedPopup());
        QCOMPARE(m_world->popup.confirmations.last(), ConfirmPopupModel::websiteLimitReached());
        // Compares the whole list, so the accepted dialog must open exactly one page, on the
        // domain taken from the configuration.
        QCOMPARE(m_opened, QList<QUrl> {QUrl(m_world->config.mainSiteDomain + "/account/billing/plan")});
        finish(sites);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its generated moc code has to be included
// at the end, after the class is complete.
VANTLE_TEST_MAIN(SitesManagerTest)
#include "sites-manager.test.moc"
