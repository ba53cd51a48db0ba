/*
 * Runs the analytics and crash reporting code against a local DevServer and checks what that
 * server recorded. The first tests drive AuthService and AnalyticsService through the
 * ServiceRegistry, the next ones drive PostHogClient alone to test its queue, and the last ones
 * start a helper process that really crashes. An event travels from a track or capture call into
 * the client's queue, reaches the server on flush, and is read back over the control interface.
 * The tests share one server and one config, so init() empties the server's records and the
 * keychain before each test, and cleanup() clears the registry after it.
 */
#include "core/auth/auth.service.h"
#include "core/config/app-config.service.h"
#include "core/feedback/toast.service.h"
#include "core/files/file-hash-cache.h"
#include "core/platform/system-browser-hand-over.h"
#include "core/registry/service-registry.h"
#include "core/shared-preferences/shared-preferences.service.h"
#include "core/telemetry/analytics.service.h"
#include "core/telemetry/crash-reporter.h"
#include "core/telemetry/posthog.client.h"
#include "dev-server.h"
#include "recording-toast.h"
#include "settle.h"
#include "test-environment.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryFile>
#include <QTimer>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a piece of code prints to standard output.
class StdoutCapture {
public:
    // Works on the file descriptor, not on a C++ stream, so it catches output whichever library
    // prints it. Descriptor 1 is pointed at the temporary file and a duplicate of the old one is
    // kept for lines().
    StdoutCapture()
    {
        m_file.open();
        // Text still in the C buffer was printed before the capture began; flushed now, it goes to
        // the real output and not into the file.
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        ::dup2(m_file.handle(), STDOUT_FILENO);
    }
    // Ends the capture and returns what it caught. Call it once for each object: this is what puts
    // standard output back, and it closes the saved descriptor on the way.
    QStringList lines()
    {
        // Pushes buffered text into the file while descriptor 1 still points there; after the dup2
        // it would land on the real output.
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
        // The duplicated descriptor shares its file position with m_file, which now stands at the
        // end of the text. Opening the file a second time gives a position of its own, at the
        // start.
        QFile read(m_file.fileName());
        read.open(QIODevice::ReadOnly);
        return QString::fromUtf8(read.readAll()).split('\n', Qt::SkipEmptyParts);
    }

private:
    // Must stay open while capturing, as its handle is what descriptor 1 is made a copy of.
    QTemporaryFile m_file;
    // The real standard output between constructor and lines().
    int m_saved = -1;
};

// The permission bits of path itself.
mode_t modeOf(const QString &path)
{
    struct stat st { };
    // lstat looks at a link itself and not at its target. The mask drops the file type and keeps
    // the permission, set-id and sticky bits. A path that can't be read gives 0, which equals
    // neither 0700 nor 0600, so a missing file fails the comparison.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// No umask narrows what the code under test creates while this lives.
class NoUmask {
public:
    // umask() sets the new mask and returns the old one in the same call, so nothing has to be
    // read first. The mask belongs to the whole process and is inherited by child processes.
    NoUmask()
        : m_saved(::umask(0))
    {
    }
    ~NoUmask() { ::umask(m_saved); }

private:
    // The mask to put back when the object goes out of scope.
    mode_t m_saved;
};

} // namespace

// Qt Test runs the private slots in the order of their declaration, with init() and cleanup()
// around each. A slot ending in _data supplies the rows for the slot of the same name.
class AnalyticsTest : public QObject {
    Q_OBJECT

private:
    // One server for the whole run, started in initTestCase(). What it has recorded is wiped by
    // init(), not by a restart.
    std::unique_ptr<DevServer> m_server;
    // Services are given its address, not a copy, so a change made here concerns them too, and a
    // test that changes it has to put it back.
    AppConfig m_config;
    RecordingToast m_toast;
    std::unique_ptr<SharedPreferencesService> m_preferences;
    KeychainStore m_keychain;

    // Asks the server afresh on each call. Events still in a client's queue are not in the answer,
    // so flush before reading.
    QJsonArray recordedEvents() { return m_server->control("GET", "/analytics").value("events").toArray(); }

    // Finds the first event of that name. With none it returns an empty object, whose values read
    // as empty text: a check for a missing property would then pass by itself, so pair it with one
    // that proves the event arrived.
    QJsonObject recorded(const QString &name)
    {
        for (const QJsonValue &event : recordedEvents())
            if (event.toObject().value("event").toString() == name)
                return event.toObject();
        return {};
    }

    // Puts a new AuthService in the registry and returns it once its initial loading is over, so
    // that loading can't run into a token the test writes afterwards.
    AuthService *startAuth()
    {
        // Stands in for the system browser: the hand-over is told that the address could not be
        // opened, and no window appears during the run.
        auto browser = std::make_unique<SystemBrowserHandOver>([](const QUrl &) { return false; });
        AuthService *auth = ServiceRegistry::instance().put(
            std::make_unique<AuthService>(&m_config, &m_toast, m_preferences.get(), nullptr, std::move(browser)));
        settle(auth->whenLoaded());
        return auth;
    }

    // Without an AuthService the profile reader is an empty one, so the service has no user to ask
    // about. Returns after init() has run to its end.
    AnalyticsService *startAnalytics(AuthService *auth)
    {
        auto *analytics = ServiceRegistry::instance().put(std::make_unique<AnalyticsService>(
            &m_config, auth ? auth->profileReader() : AnalyticsService::ProfileReader()));
        settle(analytics->init());
        return analytics;
    }

    // Runs the crash helper with arguments, no umask, and tells whether it crashed.
    bool crashesWith(const QStringList &arguments)
    {
        // Set before the child starts, because the child inherits the mask. The modes of the files
        // it creates are then those its own code asks for.
        const NoUmask noUmask;
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Under AddressSanitizer the crash handler must be ours, as in a release build, and so
        // must the threads' signal stacks (it would give every thread one of its own).
        environment.insert("ASAN_OPTIONS", "handle_segv=0:allow_user_segv_handler=1:detect_leaks=0:use_sigaltstack=0");
        child.setProcessEnvironment(environment);
        // The helper's path comes from the environment, so whatever runs this test has to set
        // VANTLE_CRASH_HELPER.
        child.start(qEnvironmentVariable("VANTLE_CRASH_HELPER"), arguments);
        // Only death by a signal counts. The helper's own failures return 2, 3, 4 or 5, which are
        // normal exits, so a helper that could not set up its scenario gives false, as does one
        // still running after 60 seconds.
        return child.waitForFinished(60000) && child.exitStatus() == QProcess::CrashExit;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_server = std::make_unique<DevServer>();
        // A failed check here makes Qt Test skip the tests, instead of letting each fail on its
        // own for want of a server.
        QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorText()));
        // The endpoints all come from the running server, so they can be filled in only after it
        // has started.
        m_config.apiBaseUrl = m_server->apiBaseUrl();
        m_config.oauthTokenEndpoint = m_server->tokenUrl();
        m_config.posthogApiKey = QStringLiteral("phc_test_key");
        m_config.posthogHost = m_server->analyticsHost();
        m_preferences = std::make_unique<SharedPreferencesService>();
    }

    // Leaves no stored token and no recorded event from the test before. Checks such as
    // recordedEvents().isEmpty() and the exact name lists depend on it.
    void init()
    {
        settle(m_keychain.removeAll());
        settle(m_keychain.remove(AuthService::kTokenItem));
        m_server->control("DELETE", "/records");
    }

    // Runs after a failed test as well, so the next test registers its own services. Don't keep
    // the pointers from startAuth() and startAnalytics() beyond one test.
    void cleanup() { ServiceRegistry::instance().clear(); }

    void eventsCarryTheSignedInUsersProperties()
    {
        AuthService *auth = startAuth();
        // Begins after startAuth(), so only the output of starting analytics is caught.
        StdoutCapture setUp;
        AnalyticsService *analytics = startAnalytics(auth);
        // Compares the whole filtered list: an extra, missing or reordered "PostHog:" line fails,
        // while lines from elsewhere are ignored.
        QCOMPARE(setUp.lines().filter("PostHog:"),
            (QStringList {"PostHog: Initializing with host: " + m_server->analyticsHost(),
                "PostHog: Successfully initialized", "PostHog: Test event sent successfully"}));

        // Before any profile: the platform, the site and the extras, an extra "platform" winning.
        StdoutCapture tracking;
        settle(analytics->trackEvent(
            "site_preview_opened", QStringLiteral("12"), {{"platform", "override"}, {"count", 3}}));
        // The extras went in as platform, count and come out as count, platform, site_id: the
        // printed properties are in alphabetical order, with the site id given as its own argument
        // merged in.
        QCOMPARE(tracking.lines().filter("PostHog:"),
            (QStringList {"PostHog: Tracking event \"site_preview_opened\" with properties: "
                          "{count: 3, platform: override, site_id: 12}",
                "PostHog: Event \"site_preview_opened\" tracked successfully"}));

        // Signs in without a browser: the token is placed where AuthService looks for it, and
        // loadToken() then fetches the profile.
        settle(m_keychain.write(AuthService::kTokenItem, m_server->accessToken()));
        settle(auth->loadToken());
        QVERIFY(auth->userProfile());
        settle(analytics->trackEvent("setting_changed", std::nullopt, {{"setting", "theme"}}));
        // Sends the three events of this test in one go; the records below are empty until this
        // has finished.
        settle(analytics->flush());

        const QJsonObject initialized = recorded("app_initialized").value("properties").toObject();
        QCOMPARE(initialized.value("platform").toString(), AnalyticsService::platformName());
        // Sent during init(), before the sign-in, so it must not carry an e-mail even though the
        // flush came after it. Properties are fixed when an event is tracked, not when it is sent.
        QVERIFY(!initialized.contains("email"));
        // Read from the event itself and not from its properties.
        QVERIFY(recorded("app_initialized").value("api_key_present").toBool());

        const QJsonObject anonymous = recorded("site_preview_opened").value("properties").toObject();
        QCOMPARE(anonymous.value("platform").toString(), QStringLiteral("override"));
        QCOMPARE(anonymous.value("site_id").toString(), QStringLiteral("12"));
        QCOMPARE(anonymous.value("count").toInt(), 3);
        QVERIFY(!anonymous.contains("email"));

        const QJsonObject signedIn = recorded("setting_changed").value("properties").toObject();
        QCOMPARE(signedIn.value("email").toString(), DevServer::demoEmail());
        QCOMPARE(signedIn.value("plan").toString(), QStringLiteral("Pro"));
        QCOMPARE(signedIn.value("plan_status").toString(), QStringLiteral("active"));
        // With no "platform" among the extras, the service's own value remains, unlike in the
        // anonymous event above.
        QCOMPARE(signedIn.value("platform").toString(), AnalyticsService::platformName());
        QCOMPARE(signedIn.value("setting").toString(), QStringLiteral("theme"));
        // No secret travels with an event.
        const QByteArray everything = QJsonDocument(recordedEvents()).toJson();
        QVERIFY(!everything.contains(auth->accessToken().toUtf8()));
    }

    void signInAndOutIdentifyAndForgetTheUser()
    {
        AuthService *auth = startAuth();
        AnalyticsService *analytics = startAnalytics(auth);
        settle(m_keychain.write(AuthService::kTokenItem, m_server->accessToken()));
        settle(auth->loadToken());
        // The profile's number becomes text, as the distinct id is compared as a string below.
        const QString id = QString::number(auth->userProfile()->id);
        analytics->identifyUser(id, auth->userProfile());
        settle(analytics->trackEvent("user_login"));
        // The hashes of the user's files go with the user.
        FileHashCache hashes(FileHashCache::defaultStoragePath());
        hashes.store(QFile::encodeName(QDir::homePath()), {}, "d41d8cd98f00b204e9800998ecf8427e", 0);
        // The file has to exist before logout, or its absence afterwards would prove nothing.
        hashes.save(true);
        QVERIFY(QFile::exists(FileHashCache::defaultStoragePath()));
        settle(auth->logout());
        QVERIFY(!QFile::exists(FileHashCache::defaultStoragePath()));
        // This cache object was made by the test and never handed to AuthService, yet logout
        // empties it in memory too. Otherwise a later save could bring the old hashes back.
        QCOMPARE(hashes.size(), 0);
        settle(analytics->trackEvent("after_logout"));
        settle(analytics->flush());

        const QJsonObject identify = recorded("$identify");
        QCOMPARE(identify.value("distinct_id").toString(), id);
        const QJsonObject person = identify.value("properties").toObject().value("$set").toObject();
        QCOMPARE(person.value("email").toString(), DevServer::demoEmail());
        QCOMPARE(person.value("first_name").toString(), QStringLiteral("Demo"));
        QCOMPARE(recorded("user_login").value("distinct_id").toString(), id);
        // The logout event still bears the user's id and e-mail, so it has to be tracked before
        // the identity is reset. The event after it shows the reset.
        QCOMPARE(recorded("user_logout").value("distinct_id").toString(), id);
        QCOMPARE(
            recorded("user_logout").value("properties").toObject().value("email").toString(), DevServer::demoEmail());
        // After logout an event still has an id, but a different one; checking that it isn't empty
        // also proves that the event arrived.
        const QString afterwards = recorded("after_logout").value("distinct_id").toString();
        QVERIFY(!afterwards.isEmpty() && afterwards != id);
        QVERIFY(!recorded("after_logout").value("properties").toObject().contains("email"));
    }

    void withoutAKeyNothingIsSent()
    {
        // The config is shared by the tests, so the full copy is kept to restore the key at the
        // end.
        const AppConfig configured = m_config;
        m_config.posthogApiKey.reset();
        StdoutCapture output;
        AnalyticsService *analytics = startAnalytics(nullptr);
        settle(analytics->trackEvent("site_downloaded", QStringLiteral("5")));
        analytics->identifyUser("1", std::nullopt);
        analytics->resetUser();
        settle(analytics->flush());
        // One line for the start and one for the tracked event: identifying, resetting and
        // flushing without a key pass silently.
        QCOMPARE(output.lines().filter("PostHog:"),
            (QStringList {"PostHog: API key not found in environment variables",
                "PostHog: Cannot track event \"site_downloaded\" - SDK not initialized"}));
        QVERIFY(!analytics->isInitialized());
        m_config = configured;
        // Gives a request sent by mistake time to reach the server before its records are found
        // empty.
        QTest::qWait(100);
        QVERIFY(recordedEvents().isEmpty());
    }

    void anUnreachableHostNeitherFailsNorGrowsTheQueue()
    {
        PostHogClient::Settings settings;
        settings.apiKey = "phc_test_key";
        settings.host = "http://127.0.0.1:9"; // discard port: nothing listens
        // Small enough to overflow: of twelve events, the oldest seven must give way.
        settings.maxQueueSize = 5;
        settings.captureApplicationLifecycleEvents = false;
        settings.debug = false;
        PostHogClient client(settings);
        client.setup();
        for (int i = 0; i < 12; ++i)
            client.capture(QStringLiteral("event_%1").arg(i), {});
        // The limit holds already while capturing, before any flush.
        QCOMPARE(client.queuedCount(), 5);
        settle(client.flush());
        QCOMPARE(client.queuedCount(), 5); // kept for the next try

        // Once the host answers, the queue drains: the newest five arrive.
        settings.host = m_server->analyticsHost();
        // The process id keeps runs that happen side by side out of each other's queue. The folder
        // is removed at the end of the test.
        settings.storageFolder
            = QDir::tempPath() + "/vantle-posthog-" + QString::number(QCoreApplication::applicationPid());
        // A separate client with twelve events of its own, not the first client's queue sent on.
        PostHogClient reachable(settings);
        reachable.setup();
        for (int i = 0; i < 12; ++i)
            reachable.capture(QStringLiteral("event_%1").arg(i), {});
        settle(reachable.flush());
        QCOMPARE(reachable.queuedCount(), 0);
        QStringList names;
        for (const QJsonValue &event : recordedEvents())
            names << event.toObject().value("event").toString();
        // Twelve events numbered from 0 with room for five leave 12 - 5 = 7 as the first to
        // survive, and they arrive in the order of capture.
        QCOMPARE(names, (QStringList {"event_7", "event_8", "event_9", "event_10", "event_11"}));
        QDir(settings.storageFolder).removeRecursively();
    }

    void aBatchCutOffMidAnswerIsSentAgain()
    {
        PostHogClient::Settings settings;
        settings.apiKey = "phc_test_key";
        settings.host = m_server->analyticsHost();
        settings.captureApplicationLifecycleEvents = false;
        settings.debug = false;
        PostHogClient client(settings);
        client.setup();
        // The status line arrives, then the connection closes before the promised body.
        m_server->control("POST", "/faults", {{"method", "POST"}, {"path", "/analytics/batch/"}, {"drop", true}});
        client.capture("site_deleted", {{"site_id", "4"}});
        settle(client.flush());
        // Asks the server on each call, so the same lambda shows the state after the first flush
        // and after the second.
        const auto names = [this] {
            QStringList names;
            for (const QJsonValue &event : recordedEvents())
                names << event.toObject().value("event").toString();
            return names;
        };
        // The server took the batch but its answer was lost, so the client cannot know.
        QCOMPARE(names(), QStringList {"site_deleted"});
        // Kept, and delivered again by the next flush with its properties.
        settle(client.flush());
        // Delivery is at least once: when the answer is lost, a duplicate is accepted rather than
        // a lost event.
        QCOMPARE(names(), (QStringList {"site_deleted", "site_deleted"}));
        QCOMPARE(
            recorded("site_deleted").value("properties").toObject().value("site_id").toString(), QStringLiteral("4"));
    }

    void eventsNotSentAtQuitWaitForTheNextStart()
    {
        QTemporaryDir storage;
        PostHogClient::Settings settings;
        settings.apiKey = "phc_test_key";
        settings.host = "http://127.0.0.1:9";
        settings.captureApplicationLifecycleEvents = false;
        settings.debug = false;
        // A folder that doesn't exist yet, so the client has to create it and its mode is the
        // client's doing. The temporary folder itself was made by Qt.
        settings.storageFolder = storage.path() + "/app-data";
        {
            // Declared before the client, so it is still in force when the client is destroyed and
            // covers whatever is written until then.
            const NoUmask noUmask;
            PostHogClient client(settings);
            client.setup();
            client.capture("site_downloaded", {{"site_id", "3"}});
            client.capture("setting_changed", {});
            // The end of the event loop, as when the app quits.
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            // The timer fires on the loop's first turn, so exec() returns almost at once, but it
            // goes through Qt's normal quitting. The client is destroyed just after, before the
            // files are examined.
            QCoreApplication::exec();
        }
        // The queue and the anonymous id are the user's alone.
        QCOMPARE(modeOf(settings.storageFolder), mode_t(0700));
        // With the mask at 0, a file created with default permissions would be readable by others,
        // so 0600 has to come from the code that writes it.
        QCOMPARE(modeOf(settings.storageFolder + "/posthog-queue.json"), mode_t(0600));
        QCOMPARE(modeOf(settings.storageFolder + "/posthog-anonymous-id"), mode_t(0600));
        settings.host = m_server->analyticsHost();
        PostHogClient next(settings);
        next.setup();
        // Counted before any flush: both events were read back from the folder, as this client has
        // captured nothing.
        QCOMPARE(next.queuedCount(), 2);
        settle(next.flush());
        QStringList names;
        for (const QJsonValue &event : recordedEvents())
            names << event.toObject().value("event").toString();
        QCOMPARE(names, (QStringList {"site_downloaded", "setting_changed"}));
    }

    // An empty envelope column means that the DSN must be refused.
    void sentryDsn_data()
    {
        QTest::addColumn<QString>("dsn");
        QTest::addColumn<QString>("envelope");
        // The key is left out of the address, and the project 4506 moves between "/api/" and
        // "/envelope/".
        QTest::newRow("hosted") << "https://abc123@o42.ingest.sentry.io/4506"
                                << "https://o42.ingest.sentry.io/api/4506/envelope/";
        // The last path segment, 7, is the project; what stands before it, "/crash", stays in
        // front of "/api/", and the port is kept.
        QTest::newRow("port and prefix") << "http://key@127.0.0.1:8080/crash/7"
                                         << "http://127.0.0.1:8080/crash/api/7/envelope/";
        QTest::newRow("placeholder") << "your_sentry_dsn"
                                     << "";
        QTest::newRow("no key") << "https://sentry.io/1"
                                << "";
        QTest::newRow("no project") << "https://key@sentry.io/"
                                    << "";
    }

    void sentryDsn()
    {
        QFETCH(QString, dsn);
        QFETCH(QString, envelope);
        const std::optional<SentryDsn> parsed = SentryDsn::parse(dsn);
        // A refused DSN gives no value and is compared as empty text, so one comparison serves
        // both kinds of row.
        QCOMPARE(parsed ? parsed->envelopeUrl.toString() : QString(), envelope);
    }

    void aCrashIsReportedAtTheNextStart()
    {
        QTemporaryDir reports;
        const QString dsn = m_server->sentryDsn("7");
        // A DSN of blanks alone counts as none, and reporting does not start.
        QVERIFY(!CrashReporter::start({.dsn = "  "}));

        const QString folder = reports.path() + "/crash-reports";
        // The crash happens in a process of its own, which leaves a report behind; this process
        // then plays the next start of the application.
        QVERIFY(crashesWith({dsn, folder}));
        const QStringList written = QDir(folder).entryList({"*.crash"}, QDir::Files);
        QCOMPARE(written.size(), 1);
        // Made while no umask narrowed anything, and still the user's alone.
        QCOMPARE(modeOf(folder), mode_t(0700));
        QCOMPARE(modeOf(folder + QLatin1Char('/') + written.first()), mode_t(0600));

        QVERIFY(CrashReporter::start({.dsn = dsn, .reportsFolder = folder}));
        QVERIFY(CrashReporter::isStarted());
        // Starting sends what earlier runs left, in the background; a second sender adds nothing.
        settle(CrashReporter::sendPendingReports());
        // Polls, because the sending goes on in the background. A report's file disappears once it
        // has been dealt with, so an empty folder is the sign to look at the server.
        QTRY_VERIFY(QDir(folder).entryList({"*.crash"}, QDir::Files).isEmpty());

        const QJsonArray envelopes = m_server->control("GET", "/crashes").value("envelopes").toArray();
        // Two senders were at work on one report, and still only one envelope may arrive.
        QCOMPARE(envelopes.size(), 1);
        const QJsonObject envelope = envelopes.first().toObject();
        QCOMPARE(envelope.value("project").toString(), QStringLiteral("7"));
        const QJsonObject event = envelope.value("items").toArray().first().toObject().value("payload").toObject();
        // The release the helper set, not one from this process: it has to travel inside the
        // report.
        QCOMPARE(event.value("release").toString(), QStringLiteral("vantle-sync@crash-test"));
        QCOMPARE(event.value("level").toString(), QStringLiteral("fatal"));
        const QJsonObject exception = event.value("exception").toObject().value("values").toArray().first().toObject();
        QCOMPARE(exception.value("type").toString(), QStringLiteral("SIGSEGV"));
        QVERIFY(exception.value("stacktrace").toObject().value("frames").toArray().size() > 2);
        QCOMPARE(event.value("contexts").toObject().value("os").toObject().value("name").toString(),
            AnalyticsService::platformName());
    }

    void theReportIsWrittenOnceAndNeverThroughALink()
    {
        QTemporaryDir dir;
        const QString dsn = m_server->sentryDsn("7");
        QFile victim(dir.path() + "/victim.txt");
        QVERIFY(victim.open(QIODevice::WriteOnly));
        victim.write("precious");
        victim.close();
        // The helper puts a link to the victim at the report's path before it crashes. If it
        // can't, it exits normally and this check fails, so a pass means that the link was there.
        QVERIFY(crashesWith({dsn, dir.path() + "/linked", "link", victim.fileName()}));
        QVERIFY(victim.open(QIODevice::ReadOnly));
        QCOMPARE(victim.readAll(), QByteArray("precious"));

        // A second fatal signal arrives while the first line is written: that line stays.
        const QString folder = dir.path() + "/nested";
        // The helper limits its files to 10 bytes, and "signal=11\n" is exactly 10: 6 letters, the
        // equals sign, 2 digits and the line end. The next write raises SIGXFSZ, whose handler
        // raises SIGABRT. The limit holds for the helper alone.
        QVERIFY(crashesWith({dsn, folder, "nested"}));
        const QStringList written = QDir(folder).entryList({"*.crash"}, QDir::Files);
        QCOMPARE(written.size(), 1);
        QFile report(folder + QLatin1Char('/') + written.first());
        QVERIFY(report.open(QIODevice::ReadOnly));
        QCOMPARE(report.readAll(), QByteArray("signal=11\n"));
    }

    void aStackOverflowInAPoolThreadIsReported()
    {
        QTemporaryDir dir;
        // The helper recurses without end on the one thread of a pool it has protected. A handler
        // needs a separate stack here, since the thread's own is used up. Were there no crash, the
        // helper would return 4 and this would be false.
        QVERIFY(crashesWith({m_server->sentryDsn("7"), dir.path(), "pool-overflow"}));
        const QStringList written = QDir(dir.path()).entryList({"*.crash"}, QDir::Files);
        QCOMPARE(written.size(), 1);
        QFile report(dir.path() + QLatin1Char('/') + written.first());
        QVERIFY(report.open(QIODevice::ReadOnly));
        const QByteArray text = report.readAll();
        // The signal has to be the first line, and the addresses must begin a line of their own.
        // On failure the whole report is printed.
        QVERIFY2(text.startsWith("signal=11\n") && text.contains("\naddresses=0x"), text.constData());
    }
};

VANTLE_TEST_MAIN(AnalyticsTest)
#include "analytics.test.moc"
