/*
 * Stands between the app bar and the services: taps come in as methods that call a service, and
 * state goes out as signals for login, theme icon, refresh and the add menu. Work that has to wait
 * runs in coroutines. The services are held as plain pointers and must outlive the controller.
 * onReady() has to be called before the add menu starts to follow the route.
 */
#include "ui/app-bar/my-app-bar.controller.h"

#include "core/auth/auth.service.h"
#include "core/errors/app-exception.h"
#include "core/feedback/app-routes.model.h"
#include "core/feedback/folder.service.h"
#include "core/feedback/navigation.service.h"
#include "core/feedback/popup.service.h"
#include "core/feedback/route-tracker.service.h"
#include "core/feedback/toast.service.h"
#include "core/feedback/url-launcher.service.h"
#include "core/logging/app-logger.h"
#include "core/screens/sites/sites.controller.h"
#include "core/sites-manager/sites-manager.service.h"
#include "ui/dialogs/window-dialogs.h"
#include "ui/theme/theme.service.h"

#include <algorithm>

MyAppBarController::MyAppBarController(Services services, QObject *parent)
    : QObject(parent)
    , m_services(services)
{
    connect(m_services.auth, &AuthService::isLoggedInChanged, this, &MyAppBarController::isLoggedInChanged);
    if (m_services.theme) {
        connect(m_services.theme, &ThemeService::themeModeChanged, this, &MyAppBarController::themeIconChanged);
        // In automatic mode the icon follows the system's light or dark look too.
        connect(m_services.theme, &ThemeService::isDarkModeChanged, this, &MyAppBarController::themeIconChanged);
    }
}

bool MyAppBarController::isLoggedIn() const
{
    return m_services.auth->isLoggedIn();
}

QString MyAppBarController::userEmail() const
{
    const std::optional<UserProfileModel> &profile = m_services.auth->userProfile();
    // No profile gives an empty string, the same as an empty address.
    return profile ? profile->email : QString();
}

QString MyAppBarController::shortEmail(const QString &email)
{
    // Ten characters stay whole; eleven become the first ten and three dots.
    return email.size() < 11 ? email : email.left(10) + QStringLiteral("...");
}

double MyAppBarController::userMenuWidth(double shortEmailWidth)
{
    // A text 100 wide asks for 150, which is then held between the two limits.
    return std::clamp(shortEmailWidth + 50, minUserMenuWidth, maxUserMenuWidth);
}

ImageAsset MyAppBarController::themeIcon() const
{
    return m_services.theme->logoAsset();
}

void MyAppBarController::setRefreshing(bool refreshing)
{
    if (m_isRefreshing == refreshing)
        return;
    m_isRefreshing = refreshing;
    Q_EMIT isRefreshingChanged(refreshing);
}

// Signed out, the logo opens the main site. Signed in, it reloads the sites and then the profile,
// one after the other, so a failure of the first skips the second.
QCoro::Task<void> MyAppBarController::onLogoTap()
{
    if (!isLoggedIn()) {
        auto opening = m_services.urlLauncher->openMainSite();
        co_await std::move(opening);
        co_return;
    }
    // A second tap during a refresh ends here, so two never overlap.
    if (m_isRefreshing)
        co_return;
    setRefreshing(true);
    // Kept until the refreshing state is switched off, then thrown on to the caller. Leaving early
    // would keep the state on, and the check above would turn down each later tap.
    std::exception_ptr failure;
    try {
        auto refreshing = m_services.sitesManager->refreshSites();
        co_await std::move(refreshing);
        auto profile = m_services.auth->refreshUserProfile(false);
        co_await std::move(profile);
    } catch (...) {
        failure = std::current_exception();
    }
    setRefreshing(false);
    if (failure)
        std::rethrow_exception(failure);
}

void MyAppBarController::onDownloadTap()
{
    m_services.dialogs->openDownload();
}

bool MyAppBarController::atWebsiteLimit() const
{
    const std::optional<UserProfileModel> &profile = m_services.auth->userProfile();
    // Equal already counts as reached: 3 sites on a plan of 3 give true. Without a profile the
    // answer is false and the upload may go on.
    return profile && profile->usage.sites >= profile->plan.sites;
}

QCoro::Task<void> MyAppBarController::openWebsiteLimitDialog()
{
    auto asking = m_services.popup->confirm(ConfirmPopupModel::websiteLimitReached());
    const bool upgrade = co_await std::move(asking);
    if (!upgrade)
        co_return;
    auto opening = m_services.urlLauncher->openMainSiteBillingSection();
    co_await std::move(opening);
}

// The limit check, the picker and the upload share one try block, so a standard exception from any
// of them is logged and ends in the same toast. Reaching the limit or closing the picker ends
// quietly.
QCoro::Task<void> MyAppBarController::onUploadFromLocalFolderTap()
{
    bool failed = false;
    try {
        if (atWebsiteLimit()) {
            auto limit = openWebsiteLimitDialog();
            co_await std::move(limit);
            co_return;
        }
        auto picking = m_services.folders->pickFile(QStringLiteral("zip"));
        const std::optional<QString> chosen = co_await std::move(picking);
        if (!chosen)
            co_return;
        // The sites screen is opened before current() is asked for its controller; the upload
        // starts only if there is one.
        m_services.navigation->to(AppRoutes::sites);
        if (SitesController *sites = SitesController::current()) {
            auto uploading = sites->startArchiveUpload(*chosen);
            co_await std::move(uploading);
        }
    } catch (const std::exception &error) {
        AppLogger::log(QStringLiteral("MyAppBarController: upload from a local folder failed"),
            {{QStringLiteral("error"), errorText(error)}});
        failed = true;
    }
    if (failed)
        m_services.toast->showErrorToast();
}

void MyAppBarController::onAccountTap()
{
    m_services.dialogs->openSettings();
}

QCoro::Task<void> MyAppBarController::openMainSiteAccountSection()
{
    auto opening = m_services.urlLauncher->openMainSiteAccountSection();
    co_await std::move(opening);
}

QCoro::Task<void> MyAppBarController::switchTheme()
{
    auto switching = m_services.theme->switchTheme();
    co_await std::move(switching);
}

void MyAppBarController::logout()
{
    // Started, not awaited: the screen changes at once while local data are erased behind it.
    auto signingOut = m_services.auth->logout();
    // Dropping a QCoro task does not cancel it: the coroutine runs on to its end.
    Q_UNUSED(signingOut);
    auto leaving = m_services.navigation->offAll();
    Q_UNUSED(leaving);
}

void MyAppBarController::onReady()
{
    connect(m_services.routeTracker, &RouteTracker::currentRouteNameChanged, this, &MyAppBarController::followRoute);
    // The signal tells only of changes, so the route already open is applied by hand. Connecting
    // first leaves no gap between the two.
    followRoute(m_services.routeTracker->currentRouteName());
}

void MyAppBarController::followRoute(const QString &routeName)
{
    // Needs a login and a route other than these two. The login is read only when this runs, that
    // is at onReady() and on a route change.
    const bool show
        = isLoggedIn() && routeName != routePath(AppRoutes::localFolder) && routeName != routePath(AppRoutes::download);
    // The signal goes out only when the answer changes, so moving between two routes that both
    // show the menu is silent.
    if (m_showAddMenu == show)
        return;
    m_showAddMenu = show;
    Q_EMIT showAddMenuChanged(show);
}
