#pragma once

#include <QObject>
#include <qcoro/qcorotask.h>

class AppConfig;
class ToastService;

// Drives the update framework: the feed, the scheduled checks and the check a person asks for.
class UpdateService : public QObject {
    Q_OBJECT
public:
    UpdateService(const AppConfig *config, ToastService *toast, QObject *parent = nullptr);

    // Configures the framework; never fails.
    QCoro::Task<void> init();
    // Checks now and lets the framework show its dialogs; never fails.
    QCoro::Task<void> checkForUpdatesManually();

private:
    const AppConfig *m_config;
    ToastService *m_toast;
};
