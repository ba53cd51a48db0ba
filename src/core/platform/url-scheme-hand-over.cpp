#include "core/platform/url-scheme-hand-over.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A callback URL is short; anything longer is not ours.
constexpr qint64 kMaxUrlBytes = 16 * 1024;

bool isCallbackUrl(const char *argument)
{
    const QByteArray prefix = QByteArray(UrlSchemeHandOver::kScheme) + ':';
    return QByteArray(argument).startsWith(prefix);
}

} // namespace

namespace UrlSchemeHandOver {

QString socketPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/vantle-sync/")
        + QLatin1String(kScheme) + QStringLiteral(".socket");
}

bool sendLine(const QString &socketPath, const QByteArray &line)
{
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int socketFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socketFd < 0)
        return false;
    bool sent = ::connect(socketFd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
    qsizetype offset = 0;
    while (sent && offset < line.size()) {
        const ssize_t written = ::write(socketFd, line.constData() + offset, size_t(line.size() - offset));
        sent = written > 0;
        offset += written > 0 ? written : 0;
    }
    ::close(socketFd);
    return sent;
}

bool send(const QByteArray &url)
{
    return sendLine(socketPath(), url + '\n');
}

Result handOver(int argc, char **argv)
{
    // The desktop starts us with the link as the one argument; a link among other arguments is
    // an argument of a command (a path, a file name), not an answer to a sign-in.
    if (argc == 2 && isCallbackUrl(argv[1]))
        return send(QByteArray(argv[1])) ? Result::Forwarded : Result::NoRunningInstance;
    return Result::NoUrl;
}

} // namespace UrlSchemeHandOver

CallbackServer::CallbackServer(QObject *parent)
    : QObject(parent)
    , m_server(new QLocalServer(this))
{
    // Only this user may hand us a URL.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &CallbackServer::accept);
}

CallbackServer::~CallbackServer()
{
    close();
}

QString CallbackServer::listen()
{
    if (m_server->isListening())
        return {};
    const QString path = UrlSchemeHandOver::socketPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (m_server->listen(path))
        return {};
    // A socket left by a run that ended without closing it: nobody answers on it.
    if (!UrlSchemeHandOver::send(QByteArray()) && QLocalServer::removeServer(path) && m_server->listen(path))
        return {};
    return m_server->errorString();
}

bool CallbackServer::isListening() const
{
    return m_server->isListening();
}

void CallbackServer::close()
{
    if (m_server->isListening())
        m_server->close();
}

void CallbackServer::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            while (socket->canReadLine()) {
                const QByteArray line = socket->readLine(kMaxUrlBytes).trimmed();
                const QUrl url = QUrl::fromEncoded(line, QUrl::StrictMode);
                if (url.isValid() && url.scheme() == QLatin1String(UrlSchemeHandOver::kScheme))
                    Q_EMIT urlReceived(url);
            }
            if (socket->bytesAvailable() > kMaxUrlBytes)
                socket->abort();
        });
    }
}
