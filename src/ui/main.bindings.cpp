/*
 * Fills the service registry at start-up, one function for each row of a table.
 * MainBinding::dependencies() awaits the rows one after another, and a row finds its collaborators
 * among those registered before it, so the table's order is also the dependency order. Some rows
 * put a finished object, some await a factory that also initialises it, and the lazy ones leave a
 * factory for the first lookup. HomeBindings adds the home controller and relies on services from
 * the main table.
 */
#include "ui/main.bindings.h"

#include "core/auth/auth.service.h"
#include "core/config/app-config.service.h"
#include "core/database/database.service.h"
#include "core/feedback/folder.service.h"
#include "core/feedback/route-tracker.service.h"
#include "core/feedback/url-launcher.service.h"
#include "core/feedback/url-opener.interface.h"
#include "core/files/files.service.h"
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
#include "core/updates/update-framework.h"
#include "core/updates/update.service.h"
#include "ui/about/window-update-dialogs.gui.h"
#include "ui/app-bar/my-app-bar.controller.h"
#include "ui/app-bar/settings-popup/settings-popup.controller.h"
#include "ui/controls/icon/favicon-cache.gui.h"
#include "ui/controls/tooltip/my-tooltip.controller.h"
#include "ui/desktop/popup-window-dialogs.gui.h"
#include "ui/dialogs/window-popup-service.gui.h"
#include "ui/dock/dock.service.h"
#include "ui/navigation/window-navigation-service.gui.h"
#include "ui/screens/sites/review-dialogs.gui.h"
#include "ui/theme/theme.service.h"
#include "ui/toast/window-toast-service.gui.h"
#include "ui/tray/system-tray-menu-bar.gui.h"
#include "ui/tray/tray.service.h"

namespace {

using App::Platform;

// The pointer is borrowed: services are handed to the registry as unique_ptr, so callers must not
// delete what they get here.
template <typename T> T *find()
{
    return Registry::find<T>();
}

QCoro::Task<void> appConfig(Platform)
{
    auto registering = ServiceRegistry::instance().putAsync<AppConfig>(&AppConfig::init);
    co_await std::move(registering);
    // The favicon cache is a singleton outside the registry and cannot look the address up by type
    // here, so it is handed over as soon as the config is registered.
    FaviconCache::instance().setServiceAddress(find<AppConfig>()->apiBaseUrl);
}

QCoro::Task<void> sharedPreferences(Platform)
{
    // The theme, Dock, sign-in, file sync and tray rows look this service up, so it has to stay
    // above them in the table.
    auto registering = ServiceRegistry::instance().putAsync<SharedPreferencesService>(&SharedPreferencesService::init);
    co_await std::move(registering);
}

QCoro::Task<void> theme(Platform)
{
    SharedPreferencesService *preferences = find<SharedPreferencesService>();
    // The factory is a plain lambda that passes the pointer on as an argument. If the lambda were
    // itself a coroutine, it would reach its captures through the lambda object, which may be gone
    // when it resumes. The other capturing factories given to putAsync follow the same pattern.
    auto registering = ServiceRegistry::instance().putAsync<ThemeService>(
        [preferences] { return ThemeService::create(preferences); });
    co_await std::move(registering);
}

QCoro::Task<void> userActivityLog(Platform)
{
    auto registering = ServiceRegistry::instance().putAsync<UserActivityLogService>(&UserActivityLogService::init);
    co_await std::move(registering);
}

// init() works on an existing object, so this wrapper owns the service while it opens and gives it
// away only afterwards. An exception from init() would destroy the half-opened service instead of
// registering it.
QCoro::Task<std::unique_ptr<DatabaseService>> openDatabase()
{
    auto database = std::make_unique<DatabaseService>();
    auto opening = database->init();
    co_await std::move(opening);
    co_return database;
}

QCoro::Task<void> database(Platform)
{
    auto registering = ServiceRegistry::instance().putAsync<DatabaseService>(&openDatabase);
    co_await std::move(registering);
}

QCoro::Task<std::unique_ptr<SitesService>> buildSites(const AppConfig *config)
{
    // The token is looked up at each request: AuthService is registered later.
    auto sites = std::make_unique<SitesService>(config);
    // Awaited before the object is returned, so the registry receives a service whose
    // initialisation has ended.
    auto initialising = sites->init();
    co_await std::move(initialising);
    co_return sites;
}

QCoro::Task<void> sites(Platform)
{
    const AppConfig *config = find<AppConfig>();
    auto registering = ServiceRegistry::instance().putAsync<SitesService>([config] { return buildSites(config); });
    co_await std::move(registering);
}

QCoro::Task<void> dock(Platform)
{
    SharedPreferencesService *preferences = find<SharedPreferencesService>();
    // create() runs init(), so the host has already been asked to apply the stored choice when
    // this row ends. The tray row can still override it for the run.
    auto registering
        = ServiceRegistry::instance().putAsync<DockService>([preferences] { return DockService::create(preferences); });
    co_await std::move(registering);
}

QCoro::Task<void> toast(Platform)
{
    // The type argument is needed: other rows look the service up as ToastService, while a type
    // deduced from the pointer would be WindowToastService.
    ServiceRegistry::instance().put<ToastService>(std::make_unique<WindowToastService>());
    // Nothing is awaited; co_return makes the function a coroutine, so it returns a task as the
    // table's rows must.
    co_return;
}

QCoro::Task<std::unique_ptr<UpdateService>> buildUpdates(
    const AppConfig *config, ToastService *toast, Platform platform)
{
    auto updates
        = std::make_unique<UpdateService>(config, toast, std::make_unique<WindowUpdateDialogs>(), platform.urlOpener());
    // "Install and Relaunch" ends the app once the package is with the system, as quitting does.
    updates->framework()->setQuitAction([exitProcess = platform.exitProcess] { exitProcess(0); });
    // Comes after the quit action is set, so nothing that init() starts can find the framework
    // without one.
    auto configuring = updates->init();
    co_await std::move(configuring);
    co_return updates;
}

QCoro::Task<void> updates(Platform platform)
{
    const AppConfig *config = find<AppConfig>();
    ToastService *toast = find<ToastService>();
    // The platform is captured by value and copied again into the coroutine's parameter, so
    // buildUpdates() can use it after a suspension without depending on this row's frame.
    auto registering = ServiceRegistry::instance().putAsync<UpdateService>(
        [config, toast, platform] { return buildUpdates(config, toast, platform); });
    co_await std::move(registering);
}

QCoro::Task<void> routeTracker(Platform)
{
    // No trailing true here, unlike the other lazy entries; rows() accordingly lists this one as
    // lazy and the others as lazyRecreatable.
    ServiceRegistry::instance().lazyPut<RouteTracker>([] { return std::make_unique<RouteTracker>(); });
    co_return;
}

QCoro::Task<void> urlLauncher(Platform platform)
{
    // The lookups run now, not at the first link, so the toast and config rows must come earlier.
    ServiceRegistry::instance().put(
        std::make_unique<UrlLauncherService>(find<ToastService>(), find<AppConfig>(), platform.urlOpener()));
    co_return;
}

QCoro::Task<void> navigation(Platform)
{
    // The trailing true marks the entry as re-creatable: the navigation goes with its window, and
    // a later lookup builds a new one through this factory.
    ServiceRegistry::instance().lazyPut<NavigationService>(
        [] { return std::make_unique<WindowNavigationService>(); }, true);
    co_return;
}

QCoro::Task<void> tooltip(Platform)
{
    ServiceRegistry::instance().lazyPut<MyTooltipController>(
        [] { return std::make_unique<MyTooltipController>(); }, true);
    co_return;
}

QCoro::Task<void> popup(Platform)
{
    // put() returns the registered service, and PopupWindowDialogs keeps that bare pointer, so the
    // popup service has to be registered first and outlive the dialogs. This row also registers
    // WindowDialogs, which has no row of its own in the table but is needed by the app bar and the
    // tray.
    PopupService *popup = ServiceRegistry::instance().put<PopupService>(std::make_unique<WindowPopupService>());
    ServiceRegistry::instance().put<WindowDialogs>(std::make_unique<PopupWindowDialogs>(popup));
    co_return;
}

QCoro::Task<void> auth(Platform platform)
{
    // The browser hand-over is moved into AuthService below, so no other row can share it.
    auto browser = std::make_unique<SystemBrowserHandOver>(platform.browserOpener, platform.handlerExecutable);
    ServiceRegistry::instance().put(std::make_unique<AuthService>(find<AppConfig>(), find<ToastService>(),
        find<SharedPreferencesService>(), find<DatabaseService>(), std::move(browser)));
    co_return;
}

QCoro::Task<std::unique_ptr<AnalyticsService>> buildAnalytics(const AppConfig *config, AuthService *auth)
{
    // profileReader() is called on the sign-in service while this one is being built, so the
    // AuthService row has to be finished before the analytics row starts.
    auto analytics = std::make_unique<AnalyticsService>(config, auth->profileReader());
    auto initialising = analytics->init();
    co_await std::move(initialising);
    co_return analytics;
}

QCoro::Task<void> analytics(Platform)
{
    const AppConfig *config = find<AppConfig>();
    AuthService *auth = find<AuthService>();
    auto registering = ServiceRegistry::instance().putAsync<AnalyticsService>(
        [config, auth] { return buildAnalytics(config, auth); });
    co_await std::move(registering);
}

QCoro::Task<void> folder(Platform platform)
{
    // The platform supplies the implementation, and it is registered under the base type so that
    // the screens and the tray need not know which one it is.
    ServiceRegistry::instance().put<FolderService>(platform.folderService());
    co_return;
}

QCoro::Task<void> files(Platform)
{
    ServiceRegistry::instance().put(std::make_unique<FilesService>(IgnoreFileService()));
    co_return;
}

QCoro::Task<void> fileSync(Platform)
{
    // All four collaborators are looked up at once, which places this row below the database,
    // files, sites and preferences rows.
    ServiceRegistry::instance().put(std::make_unique<FileSyncService>(
        find<DatabaseService>(), find<FilesService>(), find<SitesService>(), find<SharedPreferencesService>()));
    co_return;
}

QCoro::Task<void> launchAtStartup(Platform)
{
    ServiceRegistry::instance().put(LaunchAtStartupService::forThisSystem());
    co_return;
}

QCoro::Task<void> settingsPopup(Platform)
{
    // Built when the dialog first looks it up, disposed when it closes.
    ServiceRegistry::instance().lazyPut<SettingsPopupController>(&SettingsPopupController::fromRegistry, true);
    co_return;
}

QCoro::Task<void> localFolder(Platform)
{
    // Collaborators are looked up when the screen first builds the controller.
    ServiceRegistry::instance().lazyPut<LocalFolderController>(
        [] {
            return std::make_unique<LocalFolderController>(
                find<FolderService>(), find<NavigationService>(), find<SharedPreferencesService>());
        },
        true);
    co_return;
}

// Nothing in here suspends; it is a coroutine because the other factories for putAsync return a
// task as well. It takes no arguments and looks everything up itself, so each service named below
// must already be registered when the row runs.
QCoro::Task<std::unique_ptr<SitesManagerService>> buildSitesManager()
{
    // Designated initialisers must keep the order in which the struct declares its fields, so a
    // new service goes in at its declared place.
    const SiteWorkflowServices services {.sites = find<SitesService>(),
        .database = find<DatabaseService>(),
        .files = find<FilesService>(),
        .fileSync = find<FileSyncService>(),
        .activityLog = find<UserActivityLogService>(),
        .toast = find<ToastService>(),
        .auth = find<AuthService>(),
        .preferences = find<SharedPreferencesService>(),
        .analytics = find<AnalyticsService>()};
    SitesManagerService::Periods periods;
    // The config holds a plain number of seconds: 30 there gives a check period of 30 seconds.
    periods.localCheck = std::chrono::seconds(find<AppConfig>()->syncCheckIntervalSeconds);
    periods.watchFolders = find<AppConfig>()->syncWatchFolders;
    auto manager
        = std::make_unique<SitesManagerService>(services, find<PopupService>(), find<UrlLauncherService>(), periods);
    // The changes and conflict dialogs open in the window; its navigation is re-created with it.
    manager->operations().review().showReview = [](SiteChangesReview review) {
        // The lookups run each time a review opens, so the callback holds no pointer to a service
        // that has since been replaced. Navigation and launcher may be absent and are then passed
        // on as null; the popup service is looked up without such a check and has to be
        // registered.
        ServiceRegistry &registry = ServiceRegistry::instance();
        NavigationService *navigation
            = registry.isRegistered<NavigationService>() ? registry.find<NavigationService>() : nullptr;
        UrlLauncherService *launcher
            = registry.isRegistered<UrlLauncherService>() ? registry.find<UrlLauncherService>() : nullptr;
        ReviewDialogs::open(registry.find<PopupService>(), navigation, launcher, std::move(review));
    };
    // Runs after showReview is set, so a review raised during init() already has somewhere to go.
    manager->init();
    co_return manager;
}

QCoro::Task<void> sitesManager(Platform)
{
    auto registering = ServiceRegistry::instance().putAsync<SitesManagerService>(&buildSitesManager);
    co_await std::move(registering);
}

QCoro::Task<void> myAppBar(Platform)
{
    // Looking up the navigation and the route tracker builds these lazy entries now, unless an
    // earlier lookup has done so. The controller is created at once and gets all its collaborators
    // here, which is why this row stands near the end of the table.
    ServiceRegistry::instance().put(
        std::make_unique<MyAppBarController>(MyAppBarController::Services {.auth = find<AuthService>(),
            .navigation = find<NavigationService>(),
            .popup = find<PopupService>(),
            .dialogs = find<WindowDialogs>(),
            .routeTracker = find<RouteTracker>(),
            .sitesManager = find<SitesManagerService>(),
            .theme = find<ThemeService>(),
            .toast = find<ToastService>(),
            .urlLauncher = find<UrlLauncherService>(),
            .folders = find<FolderService>()}));
    co_return;
}

QCoro::Task<std::unique_ptr<TrayService>> buildTray(
    TrayService::Services services, Platform platform, DockService *dock)
{
    auto creating = TrayService::create(
        services, TrayService::Desktop {std::make_unique<SystemTrayMenuBar>(), platform.window, platform.exitProcess});
    // The tray has to exist before the check below, because only the created service can tell
    // whether the desktop offers one.
    std::unique_ptr<TrayService> tray = co_await std::move(creating);
    // Without a system tray the task-bar entry is the only way back to a hidden window.
    if (!tray->isAvailable() && !dock->showInDock()) {
        // With false stored and no tray, the flag turns from false to true here while the
        // preference stays false and is read again at the next start. When the flag is already
        // true, init() has asked the host for the icon and no second request is made.
        auto showing = dock->showForThisRun();
        co_await std::move(showing);
    }
    co_return tray;
}

QCoro::Task<void> tray(Platform platform)
{
    const TrayService::Services services {.config = find<AppConfig>(),
        .auth = find<AuthService>(),
        .folder = find<FolderService>(),
        .navigation = find<NavigationService>(),
        .dialogs = find<WindowDialogs>(),
        .preferences = find<SharedPreferencesService>(),
        .toast = find<ToastService>(),
        .updates = find<UpdateService>(),
        .urlLauncher = find<UrlLauncherService>(),
        .activityLog = find<UserActivityLogService>()};
    // buildTray() reads showInDock(), so the Dock row must have loaded the stored choice by now;
    // before that the flag would still have its default of true.
    DockService *dock = find<DockService>();
    auto registering = ServiceRegistry::instance().putAsync<TrayService>(
        [services, platform, dock] { return buildTray(services, platform, dock); });
    co_await std::move(registering);
}

} // namespace

QList<MainBinding::Row> MainBinding::rows()
{
    // The order is significant. ToastService stands above UpdateService and AuthService above
    // AnalyticsService because the lower row looks the upper one up while it runs. Before moving a
    // row, check each find() in its function and in the factory it uses. The kind describes how
    // the function registers its service; dependencies() calls the function whatever the kind
    // says, so the two have to be changed together.
    return {
        {QStringLiteral("AppConfig"), Kind::async, &appConfig},
        {QStringLiteral("SharedPreferencesService"), Kind::async, &sharedPreferences},
        {QStringLiteral("ThemeService"), Kind::async, &theme},
        {QStringLiteral("UserActivityLogService"), Kind::async, &userActivityLog},
        {QStringLiteral("DatabaseService"), Kind::async, &database},
        {QStringLiteral("SitesService"), Kind::async, &sites},
        {QStringLiteral("DockService"), Kind::async, &dock},
        {QStringLiteral("ToastService"), Kind::put, &toast},
        {QStringLiteral("UpdateService"), Kind::async, &updates},
        {QStringLiteral("RouteTracker"), Kind::lazy, &routeTracker},
        {QStringLiteral("UrlLauncherService"), Kind::put, &urlLauncher},
        {QStringLiteral("NavigationService"), Kind::lazyRecreatable, &navigation},
        {QStringLiteral("MyTooltipController"), Kind::lazyRecreatable, &tooltip},
        {QStringLiteral("PopupService"), Kind::put, &popup},
        {QStringLiteral("AuthService"), Kind::put, &auth},
        {QStringLiteral("AnalyticsService"), Kind::async, &analytics},
        {QStringLiteral("FolderService"), Kind::put, &folder},
        {QStringLiteral("FilesService"), Kind::put, &files},
        {QStringLiteral("FileSyncService"), Kind::put, &fileSync},
        {QStringLiteral("LaunchAtStartupService"), Kind::put, &launchAtStartup},
        {QStringLiteral("SettingsPopupController"), Kind::lazyRecreatable, &settingsPopup},
        {QStringLiteral("LocalFolderController"), Kind::lazyRecreatable, &localFolder},
        {QStringLiteral("SitesManagerService"), Kind::async, &sitesManager},
        {QStringLiteral("MyAppBarController"), Kind::put, &myAppBar},
        {QStringLiteral("TrayService"), Kind::async, &tray},
    };
}

QCoro::Task<void> MainBinding::dependencies(App::Platform platform)
{
    // The list is held in the coroutine's frame, so the row references stay valid while a
    // registration is suspended.
    const QList<Row> table = rows();
    for (const Row &row : table) {
        auto registering = row.run(platform);
        // Each row finishes before the next one starts, since later rows look up what it
        // registers. An exception that leaves a row comes out here and ends the loop, so the rows
        // after it are not run.
        co_await std::move(registering);
    }
}

void HomeBindings::dependencies()
{
    // Created at once, not on first use, so all five lookups run now and MainBinding's rows for
    // them must have finished. The navigation is a lazy entry and is built here if nothing has
    // asked for it yet.
    ServiceRegistry::instance().put(std::make_unique<HomeController>(find<NavigationService>(), find<AuthService>(),
        find<UrlLauncherService>(), find<SharedPreferencesService>(), find<DatabaseService>()));
}
