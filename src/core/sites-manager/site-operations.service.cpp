#include "core/sites-manager/site-operations.service.h"

#include "core/errors/app-exception.h"
#include "core/feedback/navigation.service.h"
#include "core/feedback/popup.service.h"
#include "core/feedback/toast.service.h"
#include "core/feedback/url-launcher.service.h"
#include "core/files/site-transfer-lock.h"
#include "core/logging/app-logger.h"
#include "core/registry/service-registry.h"
#include "core/sites-manager/sites-manager.service.h"

namespace {

// Runs the operation while this process holds the website's transfer lock; while another
// process holds it, says so and does nothing. The operation starts only once the lock is held.
QCoro::Task<void> underTransferLock(ToastService *toast, qint64 siteId, std::function<QCoro::Task<void>()> operation)
{
    const std::shared_ptr<SiteTransferLock> lock = SiteTransferLock::tryAcquire(siteId);
    if (!lock) {
        if (toast)
            toast->showErrorToast(SiteTransferLock::busyText());
        co_return;
    }
    auto running = operation();
    co_await std::move(running);
}

SiteOperationCallbacks callbacksOf(
    SitesManagerService *manager, std::function<void()> onLimitReached = [] {})
{
    SitesState *state = &manager->state();
    return {.onProgress = [state](qint64 id, double progress) { state->_safeUpdateUploads(id, progress); },
        .onComplete = [manager](qint64 id) { manager->_onOperationComplete(id); },
        .onError = [state](qint64 id) { state->_onOperationError(id); },
        .onSelectedSite = [state](std::optional<SiteModel> site) { state->_safeUpdateSelectedSite(std::move(site)); },
        .onLimitReached = std::move(onLimitReached)};
}

} // namespace

SiteOperations::SiteOperations(
    SitesManagerService *manager, SiteWorkflowServices services, PopupService *popup, UrlLauncherService *urlLauncher)
    : m_services(services)
    , m_popup(popup)
    , m_urlLauncher(urlLauncher)
    , m_siteUploader(
          services, callbacksOf(manager, [this, manager] { manager->monitor().launch(openLimitReachedPopup()); }))
    , m_siteDownloader(services, callbacksOf(manager))
    , m_review(manager, services, popup, ReplacedFiles(ReplacedFiles::defaultDataFolder()))
{
    m_review.navigation = [] {
        ServiceRegistry &registry = ServiceRegistry::instance();
        return registry.isRegistered<NavigationService>() ? registry.find<NavigationService>() : nullptr;
    };
}

QCoro::Task<void> SiteOperations::startUpload(SiteModel site)
{
    return underTransferLock(m_services.toast, site.id(), [this, site] { return m_review.startUpload(site); });
}

QCoro::Task<void> SiteOperations::startDownload(SiteModel site)
{
    return underTransferLock(m_services.toast, site.id(), [this, site] { return m_review.startDownload(site); });
}

QCoro::Task<void> SiteOperations::resolveConflictsUpload(SiteModel site, QStringList paths)
{
    return underTransferLock(
        m_services.toast, site.id(), [this, site, paths] { return m_review.resolveConflictsUpload(site, paths); });
}

QCoro::Task<void> SiteOperations::resolveConflictsDownload(SiteModel site, QStringList paths)
{
    return underTransferLock(
        m_services.toast, site.id(), [this, site, paths] { return m_review.resolveConflictsDownload(site, paths); });
}

QCoro::Task<void> SiteOperations::discardSelectedChanges(SiteModel site, QStringList paths, bool isRemote)
{
    return underTransferLock(m_services.toast, site.id(),
        [this, site, paths, isRemote] { return m_review.discardSelectedChanges(site, paths, isRemote); });
}

QCoro::Task<void> SiteOperations::deleteSite(SiteModel site)
{
    return underTransferLock(m_services.toast, site.id(), [this, site] { return m_review.deleteSite(site); });
}

QCoro::Task<void> SiteOperations::reDownloadSite(SiteModel site)
{
    return underTransferLock(m_services.toast, site.id(), [this, site] { return m_review.reDownloadSite(site); });
}

QCoro::Task<void> SiteOperations::reloadDeletedSite(SiteModel site)
{
    return underTransferLock(m_services.toast, site.id(), [this, site] { return m_review.reloadDeletedSite(site); });
}

QCoro::Task<void> SiteOperations::openLimitReachedPopup()
{
    auto asking = m_popup->confirm(ConfirmPopupModel::websiteLimitReached());
    const bool upgrade = co_await std::move(asking);
    if (!upgrade)
        co_return;
    try {
        auto opening = m_urlLauncher->openMainSiteBillingSection();
        co_await std::move(opening);
    } catch (const std::exception &error) {
        AppLogger::log(QStringLiteral("SitesManagerService: billing page not opened"), {{"error", errorText(error)}});
        m_services.toast->showErrorToast();
    }
}
