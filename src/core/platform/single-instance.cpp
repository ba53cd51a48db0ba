/*
 * Decides by a file lock which process is the running instance, and lets later launches reach that
 * process over a local socket. The lock alone settles ownership; the socket only carries the
 * request to show the window. Both live in the folder of the URL hand-over socket, and the server
 * starts only once the lock is held.
 */
#include "core/platform/single-instance.h"

#include "core/platform/url-scheme-hand-over.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const QByteArray kShow = QByteArrayLiteral("show\n");

QString folder()
{
    return QFileInfo(UrlSchemeHandOver::socketPath()).absolutePath();
}

} // namespace

QString SingleInstance::lockPath()
{
    return folder() + QStringLiteral("/instance.lock");
}

QString SingleInstance::socketPath()
{
    return folder() + QStringLiteral("/instance.socket");
}

SingleInstance::SingleInstance(int lockFd)
    : m_lockFd(lockFd)
    , m_server(new QLocalServer(this))
{
    // Only this user may ask us for the window.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    // Whoever held the lock before us is gone: a socket left behind answers nobody.
    QLocalServer::removeServer(socketPath());
    m_server->listen(socketPath());
}

SingleInstance::~SingleInstance()
{
    // The server closes before the lock is released: closing removes the socket file, and a
    // successor that already had the lock could otherwise lose its new one.
    m_server->close();
    ::close(m_lockFd);
}

std::unique_ptr<SingleInstance> SingleInstance::claim()
{
    QDir().mkpath(folder());
    QFile::setPermissions(folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // O_CLOEXEC matters because a flock lasts as long as any copy of the descriptor is open: a
    // child program that inherited it would keep the profile claimed after this process ended.
    const int fd = ::open(QFile::encodeName(lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return nullptr;
    // LOCK_NB makes a taken lock fail at once instead of blocking the launch until the other
    // instance quits.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<SingleInstance>(new SingleInstance(fd));
}

bool SingleInstance::askRunningInstanceToShow()
{
    // Before any event loop runs: one short line, then this process ends.
    return UrlSchemeHandOver::sendLine(socketPath(), kShow);
}

void SingleInstance::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // The read is capped at 16 bytes; the request is five, so a longer line cannot match.
            if (socket->canReadLine() && socket->readLine(16) == kShow)
                Q_EMIT showRequested();
            socket->abort();
        });
    }
}
