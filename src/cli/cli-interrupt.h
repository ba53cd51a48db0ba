#pragma once

#include <QObject>

class QSocketNotifier;

// Ctrl-C and SIGTERM as a Qt signal, so that watch ends like any other command: the
// activity log and analytics are written before the process goes.
class CliInterrupt : public QObject {
    Q_OBJECT
public:
    // The one instance; installs the handlers on first use.
    static CliInterrupt *instance();

Q_SIGNALS:
    void interrupted();

private:
    CliInterrupt();
    static void onSignal(int signal);

    QSocketNotifier *m_notifier = nullptr;
};
