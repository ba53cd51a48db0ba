/*
 * Connects the window's website commands to the objects that carry them out, and adds locking and
 * the showing of outcomes around them. A command on a stored website wraps its arguments in a
 * lambda, underTransferLock runs it through m_review or m_lifecycle, and the outcome goes to
 * present and to the caller. Uploader and downloader report their progress through callbacks into
 * the manager's SitesState. Those callbacks keep plain pointers, so the manager must outlive this
 * object, and this object must stay at its address.
 */
#include "core/sites-manager/site-operations.service.h"

#include "core/errors/app-exception.h"
#include "core/feedback/navigation.service.h"
#include "core/feedback/popup.service.h"
#include "core/feedback/toast.service.h"
#include "core/feedback/url-launcher.service.h"
#include "core/files/site-transfer-lock.h"
#include "core/logging/app-logger.h"
#include "core/registry/service-registry.h"
#include "core/sites-manager/outcome-text.h"
#include "core/sites-manager/sites-manager.service.h"

namespace {

// The default onLimitReached does nothing but can be called, so the downloader, which gets no
// handler of its own, still holds a complete set.
SiteOperationCallbacks callbacksOf(
    SitesManagerService *manager, std::function<void()> onLimitReached = [] {})
{
    // Read while SiteOperations is being constructed, so the manager's state must exist before its
    // operations do.
    SitesState *state = &manager->state();
    return {.onProgress = [state](qint64 id, double progress) { state->safeUpdateUploads(id, progress); },
        .onComplete = [manager](qint64 id) { manager->onOperationComplete(id); },
        .onError = [state](qint64 id) { state->onOperationError(id); },
        .onSelectedSite = [state](std::optional<SiteModel> site) { state->safeUpdateSelectedSite(std::move(site)); },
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
    , m_review(manager, services, popup)
    , m_lifecycle(manager, services, popup, ReplacedFiles(ReplacedFiles::defaultDataFolder()))
{
    ToastService *toast = services.toast;
    // Without a toast service the outcome is dropped here; the caller still receives it as the
    // task's result.
    present = [toast](const OperationOutcome &outcome) {
        if (toast)
            OutcomeText::showAsToast(*toast, outcome);
    };
    m_review.navigation = [] {
        // Looked up at each call, not once in the constructor, so a navigation service registered
        // later is found; with none registered the answer is null.
        ServiceRegistry &registry = ServiceRegistry::instance();
        return registry.isRegistered<NavigationService>() ? registry.find<NavigationService>() : nullptr;
    };
}

QCoro::Task<OperationOutcome> SiteOperations::underTransferLock(
    qint64 siteId, std::function<QCoro::Task<OperationOutcome>()> operation)
{
    OperationOutcome outcome;
    // The operation starts only once the lock is held, and holds it until it has ended.
    if (const std::shared_ptr<SiteTransferLock> lock = SiteTransferLock::tryAcquire(siteId)) {
        // The operation is a parameter held by value, so the lambda and its captures live in this
        // coroutine until the await has ended.
        auto running = operation();
        outcome = co_await std::move(running);
    } else {
        outcome = OperationOutcome::refusal(SiteTransferLock::busyText());
    }
    // The lock's scope has ended here, so presenting does not prolong it. A refusal is presented
    // like any other outcome; an exception from the operation skips this and reaches the caller.
    if (present)
        present(outcome);
    co_return outcome;
}

QCoro::Task<OperationOutcome> SiteOperations::startUpload(SiteModel site)
{
    // The lambda keeps its own copy of the website, as the caller's may be gone while the task
    // runs. The commands below follow the same pattern.
    return underTransferLock(site.id(), [this, site] { return m_review.startUpload(site); });
}

QCoro::Task<OperationOutcome> SiteOperations::startDownload(SiteModel site)
{
    return underTransferLock(site.id(), [this, site] { return m_review.startDownload(site); });
}

QCoro::Task<OperationOutcome> SiteOperations::resolveConflictsUpload(
    SiteModel site, QStringList paths, ShownVersions shown)
{
    return underTransferLock(
        site.id(), [this, site, paths, shown] { return m_review.resolveConflictsUpload(site, paths, shown); });
}

QCoro::Task<OperationOutcome> SiteOperations::resolveConflictsDownload(SiteModel site, QStringList paths)
{
    return underTransferLock(site.id(), [this, site, paths] { return m_review.resolveConflictsDownload(site, paths); });
}

QCoro::Task<OperationOutcome> SiteOperations::discardSelectedChanges(
    SiteModel site, QStringList paths, bool isRemote, ShownVersions shown)
{
    // Here isRemote follows the paths, while discardFromDialog and applyChanges take it before
    // them.
    return underTransferLock(site.id(),
        [this, site, paths, isRemote, shown] { return m_review.discardSelectedChanges(site, paths, isRemote, shown); });
}

QCoro::Task<OperationOutcome> SiteOperations::applyChanges(SiteModel site, bool isRemote, QStringList paths)
{
    return underTransferLock(
        site.id(), [this, site, isRemote, paths] { return m_review.applyChanges(site, isRemote, paths); });
}

QCoro::Task<OperationOutcome> SiteOperations::discardFromDialog(
    SiteModel site, bool isRemote, QStringList paths, ShownVersions shown)
{
    return underTransferLock(site.id(),
        [this, site, isRemote, paths, shown] { return m_review.discardFromDialog(site, isRemote, paths, shown); });
}

QCoro::Task<OperationOutcome> SiteOperations::deleteSite(SiteModel site)
{
    // The confirmation is asked inside deleteSite, so the lock is held while the question is open.
    return underTransferLock(site.id(), [this, site] { return m_lifecycle.deleteSite(site); });
}

QCoro::Task<OperationOutcome> SiteOperations::reDownloadSite(SiteModel site)
{
    return underTransferLock(site.id(), [this, site] { return m_lifecycle.reDownloadSite(site); });
}

QCoro::Task<OperationOutcome> SiteOperations::reloadDeletedSite(SiteModel site)
{
    // The lock is taken for the id the website has now and is kept for it, even when the restore
    // gives the record a new one.
    return underTransferLock(site.id(), [this, site] { return m_lifecycle.reloadDeletedSite(site); });
}

QCoro::Task<OperationOutcome> SiteOperations::startArchiveUpload(QString zipPath)
{
    // This path does not pass through underTransferLock, so it has to present its outcome itself.
    auto uploading = m_siteUploader.startArchiveUpload(zipPath);
    const OperationOutcome outcome = co_await std::move(uploading);
    if (present)
        present(outcome);
    co_return outcome;
}

QCoro::Task<void> SiteOperations::openLimitReachedPopup()
{
    auto asking = m_popup->confirm(ConfirmPopupModel::websiteLimitReached());
    const bool upgrade = co_await std::move(asking);
    if (!upgrade)
        co_return;
    // The uploader's callback hands this task to the monitor and does not await it, so a billing
    // page that fails to open is dealt with here.
    try {
        auto opening = m_urlLauncher->openMainSiteBillingSection();
        co_await std::move(opening);
    } catch (const std::exception &error) {
        AppLogger::log(QStringLiteral("SitesManagerService: billing page not opened"), {{"error", errorText(error)}});
        m_services.toast->showErrorToast();
    }
}
