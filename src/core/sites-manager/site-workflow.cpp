/*
 * Gathers the steps that website transfers share as free functions without state of their own;
 * services and callbacks are handed in by the caller. What a transfer depends on, such as the
 * upload itself or the root folder, lets its exceptions through. Side work, such as analytics, the
 * profile refresh or the stored list, catches them, so that it cannot spoil a transfer.
 * finishTransfer and failTransfer close an operation, and each ends its progress through the
 * callbacks.
 */
#include "core/sites-manager/site-workflow.h"

#include "core/auth/auth.service.h"
#include "core/database/database.service.h"
#include "core/errors/app-exception.h"
#include "core/feedback/toast.service.h"
#include "core/logging/app-logger.h"
#include "core/logging/user-activity-log.service.h"
#include "core/shared-preferences/shared-preferences.service.h"
#include "core/sites-manager/outcome-text.h"
#include "core/sites-manager/progress-hold.h"
#include "core/sites/sites.service.h"
#include "core/telemetry/analytics.service.h"

#include <QDateTime>
#include <qcoro/qcorotimer.h>

namespace SiteWorkflow {

bool isDownloadedSite(const SiteModel &site)
{
    // The flag alone is not enough: a site marked as downloaded whose path is missing or empty
    // counts as not downloaded.
    return site.isDownloaded() && site.localPath() && !site.localPath()->isEmpty();
}

QCoro::Task<QString> requireRootFolder(SharedPreferencesService *preferences)
{
    const std::optional<QString> root = co_await preferences->getString(SharedPreferencesConstants::localFolderPath);
    if (!root || root->isEmpty())
        throw AppException::raised(QStringLiteral("Local folder path not set"));
    co_return *root;
}

QCoro::Task<void> settlePause(int milliseconds)
{
    // Suspends only this coroutine; the event loop keeps running, so the progress bar can still be
    // painted.
    co_await QCoro::sleepFor(std::chrono::milliseconds(milliseconds));
}

QCoro::Task<ArchiveReceipt> uploadArchive(SiteWorkflowServices services, QString zipPath, std::optional<qint64> siteId)
{
    auto uploading = services.sites->uploadArchive(zipPath, siteId);
    const ArchiveReceipt answer = co_await std::move(uploading);
    // Without an id in the answer the property is sent as null rather than left out; an id such as
    // 42 goes as the text "42".
    const QVariant answeredId
        = answer.siteId ? QVariant(QString::number(*answer.siteId)) : QVariant::fromValue(nullptr);
    const QVariantMap properties {{QStringLiteral("site_id"), answeredId}, {QStringLiteral("slug"), answer.slug}};
    // track swallows its own failures, so the receipt is returned even when the event cannot be
    // sent.
    auto tracking = track(services.analytics, siteId ? QStringLiteral("site_updated") : QStringLiteral("site_created"),
        std::nullopt, properties);
    co_await std::move(tracking);
    co_return answer;
}

QCoro::Task<QList<SiteModel>> storedSitesOrNone(DatabaseService *database)
{
    try {
        auto reading = database->getAllSites();
        // Has to be awaited inside the try block: handing the task on would let its exception pass
        // this handler. A caller cannot tell a failed read from an empty database.
        co_return co_await std::move(reading);
    } catch (const std::exception &) {
        co_return QList<SiteModel> {};
    }
}

QCoro::Task<void> track(
    AnalyticsService *analytics, QString event, std::optional<qint64> siteId, QVariantMap properties)
{
    if (!analytics)
        co_return;
    try {
        const std::optional<QString> id = siteId ? std::optional<QString>(QString::number(*siteId)) : std::nullopt;
        auto tracking = analytics->trackEvent(event, id, properties);
        co_await std::move(tracking);
    } catch (const std::exception &error) {
        AppLogger::log(QStringLiteral("Analytics event failed"), {{"event", event}, {"error", errorText(error)}});
    }
}

QCoro::Task<void> refreshProfile(AuthService *auth)
{
    if (!auth)
        co_return;
    try {
        auto refreshing = auth->refreshUserProfile();
        co_await std::move(refreshing);
    } catch (const std::exception &error) {
        AppLogger::log(QStringLiteral("Profile refresh after a transfer failed"), {{"error", errorText(error)}});
    }
}

QCoro::Task<OperationOutcome> finishTransfer(
    SiteWorkflowServices services, SiteOperationCallbacks callbacks, qint64 id, TransferDone done)
{
    auto pausing = settlePause(ProgressHold::milliseconds());
    co_await std::move(pausing);
    if (done.deselect)
        callbacks.onSelectedSite(std::nullopt);
    // The operation ends before the log, the event and the profile refresh are awaited, so none of
    // them keeps the progress bar waiting.
    callbacks.onComplete(id);

    auto logging = services.activityLog->logAction(done.action, done.details);
    co_await std::move(logging);
    auto tracking = track(services.analytics, done.event, done.eventSiteId, done.properties);
    co_await std::move(tracking);
    auto refreshing = refreshProfile(services.auth);
    co_await std::move(refreshing);
    OperationOutcome outcome = OperationOutcome::doneWith(done.successMessage, done.paths);
    outcome.setAside = done.setAside;
    OutcomeText::leave(outcome, done.left, OutcomeText::someLeftText());
    co_return outcome;
}

QCoro::Task<OperationOutcome> failTransfer(SiteWorkflowServices services, SiteOperationCallbacks callbacks, qint64 id,
    QString action, LogDetails details, QString error)
{
    // Comes first, so the end of the progress does not wait for the log write.
    callbacks.onError(id);
    details.append({QStringLiteral("error"), error});
    auto logging = services.activityLog->logAction(action + QStringLiteral(" failed"), details);
    co_await std::move(logging);
    co_return OperationOutcome::failure(error);
}

LogDetails selectedFilesDetails(const SiteModel &site, const QStringList &paths, bool updateOnlySelectedFiles)
{
    LogDetails details {{QStringLiteral("sitePid"), site.pid()}, {QStringLiteral("site"), site.title()},
        {QStringLiteral("filesCount"), int(paths.size())}};
    // An empty selection logs filesCount 0 and no paths entry.
    if (!paths.isEmpty())
        details.append({QStringLiteral("paths"), paths});
    details.append({QStringLiteral("scope"),
        updateOnlySelectedFiles ? QStringLiteral("selected-files") : QStringLiteral("all-files")});
    return details;
}

SiteModel uploadPlaceholder(const QString &url)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Designated initializers have to follow the order in which the fields are declared. The url
    // field carries the status text, such as "Preparing upload...", and isDownloaded false makes
    // isDownloadedSite answer false for it.
    return SiteModel({.id = kPlaceholderId,
        .pid = QStringLiteral("upload-temp"),
        .slug = QStringLiteral("uploading-archive"),
        .title = QStringLiteral("Uploading Archive..."),
        .url = url,
        .fullUrl = QString(),
        .size = 0,
        .createdAt = now,
        .updatedAt = now,
        .isDownloaded = false,
        .sort = 0});
}

} // namespace SiteWorkflow
