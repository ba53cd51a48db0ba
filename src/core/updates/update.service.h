#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class AppConfig;
class ToastService;
class UpdateDialogs;
class UpdateFramework;
class UrlOpener;

// Drives the update framework: the feed, the scheduled checks and the check a person asks for.
class UpdateService : public QObject {
    Q_OBJECT
public:
    // dialogs: the framework's own dialogs; packageOpener: how a verified package is handed
    // to the system ("Install and Relaunch").
    UpdateService(const AppConfig *config, ToastService *toast, std::unique_ptr<UpdateDialogs> dialogs,
        std::unique_ptr<UrlOpener> packageOpener, QObject *parent = nullptr);
    ~UpdateService() override;

    // Configures the framework; never fails. Updates need the feed and the publisher's key
    // (built in, or UPDATE_PUBLIC_KEY): without either, nothing is scheduled.
    QCoro::Task<void> init();
    // Checks now and lets the framework show its dialogs; never fails. Without a feed or a key:
    // the toast "Updates are not configured."; with a key that cannot be read: the framework's
    // error dialog.
    QCoro::Task<void> checkForUpdatesManually();

    // The scheduled interval for a configured one: 0 or less gives 0 (no scheduled checks),
    // a positive value below an hour gives an hour, anything else itself.
    static int scheduledInterval(int configuredSeconds);

    UpdateFramework *framework() const { return m_framework.get(); }

private:
    std::optional<QString> feed() const;

    const AppConfig *m_config;
    ToastService *m_toast;
    std::unique_ptr<UpdateFramework> m_framework;
};
