#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

// One window app per profile (the user's data folder): two would run their timers and
// transfers on the same database and folders. The first instance holds a file lock for its
// whole life and listens on a local socket; a plain launch that finds the lock taken asks that
// instance to show its window and ends. The vantleapp: hand-over is separate and unchanged.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    ~SingleInstance() override;

    // This process's claim on the profile, or nothing when another instance holds it.
    static std::unique_ptr<SingleInstance> claim();
    // Asks the running instance to show its window; false when none answers.
    static bool askRunningInstanceToShow();

    // The lock file and the socket, in the same folder as the vantleapp: socket.
    static QString lockPath();
    static QString socketPath();

Q_SIGNALS:
    // Another launch asked for the window.
    void showRequested();

private:
    explicit SingleInstance(int lockFd);
    void accept();

    int m_lockFd;
    QLocalServer *m_server;
};
