#include "core/sites-manager/sites-manager.service.h"

#include "core/auth/auth.service.h"
#include "core/database/database.service.h"
#include "core/errors/app-exception.h"
#include "core/feedback/toast.service.h"
#include "core/logging/app-logger.h"

SitesManagerService::SitesManagerService(SiteWorkflowServices services, PopupService *popup,
    UrlLauncherService *urlLauncher, Periods periods, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_monitor(services, &m_state, periods)
    , m_operations(this, services, popup, urlLauncher)
{
}

SitesManagerService *SitesManagerService::init()
{
    connect(m_services.database, &DatabaseService::sitesChanged, this, [this] { m_monitor.launch(refreshSites()); });
    if (m_services.auth)
        connect(m_services.auth, &AuthService::userProfileChanged, this, [this] { m_monitor.updateSpaceErrors(); });
    m_monitor.start();
    m_monitor.launch(startAfterSignInRead());
    return this;
}

QCoro::Task<void> SitesManagerService::startAfterSignInRead()
{
    if (m_services.auth) {
        auto reading = m_services.auth->whenLoaded();
        co_await std::move(reading);
    }
    // The profile was read with the stored sign-in (and is read again on every sign-in): asking
    // again here only sent the same request twice at every start.
    m_monitor.signInRead();
    // The first load checks every site in full, so a change already waiting on the service
    // shows at once rather than at the first tick of the remote timer.
    auto loading = loadSites();
    co_await std::move(loading);
}

QCoro::Task<void> SitesManagerService::loadSites()
{
    auto loading = m_monitor.reload(ChangeMonitor::Reload::withMetadata);
    co_await std::move(loading);
}

QCoro::Task<void> SitesManagerService::refreshSites()
{
    auto loading = m_monitor.reload(ChangeMonitor::Reload::withoutMetadata);
    co_await std::move(loading);
}

QCoro::Task<void> SitesManagerService::updateSitesOrder(QList<SiteModel> sites)
{
    m_state.setSites(sites);
    try {
        auto storing = m_services.database->updateSitesSort(sites);
        co_await std::move(storing);
    } catch (const std::exception &error) {
        AppLogger::log(QStringLiteral("SitesManagerService: order not stored"), {{"error", errorText(error)}});
        m_services.toast->showErrorToast();
    }
}

void SitesManagerService::onOperationComplete(qint64 id)
{
    m_state.onOperationError(id);
    m_monitor.launch(refreshSites());
}
