/*
 * Starts the whole app inside the test process and checks it from the window, the service registry
 * and the reference server. startApp writes the .env, fills an App::Platform with played parts and
 * waits for App::main, the stored sign-in and the window; stopApp takes it down again. State
 * passes from one start to the next through preferences, database, keychain and files, so tests
 * prepare it before startApp and mostly remove it at their end. A single DevServer lives through
 * the whole run and records the events and crash reports that the tests read back.
 */
#include "app-window.h"
#include "core/auth/auth.service.h"
#include "core/auth/keychain.store.h"
#include "core/config/app-config.service.h"
#include "core/config/dot-env.h"
#include "core/database/database.service.h"
#include "core/feedback/folder.service.h"
#include "core/feedback/navigation.service.h"
#include "core/feedback/popup.service.h"
#include "core/feedback/route-tracker.service.h"
#include "core/feedback/toast.service.h"
#include "core/feedback/url-launcher.service.h"
#include "core/feedback/url-opener.interface.h"
#include "core/files/files.service.h"
#include "core/files/part-file.h"
#include "core/logging/user-activity-log.service.h"
#include "core/platform/launch-at-startup.service.h"
#include "core/registry/service-registry.h"
#include "core/screens/home/home.controller.h"
#include "core/screens/local-folder/local-folder.controller.h"
#include "core/shared-preferences/shared-preferences.service.h"
#include "core/sites-manager/sites-manager.service.h"
#include "core/sites/sites.service.h"
#include "core/sync/file-sync.service.h"
#include "core/telemetry/analytics.service.h"
#include "core/telemetry/crash-reporter.h"
#include "core/updates/update.service.h"
#include "dev-server.h"
#include "file-dialog-driver.h"
#include "scripted-desktop.h"
#include "settle.h"
#include "test-environment.h"
#include "ui/app-bar/my-app-bar.controller.h"
#include "ui/app-bar/settings-popup/settings-popup.controller.h"
#include "ui/controls/button/big-button-wrapper.widget.h"
#include "ui/controls/button/button.widget.h"
#include "ui/controls/text/text-label.widget.h"
#include "ui/controls/tooltip/my-tooltip.controller.h"
#include "ui/desktop/desktop-folder-service.gui.h"
#include "ui/dock/dock.service.h"
#include "ui/main.bindings.h"
#include "ui/main.h"
#include "ui/navigation/navigation-stack.widget.h"
#include "ui/screens/home/home.screen.h"
#include "ui/screens/local-folder/local-folder-breadcrumb.widget.h"
#include "ui/screens/local-folder/local-folder.screen.h"
#include "ui/screens/shell/crash-reporting-root.widget.h"
#include "ui/screens/shell/my-app.widget.h"
#include "ui/theme/current-theme.h"
#include "ui/theme/theme.service.h"
#include "ui/toast/toast-layer.widget.h"
#include "ui/tray/tray.service.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace {

// What the registry holds for one row of the start-up table.
struct Probe {
    // An entry can be registered without being built: a lazy one holds just its builder until
    // something asks for it.
    std::function<bool()> registered;
    std::function<bool()> built;
    std::function<void()> remove;
    // More than a query: on a lazy entry that is not built yet it makes the instance, so ask
    // built() first where that matters. The plain address lets a test tell whether two lookups
    // gave the same object.
    std::function<void *()> find;
};

// Hides the type T behind four closures, so that a service can be examined at run time by the name
// in its start-up row.
template <typename T> Probe probe()
{
    // The closures capture the registry singleton itself, not this local name, so they stay valid
    // after the return.
    auto &registry = ServiceRegistry::instance();
    return {[&registry] { return registry.isRegistered<T>(); }, [&registry] { return registry.isBuilt<T>(); },
        [&registry] { registry.remove<T>(); }, [&registry] { return static_cast<void *>(registry.find<T>()); }};
}

// The keys must match MainBinding::Row::type letter for letter. A new start-up row needs an entry
// here as well as in the expected list of registrationOrderAndKinds.
QMap<QString, Probe> probes()
{
    return {
        {"AppConfig", probe<AppConfig>()},
        {"SharedPreferencesService", probe<SharedPreferencesService>()},
        {"ThemeService", probe<ThemeService>()},
        {"UserActivityLogService", probe<UserActivityLogService>()},
        {"DatabaseService", probe<DatabaseService>()},
        {"SitesService", probe<SitesService>()},
        {"DockService", probe<DockService>()},
        {"ToastService", probe<ToastService>()},
        {"UpdateService", probe<UpdateService>()},
        {"RouteTracker", probe<RouteTracker>()},
        {"UrlLauncherService", probe<UrlLauncherService>()},
        {"NavigationService", probe<NavigationService>()},
        {"MyTooltipController", probe<MyTooltipController>()},
        {"PopupService", probe<PopupService>()},
        {"AuthService", probe<AuthService>()},
        {"AnalyticsService", probe<AnalyticsService>()},
        {"FolderService", probe<FolderService>()},
        {"FilesService", probe<FilesService>()},
        {"FileSyncService", probe<FileSyncService>()},
        {"LaunchAtStartupService", probe<LaunchAtStartupService>()},
        {"SettingsPopupController", probe<SettingsPopupController>()},
        {"LocalFolderController", probe<LocalFolderController>()},
        {"SitesManagerService", probe<SitesManagerService>()},
        {"MyAppBarController", probe<MyAppBarController>()},
        {"TrayService", probe<TrayService>()},
    };
}

// These words are part of the expected list in registrationOrderAndKinds, so a change here has to
// be made there too. A value outside the enum gives an empty name.
QString kindName(MainBinding::Kind kind)
{
    switch (kind) {
    case MainBinding::Kind::async:
        return "async";
    case MainBinding::Kind::put:
        return "register";
    case MainBinding::Kind::lazy:
        return "lazy";
    case MainBinding::Kind::lazyRecreatable:
        return "lazy, re-creatable";
    }
    return {};
}

} // namespace

// The app as the host starts it, in this process: real services, the reference server,
// the window offscreen. Only the browser and the folder chooser are played.
class StartupTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DevServer> m_server;
    // Kept for the whole run, so the exit codes it collects pass from one test to the next unless
    // a test clears them.
    ScriptedBrowser m_browser;
    std::unique_ptr<QWidget> m_window;
    // The statuses the app asked to exit with, in order. startApp routes the exit here because a
    // real one would end the test run; stopApp empties the list.
    QList<int> m_exits;
    QTemporaryDir m_dir;

    QString envPath() const { return m_dir.filePath("app.env"); }

    // Needs m_server, so it can be called once initTestCase has run. The extra text comes last and
    // brings its own line end, as in "SENTRY_DSN=\n".
    QString serverEnv(const QString &extra = {}) const
    {
        return m_server->envFileText() + QStringLiteral("POSTHOG_API_KEY=phc_startup_tests\n") + extra;
    }

    // Starts the app as the host does, with envText as its .env (none when absent).
    // Whether the window was on screen when the services were being registered.
    bool m_shownDuringRegistration = false;

    // leftState: how an earlier run left the window.
    void startApp(const std::optional<QString> &envText, Qt::WindowStates leftState = Qt::WindowNoState)
    {
        // Stopping first lets one test start the app several times, with an empty registry for
        // each start.
        stopApp();
        // Without the removal, a start that asks for no .env would find the one of the start
        // before.
        QFile::remove(envPath());
        if (envText) {
            QFile file(envPath());
            // A failed check in this helper returns to the calling test, which then carries on; it
            // does not end the test by itself.
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(envText->toUtf8());
        }
        qputenv("VANTLE_ENV_FILE", QFile::encodeName(envPath()));
        // DotEnv is one object for the whole process, so it is emptied before the next file is
        // read; values of the last start could otherwise stay in force.
        DotEnv::instance().clear();
        m_window = std::make_unique<QWidget>();
        // Set before App::main sees the window, so that the app itself has to undo a maximized,
        // minimized or full-screen state.
        m_window->setWindowState(leftState);
        m_shownDuringRegistration = false;
        App::Platform platform;
        platform.window = m_window.get();
        platform.browserOpener = [this](const QUrl &url) { return m_browser.open(url); };
        platform.handlerExecutable = qEnvironmentVariable("VANTLE_HOST");
        platform.urlOpener = [] { return std::make_unique<RecordingOpener>(); };
        // The app calls this factory while it registers its services, which makes it a handy
        // moment to note whether the window is already visible.
        platform.folderService = [this] {
            m_shownDuringRegistration = m_window->isVisible();
            return std::make_unique<DesktopFolderService>(std::make_unique<RecordingOpener>());
        };
        platform.exitProcess = [this](int status) { m_exits << status; };
        settle(App::main(platform));
        // App::main can finish before the stored token has been read. Tests such as firstScreen
        // ask isLoggedIn() straight after the start, so the loading is waited for here.
        settle(Registry::find<AuthService>()->whenLoaded());
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void stopApp()
    {
        // No window means nothing is running. That makes a second call harmless, as when a test
        // stops the app itself and cleanup() follows.
        if (!m_window)
            return;
        // Work started by the last screen finishes before its services go, the sites manager's
        // passes included: a pass still waiting on the database would resume into a freed manager.
        for (int turn = 0; turn < 10; ++turn)
            QCoreApplication::processEvents();
        // The manager may be missing after a start that broke off early, hence the question before
        // find().
        if (ServiceRegistry::instance().isBuilt<SitesManagerService>())
            settle(Registry::find<SitesManagerService>()->whenIdle());
        // The window goes first: its screens use the services, so they must be gone before the
        // registry drops them.
        m_window.reset();
        ServiceRegistry::instance().clear();
        m_exits.clear();
    }

    // Null as long as no shell navigator exists, for instance early in a start.
    NavigationStackWidget *shellStack() const
    {
        return NavigationStackWidget::find(QString::fromLatin1(NavigatorIds::shell));
    }
    QString shellRoute() const
    {
        NavigationStackWidget *stack = shellStack();
        // A missing stack, an empty one and a top page without a name all give an empty string.
        // QTRY_COMPARE can therefore poll this while the app is still starting.
        return stack && stack->depth() > 0 ? stack->routeNames().constLast().value_or(QString()) : QString();
    }

    void signOutLocally()
    {
        // The token and the sign-in client's own items.
        settle(KeychainStore().removeAll());
    }

    // The theme switch of the app: automatic, light, dark, automatic…
    void useTheme(ThemeModeCustom mode)
    {
        // Steps through the cycle until the mode matches. From automatic to dark that takes two
        // switches, by way of light; when the mode is already right it takes none.
        auto *theme = Registry::find<ThemeService>();
        while (theme->themeMode() != mode)
            settle(theme->switchTheme());
        // The pictures show the end of the colour blend.
        CurrentTheme::instance().setMode(theme->uiThemeMode(), false);
    }

    // The properties of the last analytics event of that name the server received.
    QJsonObject lastEvent(const QString &name)
    {
        // Events wait in the client until they are sent, so the queue is flushed before the
        // server's records are read.
        settle(Registry::find<AnalyticsService>()->flush());
        // Later matches overwrite earlier ones, so the last event wins. With no match the object
        // stays empty and its values read as empty strings, which fails the caller's comparison.
        QJsonObject found;
        for (const QJsonValue &event : m_server->analyticsEvents())
            if (event.toObject().value("event").toString() == name)
                found = event.toObject().value("properties").toObject();
        return found;
    }

    void saveScreenshot(const QString &name)
    {
        // A picture taken during a transition would differ from run to run.
        untilAnimationsEnd(m_window.get());
        QVERIFY(m_window->grab().save(QDir(screenshotsDir()).filePath(name)));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Has to run before the tables are filled, because startUp_data builds its rows from the
        // server's settings. Qt Test calls initTestCase ahead of the _data slots.
        m_server = std::make_unique<DevServer>(QStringList {"--auto-approve"});
        QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorText()));
        m_browser.server = m_server.get();
        // Removes a token that an interrupted run may have left, so the first test begins signed
        // out.
        signOutLocally();
    }

    // Qt Test calls this after each row too, even a failed one, so no running app reaches the next
    // row.
    void cleanup() { stopApp(); }

    void cleanupTestCase()
    {
        stopApp();
        // A failed check skips the rest of its test, including a sign-out at the end, so the
        // keychain is emptied once more here.
        signOutLocally();
    }

    // The rows run in this order: the crash reporter, once started, stays on for the process.
    void startUp_data()
    {
        // No value means that there is no file; an empty string means a file with nothing in it.
        // Both have a row.
        QTest::addColumn<std::optional<QString>>("env");
        QTest::addColumn<bool>("reporting");
        QTest::addColumn<bool>("wrapped");
        // Varies over the rows, but the expected result does not: whatever state the window was
        // left in, it must come up normal.
        QTest::addColumn<Qt::WindowStates>("leftState");
        QTest::newRow("no .env") << std::optional<QString>() << false << false << Qt::WindowStates(Qt::WindowMaximized);
        QTest::newRow("empty .env") << std::optional<QString>(QString()) << false << false
                                    << Qt::WindowStates(Qt::WindowMinimized);
        QTest::newRow("no SENTRY_DSN") << std::optional<QString>(serverEnv()) << false << false
                                       << Qt::WindowStates(Qt::WindowFullScreen);
        QTest::newRow("empty SENTRY_DSN") << std::optional<QString>(serverEnv("SENTRY_DSN=\n")) << false << false
                                          << Qt::WindowStates(Qt::WindowNoState);
        // The two outcomes part here: a placeholder address is enough to start the reporter, but
        // not to wrap the root widget in CrashReportingRootWidget.
        QTest::newRow("placeholder SENTRY_DSN")
            << std::optional<QString>(serverEnv("SENTRY_DSN=https://your_sentry_dsn@sentry.example/1\n")) << true
            << false << Qt::WindowStates(Qt::WindowNoState);
        QTest::newRow("real SENTRY_DSN") << std::optional<QString>(serverEnv("SENTRY_DSN=" + m_server->sentryDsn()
            + "\n")) << true << true << Qt::WindowStates(Qt::WindowNoState);
    }
    void startUp()
    {
        QFETCH(std::optional<QString>, env);
        QFETCH(bool, reporting);
        QFETCH(bool, wrapped);
        QFETCH(Qt::WindowStates, leftState);
        // The row is recognised by its name, so renaming it in startUp_data without changing this
        // text would silently skip the crash-sink checks.
        const bool real = QByteArray(QTest::currentDataTag()) == "real SENTRY_DSN";
        if (real) {
            // A report an earlier run left behind goes to the crash sink at this start.
            QDir().mkpath(CrashReporter::reportsFolder());
            // The file object closes at the end of this block, so the report is complete on disk
            // before startApp runs.
            QFile report(QDir(CrashReporter::reportsFolder()).filePath("earlier-run.crash"));
            QVERIFY(report.open(QIODevice::WriteOnly));
            report.write("signal: 11\n");
        }
        // Removes what earlier rows sent, so a crash envelope found below belongs to this start.
        m_server->clearRecords();
        startApp(env, leftState);

        // The window must be on screen before the services are finished, so that a slow start does
        // not look like no start.
        QVERIFY(m_shownDuringRegistration);
        QVERIFY(m_window->isVisible());
        // The mask leaves out Qt::WindowActive, which may or may not be set and does not matter
        // here.
        QCOMPARE(m_window->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen),
            Qt::WindowStates());
        // Centred: the window frame may shift the inner area by its border.
        const QPoint offCentre = m_window->geometry().center() - m_window->screen()->availableGeometry().center();
        // manhattanLength adds the two distances: off by 3 and 5 gives 8 and passes, off by 5 and
        // 4 gives 9 and fails.
        QVERIFY2(offCentre.manhattanLength() <= 8,
            qPrintable(QString("off by %1,%2").arg(offCentre.x()).arg(offCentre.y())));
        QCOMPARE(m_window->size(), QSize(446, 599));
        QCOMPARE(m_window->minimumSize(), QSize(446, 599));
        // Equal minimum and maximum sizes keep the user from resizing the window.
        QCOMPARE(m_window->maximumSize(), QSize(446, 599));
        QCOMPARE(m_window->windowTitle(), QStringLiteral("Vantle Sync"));
        QCOMPARE(CrashReporter::isStarted(), reporting);
        QCOMPARE(m_window->findChild<CrashReportingRootWidget *>() != nullptr, wrapped);
        // Whatever the configuration, the login screen is up and every service is there.
        QTRY_COMPARE(shellRoute(), QStringLiteral("/"));
        QVERIFY(m_window->findChild<HomeScreen *>());
        // Covers the missing file as well as the empty one: without a key, analytics must stay off
        // instead of starting half configured.
        if (!env || env->isEmpty()) {
            QVERIFY(!Registry::find<AppConfig>()->posthogApiKey.has_value());
            QVERIFY(!Registry::find<AnalyticsService>()->isInitialized());
        }
        if (real)
            QTRY_VERIFY(!m_server->crashEnvelopes().isEmpty());
    }

    void registrationOrderAndKinds()
    {
        // Compared as a whole list, so a row that has moved fails just like one that is missing or
        // has changed its kind.
        const QStringList expected {"AppConfig async", "SharedPreferencesService async", "ThemeService async",
            "UserActivityLogService async", "DatabaseService async", "SitesService async", "DockService async",
            "ToastService register", "UpdateService async", "RouteTracker lazy", "UrlLauncherService register",
            "NavigationService lazy, re-creatable", "MyTooltipController lazy, re-creatable", "PopupService register",
            "AuthService register", "AnalyticsService async", "FolderService register", "FilesService register",
            "FileSyncService register", "LaunchAtStartupService register", "SettingsPopupController lazy, re-creatable",
            "LocalFolderController lazy, re-creatable", "SitesManagerService async", "MyAppBarController register",
            "TrayService async"};
        QStringList rows;
        for (const MainBinding::Row &row : MainBinding::rows())
            rows << row.type + " " + kindName(row.kind);
        QCOMPARE(rows, expected);

        startApp(serverEnv());
        QTRY_COMPARE(shellRoute(), QStringLiteral("/"));
        const QMap<QString, Probe> registry = probes();
        for (const MainBinding::Row &row : MainBinding::rows()) {
            // The reference keeps the returned copy alive. A row name that probes() lacks would
            // give empty functions, and calling one throws std::bad_function_call.
            const Probe &entry = registry.value(row.type);
            QVERIFY2(entry.registered(), qPrintable(row.type));
            // Lazy entries are left out, not expected to be unbuilt: the first screens may already
            // have asked for some of them.
            const bool eager = row.kind == MainBinding::Kind::async || row.kind == MainBinding::Kind::put;
            if (eager)
                QVERIFY2(entry.built(), qPrintable(row.type));
        }
        // The local-folder controller waits for its screen.
        QVERIFY(!registry.value("LocalFolderController").built());

        // The shell built the route tracker; it stays the one instance through screen changes.
        QVERIFY(registry.value("RouteTracker").built());
        // The address is kept to show after the screen change that the same object is still in
        // use, not an equal new one.
        void *tracker = registry.value("RouteTracker").find();
        Registry::find<NavigationService>()->to(AppRoutes::localFolder);
        QCOMPARE(Registry::find<RouteTracker>()->currentRouteName(), QStringLiteral("/local-folder"));
        QCOMPARE(registry.value("RouteTracker").find(), tracker);

        // Re-creatable entries keep their builder when disposed; the plain lazy one does not.
        for (const MainBinding::Row &row : MainBinding::rows()) {
            if (row.kind != MainBinding::Kind::lazy && row.kind != MainBinding::Kind::lazyRecreatable)
                continue;
            const Probe &entry = registry.value(row.type);
            // Builds the entry if nothing has done so yet, so that remove() below acts on a live
            // instance.
            QVERIFY(entry.find());
            entry.remove();
            // RouteTracker, the plain lazy row, is gone for good after this; the re-creatable ones
            // fall back to registered but not built.
            QCOMPARE(entry.registered(), row.kind == MainBinding::Kind::lazyRecreatable);
            if (entry.registered()) {
                QVERIFY(!entry.built());
                // Asking again builds a fresh instance from the builder that was kept.
                QVERIFY(entry.find());
            }
        }
    }

    // Without a system tray (the offscreen platform has none, like stock GNOME) a stored
    // "no task-bar entry" would leave no way back to the window: the start switches the
    // entry on for this run; both stored choices are kept for a desktop with a tray.
    void withoutASystemTrayTheTaskBarEntryComesBack()
    {
        if (QSystemTrayIcon::isSystemTrayAvailable())
            QSKIP("This desktop has a system tray");
        {
            // A separate service object stores the values before the app exists, and is gone again
            // before startApp, so the app has to read them from storage.
            SharedPreferencesService preferences;
            settle(preferences.saveData(SharedPreferencesConstants::showInDock, false));
            settle(preferences.saveData(SharedPreferencesConstants::showInToolbar, true));
        }
        startApp(serverEnv());
        // The opposite of the stored value: false was saved, and the running app still shows the
        // entry.
        QVERIFY(Registry::find<DockService>()->showInDock());
        QVERIFY(!Registry::find<TrayService>()->showInToolbar());
        QVERIFY(!Registry::find<TrayService>()->menuBar()->isShown());
        SharedPreferencesService *preferences = Registry::find<SharedPreferencesService>();
        // The optional tells a stored false from no value at all, so this also catches a start
        // that deleted or overwrote the choice.
        QCOMPARE(settle(preferences->getBool(SharedPreferencesConstants::showInDock)), std::optional<bool>(false));
        QCOMPARE(settle(preferences->getBool(SharedPreferencesConstants::showInToolbar)), std::optional<bool>(true));
        // Preferences outlive the app, so later starts would otherwise begin with these two
        // choices.
        settle(preferences->remove(SharedPreferencesConstants::showInDock));
        settle(preferences->remove(SharedPreferencesConstants::showInToolbar));
    }

    void firstScreen_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<std::optional<QString>>("folder");
        QTest::addColumn<bool>("sites");
        QTest::addColumn<bool>("databaseFails");
        QTest::addColumn<QString>("route");
        const std::optional<QString> missing;
        const std::optional<QString> empty {QString()};
        const std::optional<QString> set(QStringLiteral("/tmp/vantle-root"));
        // The order of the questions shows here: with a folder and sites in place, being signed
        // out still leads to the login screen. Sign-in counts first, then the folder, then the
        // sites.
        QTest::newRow("signed out") << false << set << true << false << "/";
        QTest::newRow("no folder") << true << missing << true << false << "/local-folder";
        // An empty path counts as no folder.
        QTest::newRow("empty folder") << true << empty << true << false << "/local-folder";
        QTest::newRow("folder, sites") << true << set << true << false << "/sites";
        QTest::newRow("folder, no sites") << true << set << false << false << "/download";
        // Sites that cannot be read are treated like no sites: the app goes on to the download
        // screen instead of stopping.
        QTest::newRow("folder, database fails") << true << set << true << true << "/download";
    }
    void firstScreen()
    {
        QFETCH(bool, signedIn);
        QFETCH(std::optional<QString>, folder);
        QFETCH(bool, sites);
        QFETCH(bool, databaseFails);
        QFETCH(QString, route);

        // The state is stored before the start, so the decision at start-up finds it.
        {
            // Both branches write: a row without a folder has to remove the path that an earlier
            // row stored.
            SharedPreferencesService preferences;
            if (folder)
                settle(preferences.saveData(SharedPreferencesConstants::localFolderPath, *folder));
            else
                settle(preferences.remove(SharedPreferencesConstants::localFolderPath));
            DatabaseService database;
            // Starts from an empty database, since the site of an earlier row would change the
            // decision.
            settle(database.deleteDatabase());
            if (sites)
                settle(database.insertSite(SiteModel({.id = 1,
                    .pid = "p1",
                    .slug = "blog",
                    .title = "Blog",
                    .createdAt = QDateTime::currentDateTimeUtc(),
                    .updatedAt = QDateTime::currentDateTimeUtc()})));
        }
        // Puts a token straight into the keychain, so the start finds a signed-in user without
        // going through the browser.
        if (signedIn)
            settle(KeychainStore().write(QString::fromLatin1(AuthService::kTokenItem), m_server->accessToken()));
        else
            signOutLocally();
        startApp(serverEnv());
        QCOMPARE(Registry::find<AuthService>()->isLoggedIn(), signedIn);
        // This row needs a good start first: the site is readable, so the app lands on /sites, and
        // after that the database is spoilt under the running app.
        if (databaseFails) {
            // The stored sites cannot be read any more when the decision runs again.
            QTRY_COMPARE(shellRoute(), QStringLiteral("/sites"));
            settle(Registry::find<DatabaseService>()->deleteDatabase());
            QFile garbage(DatabaseService::databasePath());
            QVERIFY(garbage.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // A file full of x is there but cannot be read as a database, which is a different
            // case from a missing file.
            garbage.write(QByteArray(4096, 'x'));
            garbage.close();
        } else {
            QTRY_COMPARE(shellRoute(), route);
        }
        // Running it again lands on the same screen.
        settle(Registry::find<HomeController>()->handleInitialNavigation());
        // No polling here: settle has waited for the decision, so the route must already be right.
        QCOMPARE(shellRoute(), route);
        // Takes the spoilt file away, so that the next test does not meet it.
        if (databaseFails)
            settle(Registry::find<DatabaseService>()->deleteDatabase());
        signOutLocally();
    }

    // The stored theme is on screen from the first frame, whatever the system's look: the
    // root's background and the pictures of the real start-up in both stored themes.
    void storedThemeShowsAtStartUp_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("systemDark");
        QTest::addColumn<QColor>("background");
        // The stored theme and the system's look disagree in both rows. If they agreed, an app
        // that just followed the system would pass.
        QTest::newRow("dark on a light system") << "dark" << false << QColor(0x22, 0x22, 0x22);
        QTest::newRow("light on a dark system") << "light" << true << QColor(Qt::white);
    }
    void storedThemeShowsAtStartUp()
    {
        QFETCH(QString, stored);
        QFETCH(bool, systemDark);
        QFETCH(QColor, background);
        {
            SharedPreferencesService preferences;
            settle(preferences.saveData(SharedPreferencesConstants::theme, stored));
        }
        // Set before the start, because the first frame is what counts.
        setSystemDark(systemDark);
        startApp(serverEnv());
        auto *root = m_window->findChild<MyAppWidget *>();
        QVERIFY(root);
        QCOMPARE(root->palette().color(QPalette::Window), background);
        saveScreenshot(QStringLiteral("startup-first-frame-%1.png").arg(stored));
        // Stopped here instead of in cleanup(), so that no running app reacts to the system look
        // and the preference being reset.
        stopApp();
        setSystemDark(false);
        SharedPreferencesService preferences;
        settle(preferences.remove(SharedPreferencesConstants::theme));
    }

    void signInThroughTheLoginScreen()
    {
        {
            SharedPreferencesService preferences;
            // Without a stored folder, a successful sign-in has to lead to the folder screen,
            // which is the route awaited below.
            settle(preferences.remove(SharedPreferencesConstants::localFolderPath));
        }
        signOutLocally();
        startApp(serverEnv());
        QTRY_COMPARE(shellRoute(), QStringLiteral("/"));
        for (bool dark : {false, true}) {
            useTheme(dark ? ThemeModeCustom::dark : ThemeModeCustom::light);
            saveScreenshot(dark ? "startup-login-dark.png" : "startup-login-light.png");
        }
        useTheme(ThemeModeCustom::automatic);
        auto *screen = m_window->findChild<HomeScreen *>();
        QVERIFY(screen);
        ButtonWidget *button = screen->loginButton();
        auto *controller = Registry::find<HomeController>();

        QTest::mouseClick(button, Qt::LeftButton);
        // Checked without polling: the controller must be busy by the time the click returns, or a
        // quick second click could start another sign-in.
        QVERIFY(controller->isLoading());
        QVERIFY(button->isLoading());
        // A second click while busy starts nothing.
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE(shellRoute(), QStringLiteral("/local-folder"));
        QVERIFY(Registry::find<AuthService>()->isLoggedIn());
        // The route can change a moment before the sign-in call has finished, so the end of the
        // busy state is polled.
        QTRY_VERIFY(!controller->isLoading());
        QVERIFY(!button->isLoading());
        // The browser's hand-over went through a second start of the app, which exited at once.
        QTRY_COMPARE(m_browser.handOverExitCodes, QList<int>({0}));
        // The comparison above wants exactly one exit code, which also shows that the second click
        // opened no second sign-in. The list is emptied because signInFailures counts from zero.
        m_browser.handOverExitCodes.clear();
        signOutLocally();
    }

    void signInFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("toast");
        // Both rows break the same request; just the status decides whether the user is told.
        QTest::newRow("provider 404 is dropped") << 404 << false;
        QTest::newRow("provider 500 is told") << 500 << true;
    }
    void signInFailures()
    {
        QFETCH(int, status);
        QFETCH(bool, toast);
        signOutLocally();
        startApp(serverEnv());
        QTRY_COMPARE(shellRoute(), QStringLiteral("/"));
        // Set up once the login screen is there, right before the sign-in whose token request it
        // is meant for.
        m_server->failNext("POST", "/oauth/token", status, R"({"error":"invalid_grant"})");
        auto *controller = Registry::find<HomeController>();
        // Calls the controller directly rather than the button, and waits for the whole sign-in,
        // so the checks below need no polling.
        settle(controller->loginWithVantleApp());
        QVERIFY(!controller->isLoading());
        QCOMPARE(shellRoute(), QStringLiteral("/"));
        QStringList texts;
        for (ToastWidget *shown : ToastLayerWidget::current()->toasts())
            texts << shown->label()->text();
        if (toast) {
            QCOMPARE(texts.size(), 1);
            // The toast's text begins with its title and a line break; the provider's status has
            // to appear in the rest.
            QVERIFY2(texts.first().startsWith("Error\nFailed to authenticate: ")
                    && texts.first().contains("Provider error 500"),
                qPrintable(texts.first()));
        } else {
            QCOMPARE(texts, QStringList());
        }
        // The hand-over happens even though the sign-in fails, because the failure comes later,
        // when the code is exchanged for a token.
        QTRY_COMPARE(m_browser.handOverExitCodes.size(), 1);
        m_browser.handOverExitCodes.clear();
        m_server->clearFaults();
    }

    // Qt's own folder chooser, answered through its name field and buttons as a person would.
    void chooseTheRootFolder()
    {
        const QString chosen = m_dir.filePath("Sites");
        QDir().mkpath(chosen);
        const QString proposed = QDir::homePath() + QStringLiteral("/Vantle Sites");
        // Deletes the folder with everything in it, here and at the end. One left by an earlier
        // run would break the check that proposing a folder does not create it.
        QDir(proposed).removeRecursively();
        {
            SharedPreferencesService preferences;
            settle(preferences.remove(SharedPreferencesConstants::localFolderPath));
        }
        // Looks the service up at each call, so it works just while the app is running. No value
        // means that nothing has been stored.
        const auto stored = [] {
            return settle(
                Registry::find<SharedPreferencesService>()->getString(SharedPreferencesConstants::localFolderPath));
        };
        startApp(serverEnv());
        // Goes to the route directly, so no sign-in is needed to reach the screen.
        Registry::find<NavigationService>()->to(AppRoutes::localFolder);
        auto *screen = m_window->findChild<LocalFolderScreen *>();
        QVERIFY(screen);
        auto *controller = Registry::find<LocalFolderController>();
        // A folder in the home folder is proposed, neither made nor stored yet; Continue is on at once.
        QTRY_COMPARE(controller->breadcrumbs(), LocalFolderController::breadcrumbsOf(proposed));
        QVERIFY(!QFileInfo::exists(proposed));
        QTRY_VERIFY(screen->continueButton()->isEnabled());
        for (bool dark : {false, true}) {
            useTheme(dark ? ThemeModeCustom::dark : ThemeModeCustom::light);
            saveScreenshot(dark ? "startup-local-folder-dark.png" : "startup-local-folder-light.png");
        }
        useTheme(ThemeModeCustom::automatic);

        // Cancelling the chooser changes nothing and leaves no folder behind.
        const QStringList before = controller->breadcrumbs();
        QTest::mouseClick(screen->browseButton(), Qt::LeftButton);
        QTRY_VERIFY(visibleFileDialog());
        // The chooser opens at the proposed path, although the folder does not exist at this
        // point.
        QCOMPARE(visibleFileDialog()->directory().absolutePath(), proposed);
        QVERIFY(cancelFileDialog());
        // Nothing signals that a change did not happen, so a late one gets 50 ms to show itself
        // before the checks.
        QTest::qWait(50);
        QCOMPARE(controller->breadcrumbs(), before);
        QVERIFY(!stored().has_value());
        QVERIFY(!QFileInfo::exists(proposed));
        QVERIFY(screen->continueButton()->isEnabled());

        // Continue takes the proposal: made, stored, and on to the download screen.
        QTest::mouseClick(static_cast<QWidget *>(screen->continueButton()), Qt::LeftButton);
        QTRY_COMPARE(shellRoute(), QStringLiteral("/download"));
        // The folder must be stored and made by the time the next screen is up, since that screen
        // comes after the choice.
        QCOMPARE(stored().value_or(QString()), proposed);
        QVERIFY(QFileInfo(proposed).isDir());

        // Back on the folder screen, the stored folder is shown and the chooser can replace it.
        Registry::find<NavigationService>()->to(AppRoutes::localFolder);
        QTRY_VERIFY(m_window->findChild<LocalFolderScreen *>());
        // Leaving the route can delete the screen, and its controller is a re-creatable entry, so
        // both pointers are fetched again instead of being reused.
        screen = m_window->findChild<LocalFolderScreen *>();
        controller = Registry::find<LocalFolderController>();
        QTRY_COMPARE(controller->breadcrumbs(), LocalFolderController::breadcrumbsOf(proposed));

        // Another folder replaces it.
        QTest::mouseClick(screen->browseButton(), Qt::LeftButton);
        QVERIFY(chooseInFileDialog(chosen));
        QTRY_COMPARE(controller->breadcrumbs(), LocalFolderController::breadcrumbsOf(chosen));
        QCOMPARE(screen->folderName()->text(), QStringLiteral("Sites"));
        // Choosing a folder stores it at once; Continue has not been clicked yet.
        QTRY_COMPARE(stored().value_or(QString()), chosen);

        QTest::mouseClick(static_cast<QWidget *>(screen->continueButton()), Qt::LeftButton);
        QTRY_COMPARE(shellRoute(), QStringLiteral("/download"));
        // The event carries the joined breadcrumbs, not the stored path: with three or more names
        // below the root the leading slash is missing, so /a/b/Sites is sent as a/b/Sites.
        QCOMPARE(lastEvent("local_folder_selected").value("folder_path").toString(),
            LocalFolderController::joinComponents(LocalFolderController::breadcrumbsOf(chosen)));
        QDir(proposed).removeRecursively();
    }

    void mainSiteLink()
    {
        startApp(serverEnv());
        // The list is static and shared by the openers of earlier starts, so it is emptied before
        // the link is used.
        RecordingOpener::opened.clear();
        auto *screen = m_window->findChild<HomeScreen *>();
        QVERIFY(screen);
        // Emits the label's signal instead of clicking, because the place of the link inside the
        // text depends on the font.
        Q_EMIT screen->welcomeText()->linkActivated(QStringLiteral("main-site"));
        QTRY_COMPARE(RecordingOpener::opened, QList<QUrl>({QUrl(m_server->baseUrl())}));
        const QJsonObject properties = lastEvent("external_link_clicked");
        QCOMPARE(properties.value("link").toString(), QStringLiteral("main_site"));
        QCOMPARE(properties.value("url").toString(), m_server->baseUrl());
    }

    void unknownRoute()
    {
        startApp(serverEnv());
        // Differs from the known /sites by one capital letter, so the test also shows that route
        // names are matched by case.
        shellStack()->pushNamed(QStringLiteral("/Sites"));
        const auto labels = shellStack()->topPage()->findChildren<QLabel *>();
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels.first()->text(), QStringLiteral("Unknown route"));
    }

    // The close button: queued log lines and analytics events leave, then the process ends
    // with status 0; a temporary left by a transfer cut off this way is gone at the next start,
    // and a version that was on its way to the trash reaches it, naming its own place.
    void closingTheWindow()
    {
        const QString site = m_dir.filePath("root/blog");
        QDir().mkpath(site);
        // The name comes from the app's own function, so the test keeps matching what the start
        // looks for if the pattern changes.
        const QString leftover = QFile::decodeName(TemporaryNames::fileBeside(QFile::encodeName(site + "/index.html")));
        QFile part(leftover);
        QVERIFY(part.open(QIODevice::WriteOnly));
        part.write("half a file");
        part.close();
        // Borrows the process number of a program that has already ended, so the folder below
        // looks like the leftover of a run that is over.
        QProcess ended;
        ended.start("true");
        QVERIFY(ended.waitForStarted());
        // Read between waitForStarted and waitForFinished, because QProcess reports 0 once the
        // program has ended.
        const QString staging = site + QStringLiteral("/.vantle-%1-k3y.stage").arg(ended.processId());
        QVERIFY(ended.waitForFinished());
        QDir().mkpath(staging + "/aside/notes");
        QFile aside(staging + "/aside/notes/todo.txt");
        QVERIFY(aside.open(QIODevice::WriteOnly));
        aside.write("mine, on its way");
        aside.close();
        // A proper file beside the leftovers, to show that the clean-up takes away no more than it
        // should.
        QFile kept(site + "/index.html");
        QVERIFY(kept.open(QIODevice::WriteOnly));
        kept.close();
        {
            SharedPreferencesService preferences;
            // The start learns where to clean up from what is stored: the root folder here and the
            // downloaded site with its local path below.
            settle(preferences.saveData(SharedPreferencesConstants::localFolderPath, m_dir.filePath("root")));
            DatabaseService database;
            settle(database.insertSite(SiteModel({.id = 7,
                .pid = "p7",
                .slug = "blog",
                .title = "Blog",
                .createdAt = QDateTime::currentDateTimeUtc(),
                .updatedAt = QDateTime::currentDateTimeUtc(),
                .localPath = site,
                .isDownloaded = true})));
        }

        startApp(serverEnv());
        QTRY_VERIFY(!QFile::exists(leftover));
        QVERIFY(QFile::exists(site + "/index.html"));
        // Waits until the staging folder is gone before the trash is read, since the move into the
        // trash comes first.
        QTRY_VERIFY(!QFile::exists(staging));
        const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + "/Trash";
        QFile info(trash + "/info/todo.txt.trashinfo");
        QVERIFY(info.open(QIODevice::ReadOnly));
        // The trash records a percent-encoded path with its slashes kept. It must name the file's
        // place in the site, not the staging folder, or restoring would put it in the wrong spot.
        QVERIFY2(info.readAll().contains(
                     "\nPath=" + QUrl::toPercentEncoding(QFile::encodeName(site + "/notes/todo.txt"), "/")),
            qPrintable(info.fileName()));
        QFile trashed(trash + "/files/todo.txt");
        QVERIFY(trashed.open(QIODevice::ReadOnly));
        QCOMPARE(trashed.readAll(), QByteArray("mine, on its way"));

        m_server->clearRecords();
        auto *log = Registry::find<UserActivityLogService>();
        // Not waited for on purpose: the line and the event below should still be under way when
        // the window closes.
        auto logging = log->logAction(QStringLiteral("Closing test"));
        Q_UNUSED(logging);
        auto tracking = Registry::find<AnalyticsService>()->trackEvent(QStringLiteral("closing_test"));
        Q_UNUSED(tracking);
        QCloseEvent close;
        QApplication::sendEvent(m_window.get(), &close);
        // The app refuses the close event and keeps the window up while the queues drain; the end
        // comes through exitProcess instead.
        QVERIFY(!close.isAccepted());
        QVERIFY(m_window->isVisible());
        QTRY_COMPARE(m_exits, QList<int>({0}));

        // Read after the exit was recorded, so the line must have been written by then.
        QFile file(settle(log->getCurrentLogPath()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("[Closing test]"));
        bool sent = false;
        for (const QJsonValue &event : m_server->analyticsEvents())
            sent = sent || event.toObject().value("event").toString() == "closing_test";
        QVERIFY(sent);

        // A service that does not answer holds the end back by the bound only: the process
        // ends long before the analytics answer comes (the margin is wide on purpose).
        m_exits.clear();
        // The answer is held for 10 seconds but the exit is awaited for at most 8, so passing
        // means that the app did not wait for the answer.
        m_server->hangNext("POST", "/analytics/batch*", 10000);
        auto waiting = Registry::find<AnalyticsService>()->trackEvent(QStringLiteral("never_answered"));
        Q_UNUSED(waiting);
        // Closes again within the same run, with a listener that writes to the same list, so one
        // new status is expected.
        auto *second = new WindowListener(m_window.get(), [this](int status) { m_exits << status; });
        second->onWindowClose();
        QTRY_COMPARE_WITH_TIMEOUT(m_exits, QList<int>({0}), 8000);
        // The answer comes in the end; the flush that waited for it finishes before the services go.
        const auto answered = [this] {
            // The event appearing in the server's records is the sign that the delayed request has
            // been dealt with.
            for (const QJsonValue &event : m_server->analyticsEvents())
                if (event.toObject().value("event").toString() == "never_answered")
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(answered(), 30000);
        // Lets the late answer be handled while the services still exist; stopApp removes them
        // next.
        for (int turn = 0; turn < 10; ++turn)
            QCoreApplication::processEvents();
        // The late answer must not end the process a second time, so there is still a single
        // status.
        QCOMPARE(m_exits, QList<int>({0}));
        m_server->clearFaults();
    }
};

// The moc include below is needed because the Q_OBJECT class is defined in a source file, not in a
// header.
VANTLE_TEST_MAIN_WITH(QApplication, StartupTest)
#include "startup.test.moc"
