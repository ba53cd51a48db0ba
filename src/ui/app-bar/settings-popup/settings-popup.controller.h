#pragma once

#include "core/registry/lifecycle.h"

#include <QObject>
#include <QProperty>
#include <optional>
#include <qcoro/qcorotask.h>

class AnalyticsService;
class DockService;
class LaunchAtStartupService;
class NavigationService;
class SharedPreferencesService;
class ToastService;
class TrayService;
class UpdateService;
class UrlLauncherService;
class UserActivityLogService;

// The settings dialog's state and actions. Built when the dialog opens and disposed when
// it closes, so every opening starts from the services' current choices.
class SettingsPopupController : public QObject, public Lifecycle {
    Q_OBJECT
public:
    struct Services {
        DockService *dock = nullptr;
        NavigationService *navigation = nullptr;
        SharedPreferencesService *preferences = nullptr;
        TrayService *tray = nullptr;
        UpdateService *updates = nullptr;
        UrlLauncherService *urlLauncher = nullptr;
        UserActivityLogService *activityLog = nullptr;
        ToastService *toast = nullptr;
        LaunchAtStartupService *launchAtStartup = nullptr;
        // Absent: no events are sent.
        AnalyticsService *analytics = nullptr;
    };

    explicit SettingsPopupController(Services services, QObject *parent = nullptr);
    // Over the registered services.
    static std::unique_ptr<SettingsPopupController> fromRegistry();

    // The checkboxes' values; the dialog's checkboxes are bound to them.
    QProperty<bool> showInDock {true};
    QProperty<bool> showInToolbar {false};
    QProperty<bool> openAtStartup {false};
    QProperty<bool> syncRemoveRemoteOnLocalDelete {true};

    // Takes the services' current choices (opening at login as the system holds it) and
    // starts listening to the two checkboxes.
    void onInit() override;
    // Stops listening.
    void onClose() override;

    // The last way to reach the application (Dock icon or menu-bar item) is never
    // switched off; without a system tray the toolbar box stays off.
    QCoro::Task<void> toggleShowInDock();
    QCoro::Task<void> toggleShowInToolbar();
    bool toolbarAvailable() const;
    // Asks the system to open the app at login, or not; a failure shows the generic error
    // toast. Either way the box then shows what the system holds.
    void toggleOpenAtStartup();
    QCoro::Task<void> toggleSyncRemoveRemoteOnLocalDelete();

    QCoro::Task<void> onDownloadLogTap();
    QCoro::Task<void> openContactSupport();
    QCoro::Task<void> onCheckForUpdatesTap();
    void onCloseTap();

    // Until the stored "remove remote files" choice has been read.
    QCoro::Task<void> loaded();

Q_SIGNALS:
    void syncRemoveRemoteOnLocalDeleteLoaded();

private:
    enum class Choice { dock, toolbar };
    QCoro::Task<void> toggle(Choice choice);
    void onChoiceChanged(Choice choice);
    QProperty<bool> &property(Choice choice);
    QProperty<bool> &other(Choice choice);
    QCoro::Task<void> loadSyncRemoveRemoteOnLocalDelete();
    QCoro::Task<void> trackSettingChanged(QString setting, bool value);

    Services m_services;
    bool m_reverting = false;
    bool m_loaded = false;
    QPropertyNotifier m_dockListener;
    QPropertyNotifier m_toolbarListener;
    // The service call that the last change of a checkbox started.
    std::optional<QCoro::Task<void>> m_applying;
};
