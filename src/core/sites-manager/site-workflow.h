#pragma once

#include "core/logging/log-value.h"
#include "core/models/operation-outcome.model.h"
#include "core/models/site.model.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

struct ArchiveReceipt;
class AnalyticsService;
class AuthService;
class DatabaseService;
class FileSyncService;
class FilesService;
class SharedPreferencesService;
class SitesService;
class ToastService;
class UserActivityLogService;

// The services every site workflow (uploads, downloads, archives) works with. They belong
// to the registry; the workflows only borrow them. analytics may be null (no events).
struct SiteWorkflowServices {
    SitesService *sites = nullptr;
    DatabaseService *database = nullptr;
    FilesService *files = nullptr;
    FileSyncService *fileSync = nullptr;
    UserActivityLogService *activityLog = nullptr;
    ToastService *toast = nullptr;
    AuthService *auth = nullptr;
    SharedPreferencesService *preferences = nullptr;
    AnalyticsService *analytics = nullptr;
};

// How a workflow tells the sites manager about the transfer it runs. Site ids key the
// progress; -1 is the placeholder of a website still being created from an archive.
struct SiteOperationCallbacks {
    std::function<void(qint64 id, double progress)> onProgress = [](qint64, double) {};
    std::function<void(qint64 id)> onComplete = [](qint64) {};
    std::function<void(qint64 id)> onError = [](qint64) {};
    std::function<void(std::optional<SiteModel> site)> onSelectedSite = [](std::optional<SiteModel>) {};
    std::function<void()> onLimitReached = [] {};
};

namespace SiteWorkflow {

// The id of the placeholder that stands in the list while a website is created from an archive.
inline constexpr qint64 kPlaceholderId = -1;

// Whether the website has a folder on this computer to compare with the service.
bool isDownloadedSite(const SiteModel &site);

// The local root folder the user chose; throws "Local folder path not set" without one.
QCoro::Task<QString> requireRootFolder(SharedPreferencesService *preferences);

// The short pause between a finished transfer and the refresh it triggers, so the full
// progress bar is seen.
QCoro::Task<void> settlePause(int milliseconds = 500);

// Creates a website from the archive, or replaces the content of website siteId, and reports
// it to analytics ("site_created", "site_updated") before answering.
QCoro::Task<ArchiveReceipt> uploadArchive(
    SiteWorkflowServices services, QString zipPath, std::optional<qint64> siteId = std::nullopt);

// The websites of the local database; never fails (an empty list instead).
QCoro::Task<QList<SiteModel>> storedSitesOrNone(DatabaseService *database);

// Sends an analytics event when analytics is available; never fails.
QCoro::Task<void> track(
    AnalyticsService *analytics, QString event, std::optional<qint64> siteId, QVariantMap properties);

// Refreshes the signed-in user's profile after a transfer (usage changed); never fails: the
// transfer is done and reported by then.
QCoro::Task<void> refreshProfile(AuthService *auth);

// What a transfer that went through tells: the activity log line, the toast and the analytics event.
struct TransferDone {
    QString action;
    LogDetails details;
    QString successMessage;
    QString event;
    std::optional<qint64> eventSiteId;
    QVariantMap properties;
    // The selection goes before the operation ends (the archive's placeholder).
    bool deselect = false;
    // The paths moved, and the local versions given up on the way (named in the outcome).
    QStringList paths = {};
    QList<SetAsideCopy> setAside = {};
    // The paths the engine left alone (a link leading out of the folder, …): the transfer is then
    // only partly done, and says which.
    QList<LeftPath> left = {};
};

// The closing steps of a transfer that went through, in this order: the short pause, the end of
// the operation (which refreshes the sites), the log line, the event and the profile refresh (the
// usage changed). Answers the outcome whose message is the success text. id: the site whose
// progress the transfer reported.
QCoro::Task<OperationOutcome> finishTransfer(
    SiteWorkflowServices services, SiteOperationCallbacks callbacks, qint64 id, TransferDone done);

// The closing steps of a transfer that failed: the end of its progress, the "<action> failed" log
// line with the error appended to details, and the failed outcome.
QCoro::Task<OperationOutcome> failTransfer(SiteWorkflowServices services, SiteOperationCallbacks callbacks, qint64 id,
    QString action, LogDetails details, QString error);

// The details every selected-files transfer logs first: "sitePid", "site", "filesCount",
// "paths" (when any) and "scope".
LogDetails selectedFilesDetails(const SiteModel &site, const QStringList &paths, bool updateOnlySelectedFiles);

// The upload placeholder: id -1, "upload-temp", "uploading-archive", "Uploading Archive...".
SiteModel uploadPlaceholder(const QString &url);

} // namespace SiteWorkflow
