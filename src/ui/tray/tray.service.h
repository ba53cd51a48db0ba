#pragma once

#include "core/registry/lifecycle.h"
#include "ui/tray/menu-bar.interface.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class AppConfig;
class AuthService;
class FolderService;
class NavigationService;
class QWidget;
class SharedPreferencesService;
class ToastService;
class UpdateService;
class UrlLauncherService;
class UserActivityLogService;
class WindowDialogs;

// The application's item in the menu bar (the "toolbar" of the settings): its icon,
// tooltip and menu, and what each menu entry does. Shown only while the user wants it.
class TrayService : public QObject, public Lifecycle {
    Q_OBJECT
    Q_PROPERTY(bool showInToolbar READ showInToolbar NOTIFY showInToolbarChanged)
public:
    struct Services {
        const AppConfig *config = nullptr;
        AuthService *auth = nullptr;
        FolderService *folder = nullptr;
        NavigationService *navigation = nullptr;
        WindowDialogs *dialogs = nullptr;
        SharedPreferencesService *preferences = nullptr;
        ToastService *toast = nullptr;
        UpdateService *updates = nullptr;
        UrlLauncherService *urlLauncher = nullptr;
        UserActivityLogService *activityLog = nullptr;
    };
    // What the service drives of the desktop: the item, the main window and the way the
    // process ends.
    struct Desktop {
        std::unique_ptr<MenuBarFacility> menuBar;
        QPointer<QWidget> window;
        std::function<void(int)> exitProcess;
    };

    static constexpr char kIconAsset[] = "assets/images/tray_icon_template.svg";
    static constexpr int kIconSize = 18;
    static constexpr char kToolTip[] = "Vantle";

    TrayService(Services services, Desktop desktop, QObject *parent = nullptr);
    ~TrayService() override;

    // Built and initialised, ready to be registered.
    static QCoro::Task<std::unique_ptr<TrayService>> create(Services services, Desktop desktop);

    // The menu, top to bottom.
    static QList<MenuBarEntry> menuEntries();

    // Reads the stored choice (absent: hidden), starts listening to the item, then shows
    // or removes it. Without a system tray the item counts as hidden and the stored
    // choice is kept for a desktop that has one.
    QCoro::Task<void> init();
    // Switching on is refused while the desktop has no system tray.
    QCoro::Task<void> setShowInToolbar(bool value);
    bool showInToolbar() const { return m_showInToolbar; }
    // Whether the desktop has a system tray for the item.
    bool isAvailable() const { return m_menuBar->isAvailable(); }

    // Listener operations of the menu-bar item.
    void onTrayIconMouseDown();
    // Starts the entry's action and returns at once.
    void onTrayMenuItemClick(MenuBarEntry item);
    // The action of the entry with that key, to its end.
    QCoro::Task<void> runAction(QString key);

    MenuBarFacility *menuBar() const { return m_menuBar.get(); }

    // Stops listening to the item.
    void onClose() override;

Q_SIGNALS:
    void showInToolbarChanged(bool showInToolbar);

private:
    void applyShowInToolbar();
    void setFlag(bool value);
    void showWindow();
    QCoro::Task<void> openVantleFolder();
    QCoro::Task<void> exportLogs();
    QCoro::Task<void> signOut();
    QCoro::Task<void> logoutTellingFailure();
    QCoro::Task<void> runTellingFailure(QString key);

    Services m_services;
    std::unique_ptr<MenuBarFacility> m_menuBar;
    QPointer<QWidget> m_window;
    std::function<void(int)> m_exitProcess;
    bool m_showInToolbar = false;
    QList<QMetaObject::Connection> m_listening;
};
