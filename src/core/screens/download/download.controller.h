#pragma once

#include "core/models/site.model.h"
#include "core/registry/lifecycle.h"
#include "core/sites-manager/site-workflow.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

class AnalyticsService;
class DatabaseService;
class FilesService;
class FolderService;
class NavigationService;
class PopupService;
class SharedPreferencesService;
class SitesService;
class ToastService;
class UserActivityLogService;

// The download screen's logic: the drop zone and the file picker that make a new website from
// a ZIP archive, the progress of that upload, and the way to the bulk download.
class DownloadController : public QObject, public Lifecycle {
    Q_OBJECT
    Q_PROPERTY(bool isDragging READ isDragging NOTIFY isDraggingChanged)
public:
    DownloadController(PopupService *popups, ToastService *toast, NavigationService *navigation, FolderService *folders,
        SitesService *sites, FilesService *files, DatabaseService *database, SharedPreferencesService *preferences,
        UserActivityLogService *activityLog, AnalyticsService *analytics, QObject *parent = nullptr);

    bool isDragging() const { return m_isDragging; }
    // The placeholder of the website being created, while its archive uploads.
    const std::optional<SiteModel> &selectedSite() const { return m_selectedSite; }
    // Progress by site id; the placeholder's is under -1.
    const QHash<qint64, double> &uploads() const { return m_uploads; }

    void onDragEntered();
    void onDragExited();
    // Only the first dropped file counts.
    QCoro::Task<void> onDragDone(QStringList files);
    QCoro::Task<void> pickFiles();
    bool isItemUploading(const SiteModel &site) const;
    double getUploadProgress(const SiteModel &site) const;
    void onDownloadTap();

    QCoro::Task<void> handleZipFile(QString path);

    // Disposal: a workflow still running finishes without writing to this controller.
    void onClose() override;

Q_SIGNALS:
    void isDraggingChanged(bool isDragging);
    void selectedSiteChanged();
    void uploadsChanged();
    // The screen answers with the bulk-download dialog.
    void downloadDialogRequested();

private:
    void setSelectedSite(const std::optional<SiteModel> &site);
    void setUpload(qint64 id, double progress);
    void removeUpload(qint64 id);

    PopupService *m_popups;
    ToastService *m_toast;
    NavigationService *m_navigation;
    FolderService *m_folders;
    SiteWorkflowServices m_services;

    bool m_isDragging = false;
    std::optional<SiteModel> m_selectedSite;
    QHash<qint64, double> m_uploads;
    bool m_disposed = false;
};
