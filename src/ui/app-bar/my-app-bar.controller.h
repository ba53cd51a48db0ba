#pragma once

#include "core/registry/lifecycle.h"
#include "ui/theme/image-asset.h"

#include <QObject>
#include <QProperty>
#include <QString>
#include <qcoro/qcorotask.h>

class AuthService;
class FolderService;
class NavigationService;
class PopupService;
class RouteTracker;
class SitesManagerService;
class ThemeService;
class ToastService;
class UrlLauncherService;
class WindowDialogs;

// The app bar's logic: the logo's refresh, the add menu (with the website limit), the theme
// switch and the user menu. Lives for the whole process.
class MyAppBarController : public QObject, public Lifecycle {
    Q_OBJECT
    Q_PROPERTY(bool isLoggedIn READ isLoggedIn NOTIFY isLoggedInChanged)
    Q_PROPERTY(bool showAddMenu READ showAddMenu NOTIFY showAddMenuChanged)
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY isRefreshingChanged)
public:
    struct Services {
        AuthService *auth = nullptr;
        NavigationService *navigation = nullptr;
        PopupService *popup = nullptr;
        WindowDialogs *dialogs = nullptr;
        RouteTracker *routeTracker = nullptr;
        SitesManagerService *sitesManager = nullptr;
        ThemeService *theme = nullptr;
        ToastService *toast = nullptr;
        UrlLauncherService *urlLauncher = nullptr;
        FolderService *folders = nullptr;
    };

    static constexpr double minUserMenuWidth = 130;
    static constexpr double maxUserMenuWidth = 300;

    explicit MyAppBarController(Services services, QObject *parent = nullptr);

    bool isLoggedIn() const;
    bool showAddMenu() const { return m_showAddMenu; }
    bool isRefreshing() const { return m_isRefreshing; }
    // Written by the dropdowns as their menus open and close.
    QProperty<bool> isUserMenuOpen {false};
    QProperty<bool> isAddMenuOpen {false};

    QString userEmail() const;
    // Unchanged below 11 characters, else the first 10 followed by "...".
    static QString shortEmail(const QString &email);
    // The shortened e-mail's width plus 50, within 130 … 300.
    static double userMenuWidth(double shortEmailWidth);
    ImageAsset themeIcon() const;

    QCoro::Task<void> onLogoTap();
    void onDownloadTap();
    QCoro::Task<void> onUploadFromLocalFolderTap();
    void onAccountTap();
    QCoro::Task<void> openMainSiteAccountSection();
    QCoro::Task<void> switchTheme();
    void logout();

    void onReady() override;

Q_SIGNALS:
    void isLoggedInChanged(bool isLoggedIn);
    void showAddMenuChanged(bool show);
    void isRefreshingChanged(bool refreshing);
    void themeIconChanged();

private:
    void setRefreshing(bool refreshing);
    void followRoute(const QString &routeName);
    bool atWebsiteLimit() const;
    QCoro::Task<void> openWebsiteLimitDialog();

    Services m_services;
    bool m_showAddMenu = false;
    bool m_isRefreshing = false;
};
