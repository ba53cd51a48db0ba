#pragma once

#include "core/models/site.model.h"
#include "core/registry/lifecycle.h"
#include "core/screens/sites/site-menu.model.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QProperty>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class AnalyticsService;
class AppConfig;
class AuthService;
class FolderService;
class SitesManagerService;
class ToastService;
class UrlLauncherService;

// What a change indicator shows: the number of changed files and the date next to it (the
// site's last synchronisation, or its last update when it was never synchronised).
struct UpdateSiteModel {
    int count = 0;
    QDateTime date;

    static UpdateSiteModel of(const SiteModel &site, int count);
};

// The sites screen's logic: a view over SitesManagerService that forwards every
// action to it, to the URL launcher, to FolderService or to analytics. Its own state is which
// row's menu is open; what only the view cares about (hover, drag, colours) stays in the view.
// The sites screen builds it and registers it in the service registry; it is removed when the
// screen goes (current() is then null).
class SitesController : public QObject, public Lifecycle {
    Q_OBJECT
public:
    SitesController(const AppConfig *config, AuthService *auth, SitesManagerService *manager, ToastService *toast,
        UrlLauncherService *urlLauncher, FolderService *folder, AnalyticsService *analytics, QObject *parent = nullptr);
    ~SitesController() override;

    // The controller of the sites screen that is open now, or null when none is (a registry
    // lookup that never builds or throws). The app bar uses it for startArchiveUpload.
    static SitesController *current();

    SitesManagerService *manager() const { return m_manager; }

    // ---- reads ----
    QList<SiteModel> items() const;
    bool isItemSelected(const SiteModel &site) const;
    bool isItemUploading(const SiteModel &site) const;
    double getUploadProgress(const SiteModel &site) const;
    int getLocalChangedFilesCount(qint64 id) const;
    int getRemoteChangedFilesCount(qint64 id) const;
    // The bottom button's direction for this site: true is download.
    bool isDownloadDirection(const SiteModel &site) const;
    // Whether the row is tinted for a download (else for an upload).
    bool showsDownloadAccent(const SiteModel &site) const;
    UpdateSiteModel remoteUpdateModel(const SiteModel &site) const;
    UpdateSiteModel localUpdateModel(const SiteModel &site) const;
    // The selected site's bottom-button subtitle.
    QString changesSubtitle() const;

    // ---- operations ----
    QCoro::Task<void> startUpload();
    QCoro::Task<void> startDownload();
    QCoro::Task<void> startArchiveUpload(QString zipPath);
    void onCheckboxTap(const SiteModel &site, bool checked);
    void onLocalUpdateTap(const SiteModel &site);
    void onRemoteUpdateTap(const SiteModel &site);
    QCoro::Task<void> onLocalUpdateTextTap(SiteModel site);
    QCoro::Task<void> onRemoteUpdateTextTap(SiteModel site);
    // The conflict indicator, icon or link: the conflict dialog of the site.
    QCoro::Task<void> onConflictTap(SiteModel site);
    // What the website's actions menu entry does.
    QCoro::Task<void> runMenuAction(SiteMenu::Action action, SiteModel site);
    QCoro::Task<void> onSiteTap(SiteModel site);
    QCoro::Task<void> onSitePagesTap(SiteModel site);
    QCoro::Task<void> onSiteSettingsTap(SiteModel site);
    QCoro::Task<void> openMainSiteBillingSection();
    QCoro::Task<void> onRevalInFolderTap(std::optional<QString> path);
    QCoro::Task<void> onRemoveTap(SiteModel site);
    QCoro::Task<void> onReDownloadSite(SiteModel site);
    QCoro::Task<void> onReloadDeletedSite(SiteModel site);
    QCoro::Task<void> refreshUserProfile(bool showToast = false);
    // Moves the site at oldIndex so that it lands before the row that was at newIndex (counted
    // before the row is taken out) and stores the order.
    QCoro::Task<void> reorder(int oldIndex, int newIndex);
    void toggleDropdown(int index);

    // ---- observable state ----
    // The row's menu flag (created false when missing); lives as long as the controller.
    QProperty<bool> *openMenu(int index);
    bool isMenuOpen(int index) const;
    QList<int> openMenuRows() const;

    // ---- pure rules ----
    // Transferring: an uploads value that lies strictly between 0 and 1.
    static bool isTransferring(std::optional<double> upload);
    // selectedAction, else hasRemoteChanges, else upload (false); true is download.
    static bool directionIsDownload(std::optional<bool> selectedAction, std::optional<bool> hasRemoteChanges);
    // A download's tint with remote changes, an upload's otherwise; an explicit selected action of
    // the selected row wins.
    static bool accentIsDownload(bool hasRemoteChanges, bool selected, std::optional<bool> selectedAction);
    // "" without a site; "<n> file(s) changed • <url>"; the url alone for a count of 0.
    static QString getChangesSubtitle(const std::optional<SiteModel> &site, int count);
    // "3 files were changed", "1 remote update was made".
    static QString indicatorLinkText(const UpdateSiteModel &model, bool remote);
    // "1 file is in conflict", "3 files are in conflict".
    static QString conflictLinkText(int count);
    // "45% complete" for 0.456.
    static QString progressText(double progress);

    void onClose() override;

Q_SIGNALS:
    void openMenuChanged(int index, bool open);

private:
    std::optional<SiteModel> siteById(qint64 id) const;
    QCoro::Task<void> track(QString event, std::optional<qint64> siteId, QVariantMap properties);
    // The site's page on the main site ("/pages", "/settings"), after its analytics event.
    QCoro::Task<void> openSitePage(SiteModel site, QString event, QString page);

    const AppConfig *m_config;
    AuthService *m_auth;
    SitesManagerService *m_manager;
    ToastService *m_toast;
    UrlLauncherService *m_urlLauncher;
    FolderService *m_folder;
    AnalyticsService *m_analytics;

    QHash<int, std::shared_ptr<QProperty<bool>>> m_openMenus;
    QHash<int, std::shared_ptr<QPropertyNotifier>> m_menuNotifiers;
};
