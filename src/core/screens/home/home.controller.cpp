/*
 * Signs the user in and picks the screen that follows the login screen. At start the decision
 * waits for the stored token; after a manual sign-in it runs right away, and both ways share
 * handleInitialNavigation. That method asks three questions in turn: is the user signed in, is a
 * root folder stored, and are there any sites. Toasts and analytics come from the service registry
 * and are skipped when not registered, while the other services are passed in.
 */
#include "core/screens/home/home.controller.h"

#include "core/auth/auth.service.h"
#include "core/config/app-config.service.h"
#include "core/database/database.service.h"
#include "core/errors/app-exception.h"
#include "core/feedback/navigation.service.h"
#include "core/feedback/toast.service.h"
#include "core/feedback/url-launcher.service.h"
#include "core/logging/app-logger.h"
#include "core/registry/service-registry.h"
#include "core/shared-preferences/shared-preferences.service.h"
#include "core/telemetry/analytics.service.h"

#include <QPointer>

HomeController::HomeController(NavigationService *navigation, AuthService *auth, UrlLauncherService *urlLauncher,
    SharedPreferencesService *preferences, DatabaseService *database, QObject *parent)
    : QObject(parent)
    , m_navigation(navigation)
    , m_auth(auth)
    , m_urlLauncher(urlLauncher)
    , m_preferences(preferences)
    , m_database(database)
{
}

void HomeController::onReady()
{
    // Started, not awaited: the login screen shows while the decision runs.
    auto deciding = decideOnceSignInIsKnown();
    // QCoro starts a task when it is called and lets it run on after its handle is dropped, so
    // discarding it does not cancel the decision.
    Q_UNUSED(deciding);
}

QCoro::Task<void> HomeController::decideOnceSignInIsKnown()
{
    // The stored token loads in the background; deciding before it is known would keep a
    // signed-in user on the login screen.
    auto loading = m_auth->whenLoaded();
    co_await std::move(loading);
    auto deciding = handleInitialNavigation();
    co_await std::move(deciding);
}

void HomeController::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged(loading);
}

QCoro::Task<void> HomeController::loginWithVantleApp()
{
    // The flag is set before the first wait, so a second call during a running sign-in returns
    // without starting another.
    if (m_isLoading)
        co_return;
    setLoading(true);
    try {
        auto signingIn = m_auth->login();
        co_await std::move(signingIn);
        auto deciding = handleInitialNavigation();
        co_await std::move(deciding);
    } catch (const std::exception &error) {
        const QString text = errorText(error);
        // The browser window closed without an answer: the user knows, nothing to say.
        if (!text.contains(QLatin1String("Provider error 404"))) {
            auto &registry = ServiceRegistry::instance();
            if (registry.isRegistered<ToastService>())
                registry.find<ToastService>()->showErrorToast(QStringLiteral("Error\nFailed to authenticate: ") + text);
        }
    }
    // Placed after the try block so that the loading state ends both after success and after a
    // caught error. On success it covers the navigation decision too.
    setLoading(false);
}

QCoro::Task<void> HomeController::handleInitialNavigation()
{
    // Without a sign-in nothing is navigated, which leaves the login screen in place.
    if (!m_auth->isLoggedIn())
        co_return;
    auto reading = m_preferences->getString(SharedPreferencesConstants::localFolderPath);
    const std::optional<QString> folder = co_await std::move(reading);
    // A missing and an empty path are treated alike. The folder is settled before the sites are
    // read, so a user without one goes to the folder screen even if sites exist.
    if (!folder || folder->isEmpty()) {
        m_navigation->to(AppRoutes::localFolder);
        co_return;
    }
    // Starts as false so that a failed database read acts like an empty list: the error is logged
    // and the user lands on the download screen instead of being stuck.
    bool hasSites = false;
    QPointer<HomeController> self(this);
    try {
        auto loading = m_database->getAllSites();
        const QList<SiteModel> sites = co_await std::move(loading);
        hasSites = !sites.isEmpty();
    } catch (const std::exception &error) {
        AppLogger::log(
            QStringLiteral("HomeController.handleInitialNavigation sites failed"), {{"error", errorText(error)}});
    }
    // The controller may have been destroyed while the sites loaded, and m_navigation is its
    // member, so it must be checked before use.
    if (!self)
        co_return;
    m_navigation->to(hasSites ? AppRoutes::sites : AppRoutes::download);
}

QCoro::Task<void> HomeController::openMainSite()
{
    auto &registry = ServiceRegistry::instance();
    // Both services are needed, one to send the event and one to supply the address it carries. If
    // either is missing, only the tracking is skipped and the site still opens.
    if (registry.isRegistered<AnalyticsService>() && registry.isRegistered<AppConfig>()) {
        QVariantMap properties {{QStringLiteral("link"), QStringLiteral("main_site")},
            {QStringLiteral("url"), registry.find<AppConfig>()->mainSiteDomain}};
        auto tracking = registry.find<AnalyticsService>()->trackEvent(
            QStringLiteral("external_link_clicked"), std::nullopt, properties);
        co_await std::move(tracking);
    }
    auto opening = m_urlLauncher->openMainSite();
    co_await std::move(opening);
}
