/*
 * Fills the global service registry for a command-line run and takes it down again. start() comes
 * first and awaits each step, because later services are constructed with pointers to earlier
 * ones. startSitesManager() follows for the commands that need it, then flush() and finally
 * stop(). The accessors look their service up at each call instead of keeping pointers; the
 * exception is toast(), which returns the pointer given to start().
 */
#include "cli-services.h"

#include "console-feedback.h"
#include "console-popup.service.h"
#include "console-toast.service.h"
#include "core/auth/auth.service.h"
#include "core/config/app-config.service.h"
#include "core/database/database.service.h"
#include "core/feedback/url-launcher.service.h"
#include "core/files/files.service.h"
#include "core/logging/user-activity-log.service.h"
#include "core/platform/system-browser-hand-over.h"
#include "core/registry/service-registry.h"
#include "core/shared-preferences/shared-preferences.service.h"
#include "core/sites-manager/progress-hold.h"
#include "core/sites/sites.service.h"
#include "core/sync/file-sync.service.h"
#include "core/sync/stopped-transfer-recovery.h"
#include "core/telemetry/analytics.service.h"

namespace {

template <typename T> T *find()
{
    return Registry::find<T>();
}

// A factory for putAsync(): the service is handed over only once init() has completed, so an
// exception from init() leaves no half-opened database to the caller.
QCoro::Task<std::unique_ptr<DatabaseService>> openDatabase()
{
    auto database = std::make_unique<DatabaseService>();
    auto opening = database->init();
    co_await std::move(opening);
    co_return database;
}

// Looks AppConfig up when it runs, so the configuration has to be registered before this factory
// is used.
QCoro::Task<std::unique_ptr<SitesService>> buildSites()
{
    auto sites = std::make_unique<SitesService>(find<AppConfig>());
    auto initialising = sites->init();
    co_await std::move(initialising);
    co_return sites;
}

// Needs both AppConfig and AuthService in the registry, which is why start() runs it after the
// auth service is put there.
QCoro::Task<std::unique_ptr<AnalyticsService>> buildAnalytics()
{
    auto analytics = std::make_unique<AnalyticsService>(find<AppConfig>(), find<AuthService>()->profileReader());
    auto initialising = analytics->init();
    co_await std::move(initialising);
    co_return analytics;
}

// The toast service belongs to main (it outlives the registry to report the last errors).
class BorrowedToast : public ToastService {
public:
    explicit BorrowedToast(ToastService *toast)
        : m_toast(toast)
    {
    }
    void showSuccessToast(const QString &message) override { m_toast->showSuccessToast(message); }
    void showErrorToast(const std::optional<QString> &message) override { m_toast->showErrorToast(message); }

private:
    // Not owned: destroying the wrapper with the registry leaves the real toast service alive.
    ToastService *m_toast;
};

// Kept beside the registry, whose entry is only the BorrowedToast wrapper and could not be turned
// back into the console type. stop() does not reset it.
ConsoleToastService *g_toast = nullptr;

} // namespace

QCoro::Task<void> CliServices::start(Options options, ConsoleToastService *toast)
{
    g_toast = toast;
    auto &registry = ServiceRegistry::instance();
    auto configuring = registry.putAsync<AppConfig>(&AppConfig::init);
    co_await std::move(configuring);
    auto preferring = registry.putAsync<SharedPreferencesService>(&SharedPreferencesService::init);
    co_await std::move(preferring);
    auto logging = registry.putAsync<UserActivityLogService>(&UserActivityLogService::init);
    co_await std::move(logging);
    auto opening = registry.putAsync<DatabaseService>(&openDatabase);
    co_await std::move(opening);
    auto sitesRegistering = registry.putAsync<SitesService>(&buildSites);
    co_await std::move(sitesRegistering);
    // Has to come before the URL launcher and the auth service, which both receive this entry in
    // their constructors.
    registry.put<ToastService>(std::make_unique<BorrowedToast>(toast));
    registry.put(std::make_unique<UrlLauncherService>(
        find<ToastService>(), find<AppConfig>(), std::make_unique<ConsoleUrlOpener>(options.openBrowser)));
    registry.put<NavigationService>(std::make_unique<ConsoleNavigationService>());
    registry.put<PopupService>(std::make_unique<ConsolePopupService>(options.assumeYes));

    // A copy for the lambda to capture by value: options lives in this coroutine's frame, while
    // the browser hand-over stays with the auth service after start() has ended.
    const bool openBrowser = options.openBrowser;
    auto browser = std::make_unique<SystemBrowserHandOver>(
        [openBrowser](const QUrl &url) { return ConsoleUrlOpener::openNow(url, openBrowser); });
    registry.put(std::make_unique<AuthService>(find<AppConfig>(), find<ToastService>(),
        find<SharedPreferencesService>(), find<DatabaseService>(), std::move(browser)));
    auto analyticsRegistering = registry.putAsync<AnalyticsService>(&buildAnalytics);
    co_await std::move(analyticsRegistering);
    registry.put<FolderService>(std::make_unique<ConsoleFolderService>());
    registry.put(std::make_unique<FilesService>(IgnoreFileService()));
    registry.put(std::make_unique<FileSyncService>(
        find<DatabaseService>(), find<FilesService>(), find<SitesService>(), find<SharedPreferencesService>()));
    // Before any command touches a site folder: what a stopped run left there is taken in.
    auto recovering
        = StoppedTransferRecovery::recover(find<DatabaseService>(), find<SharedPreferencesService>(), false);
    co_await std::move(recovering);

    // The auth service finishes loading before start() completes, so a command does not begin with
    // the account still being read.
    auto loading = find<AuthService>()->whenLoaded();
    co_await std::move(loading);
}

QCoro::Task<SitesManagerService *> CliServices::startSitesManager(bool withTimers)
{
    SitesManagerService::Periods periods;
    if (withTimers) {
        // Only these two settings come from the configuration; remoteCheck and profileRefresh keep
        // the defaults of Periods when the timers are on.
        periods.localCheck = std::chrono::seconds(config()->syncCheckIntervalSeconds);
        periods.watchFolders = config()->syncWatchFolders;
    } else {
        // A single command checks once and ends; the timers belong to watch.
        periods.localCheck = std::chrono::seconds(0);
        periods.remoteCheck = std::chrono::seconds(0);
        periods.profileRefresh = std::chrono::seconds(0);
    }
    // Progress is printed, not drawn: a finished transfer has no full bar to hold for the eye.
    ProgressHold::setMilliseconds(0);
    auto manager = std::make_unique<SitesManagerService>(
        workflowServices(), find<PopupService>(), find<UrlLauncherService>(), periods);
    // The registry takes ownership and init() runs on the registered object. Callers get a plain
    // pointer that is good until stop().
    SitesManagerService *registered = ServiceRegistry::instance().put(std::move(manager));
    registered->init();
    // The manager is handed out only after whenIdle() completes, so a command that runs once does
    // not read the state while the first checks are under way.
    auto settling = registered->whenIdle();
    co_await std::move(settling);
    co_return registered;
}

QCoro::Task<void> CliServices::flush()
{
    auto &registry = ServiceRegistry::instance();
    // One try block covers both steps, so an exception while writing the log also skips the
    // analytics.
    try {
        // The registration checks let this run after a start() that ended early. If opening the
        // database failed, for example, the activity log is already registered but analytics is
        // not.
        if (registry.isRegistered<UserActivityLogService>()) {
            auto writing = activityLog()->ensureCurrentLogFile();
            co_await std::move(writing);
        }
        if (registry.isRegistered<AnalyticsService>()) {
            auto sending = analytics()->flush();
            co_await std::move(sending);
        }
    } catch (...) {
        // The command's outcome is already decided; an unsent event does not change it.
    }
}

void CliServices::stop()
{
    // Pointers obtained from the accessors or from startSitesManager() must not be used after
    // this.
    ServiceRegistry::instance().clear();
}

AppConfig *CliServices::config()
{
    return find<AppConfig>();
}
SharedPreferencesService *CliServices::preferences()
{
    return find<SharedPreferencesService>();
}
UserActivityLogService *CliServices::activityLog()
{
    return find<UserActivityLogService>();
}
DatabaseService *CliServices::database()
{
    return find<DatabaseService>();
}
SitesService *CliServices::sites()
{
    return find<SitesService>();
}
AuthService *CliServices::auth()
{
    return find<AuthService>();
}
AnalyticsService *CliServices::analytics()
{
    return find<AnalyticsService>();
}
FilesService *CliServices::files()
{
    return find<FilesService>();
}
FileSyncService *CliServices::fileSync()
{
    return find<FileSyncService>();
}
ConsolePopupService *CliServices::popup()
{
    // The cast is unchecked and relies on start() registering a ConsolePopupService under the
    // PopupService type; registering another class there would break it.
    return static_cast<ConsolePopupService *>(find<PopupService>());
}
ConsoleToastService *CliServices::toast()
{
    return g_toast;
}

// Usable once start() has completed, as it gathers services from the whole sequence. The
// initialisers must stay in the order in which the struct declares its members. The toast here is
// the registry's wrapper, not the console object.
SiteWorkflowServices CliServices::workflowServices()
{
    return {.sites = sites(),
        .database = database(),
        .files = files(),
        .fileSync = fileSync(),
        .activityLog = activityLog(),
        .toast = find<ToastService>(),
        .auth = auth(),
        .preferences = preferences(),
        .analytics = analytics()};
}
