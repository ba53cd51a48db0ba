/*
 * Turns a dropped or picked ZIP archive into a new website and publishes how far that has come.
 * Both entrances end in handleZipFile, which selects a placeholder site, runs the archive workflow
 * step by step and reports progress into m_uploads under the placeholder's id. That same entry
 * answers isItemUploading, which keeps a second archive out while one is under way. Once onClose
 * has set m_disposed, the private setters change and signal nothing, so a running workflow can
 * finish without touching this state.
 */
#include "core/screens/download/download.controller.h"

#include "core/database/database.service.h"
#include "core/errors/app-exception.h"
#include "core/feedback/folder.service.h"
#include "core/feedback/navigation.service.h"
#include "core/feedback/toast.service.h"
#include "core/logging/user-activity-log.service.h"
#include "core/sites-manager/site-from-archive.workflow.h"

#include <QDateTime>
#include <QFileInfo>
#include <QPointer>

namespace {

// Two missing sites count as equal, a missing and a present one do not. Present sites are compared
// by their JSON, so a difference that toJson does not write goes unnoticed.
bool sameSite(const std::optional<SiteModel> &a, const std::optional<SiteModel> &b)
{
    if (!a || !b)
        return !a && !b;
    return a->toJson() == b->toJson();
}

} // namespace

DownloadController::DownloadController(PopupService *popups, ToastService *toast, NavigationService *navigation,
    FolderService *folders, SitesService *sites, FilesService *files, DatabaseService *database,
    SharedPreferencesService *preferences, UserActivityLogService *activityLog, AnalyticsService *analytics,
    QObject *parent)
    : QObject(parent)
    , m_popups(popups)
    , m_toast(toast)
    , m_navigation(navigation)
    , m_folders(folders)
    , m_services({.sites = sites,
          .database = database,
          .files = files,
          .activityLog = activityLog,
          .toast = toast,
          .preferences = preferences,
          .analytics = analytics})
{
}

void DownloadController::onDragEntered()
{
    // Repeated enter events stop here, so isDraggingChanged is signalled only on a real change;
    // onDragExited mirrors this.
    if (m_isDragging)
        return;
    m_isDragging = true;
    Q_EMIT isDraggingChanged(true);
}

void DownloadController::onDragExited()
{
    if (!m_isDragging)
        return;
    m_isDragging = false;
    Q_EMIT isDraggingChanged(false);
}

QCoro::Task<void> DownloadController::onDragDone(QStringList files)
{
    // The drop also ends the drag, so the state is reset before any early return below could leave
    // it set.
    onDragExited();
    if (files.isEmpty())
        co_return;
    const QString path = files.first();
    // suffix() is the part after the last dot, compared in lower case: "site.v2.ZIP" passes,
    // "site.zip.bak" yields "bak" and is refused. Only the name is checked here, not the content.
    if (QFileInfo(path).suffix().toLower() != QLatin1String("zip")) {
        m_toast->showErrorToast(QStringLiteral("Only ZIP files are allowed"));
        co_return;
    }
    auto handling = handleZipFile(path);
    co_await std::move(handling);
}

QCoro::Task<void> DownloadController::pickFiles()
{
    auto picking = m_folders->pickFile(QStringLiteral("zip"));
    const std::optional<QString> chosen = co_await std::move(picking);
    // No value means no file was chosen, which ends quietly without a toast.
    if (!chosen)
        co_return;
    auto handling = handleZipFile(*chosen);
    co_await std::move(handling);
}

bool DownloadController::isItemUploading(const SiteModel &site) const
{
    const double progress = getUploadProgress(site);
    // Both ends are exclusive: 0.1 and 0.9 count as uploading, 0.0 and 1.0 do not. A site without
    // an entry reads as 0.0 and so is not uploading.
    return progress > 0 && progress < 1;
}

double DownloadController::getUploadProgress(const SiteModel &site) const
{
    return m_uploads.value(site.id(), 0.0);
}

void DownloadController::onDownloadTap()
{
    Q_EMIT downloadDialogRequested();
}

void DownloadController::onClose()
{
    m_disposed = true;
}

void DownloadController::setSelectedSite(const std::optional<SiteModel> &site)
{
    // setUpload, removeUpload and this setter each test m_disposed themselves, so callers need
    // not.
    if (m_disposed || sameSite(m_selectedSite, site))
        return;
    m_selectedSite = site;
    Q_EMIT selectedSiteChanged();
}

void DownloadController::setUpload(qint64 id, double progress)
{
    if (m_disposed)
        return;
    const auto found = m_uploads.constFind(id);
    // The end test lets a first report of 0.0 through: it is stored and signalled, although
    // getUploadProgress already answers 0.0 for an unknown id.
    if (found != m_uploads.constEnd() && *found == progress)
        return;
    m_uploads.insert(id, progress);
    Q_EMIT uploadsChanged();
}

void DownloadController::removeUpload(qint64 id)
{
    // remove() tells whether there was an entry, so clearing an unknown id raises no signal. The
    // disposal test comes first and leaves the map as it is.
    if (m_disposed || !m_uploads.remove(id))
        return;
    Q_EMIT uploadsChanged();
}

QCoro::Task<void> DownloadController::handleZipFile(QString path)
{
    // While the selected placeholder is between 0 and 1, a further archive is ignored without a
    // message.
    if (m_selectedSite && isItemUploading(*m_selectedSite))
        co_return;
    if (!QFileInfo::exists(path)) {
        m_toast->showErrorToast(QStringLiteral("File not found"));
        co_return;
    }

    // The upload may outlive this controller: what it needs after the first wait is copied,
    // and its writes go through a pointer that knows when the controller is gone.
    const QPointer<DownloadController> self(this);
    const SiteWorkflowServices services = m_services;
    NavigationService *navigation = m_navigation;
    const qint64 id = SiteWorkflow::kPlaceholderId;
    // Two guards work together: the pointer covers a destroyed controller, and m_disposed inside
    // setUpload covers one that is closed but still exists.
    const auto report = [self, id](double value) {
        if (self)
            self->setUpload(id, value);
    };
    const auto clearPlaceholder = [self, id] {
        if (!self)
            return;
        self->removeUpload(id);
        self->setSelectedSite(std::nullopt);
    };
    const QString flow = QStringLiteral("download-screen");

    // The placeholder and the progress up to 0.3 are set before the first wait, so a second call
    // arriving during the upload already meets the guard at the top.
    setSelectedSite(SiteWorkflow::uploadPlaceholder(QFileInfo(path).fileName()));
    report(0.0);
    report(0.1);
    report(0.3);

    // The workflow object lives outside the try block because the failure path still reads its
    // known details.
    SiteFromArchive archive(services, path, report);
    QString failure;
    try {
        auto unpacking = archive.uploadAndUnpack(false);
        co_await std::move(unpacking);
        auto saving = archive.saveSnapshots(true);
        co_await std::move(saving);

        // One timestamp serves both the last-sync update and the insert, so the two cannot differ.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        auto stamping = services.database->updateSiteLastSync(archive.siteId(), now);
        co_await std::move(stamping);
        report(0.9);
        auto inserting = archive.insertSite(now);
        co_await std::move(inserting);
        // This stands before the final progress and the success toast: if it throws, neither is
        // reached and the failure path takes over.
        archive.requireConfirmed();
        report(1.0);

        auto pausing = SiteWorkflow::settlePause();
        co_await std::move(pausing);
        clearPlaceholder();
        services.toast->showSuccessToast(QStringLiteral("Site uploaded successfully!"));
        QVariantMap properties {{QStringLiteral("site_pid"), archive.pid()},
            {QStringLiteral("site_slug"), archive.slug()}, {QStringLiteral("flow"), flow}};
        auto tracking = SiteWorkflow::track(
            services.analytics, QStringLiteral("site_created_from_archive"), std::nullopt, properties);
        co_await std::move(tracking);
        LogDetails details = archive.knownDetails();
        details.append({QStringLiteral("flow"), flow});
        auto logging = services.activityLog->logAction(QStringLiteral("Archive upload"), details);
        co_await std::move(logging);
        auto lingering = SiteWorkflow::settlePause(100);
        co_await std::move(lingering);
        navigation->to(AppRoutes::sites);
        co_return;
    } catch (const std::exception &error) {
        // C++ does not allow co_await inside a catch handler, so only the text is kept here and
        // the awaited logging follows after the block.
        failure = errorText(error);
    }

    // Only a caught error leads here, as the success path returns inside the try block.
    clearPlaceholder();
    services.toast->showErrorToast();
    LogDetails details = archive.knownDetails();
    details.append({QStringLiteral("error"), failure});
    details.append({QStringLiteral("flow"), flow});
    auto logging = services.activityLog->logAction(QStringLiteral("Archive upload failed"), details);
    co_await std::move(logging);
}
