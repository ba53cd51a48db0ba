/*
 * Accepts connections on a port the system picks and answers them from the fields the test has
 * set. The constructor routes a socket's incoming data to answer(), which collects bytes until the
 * request head is complete and then writes status line, headers and body. Those fields are read at
 * that moment, so a test sets them before its request goes out, and the event loop must run for
 * anything to happen.
 */
#include "raw-http-server.h"

#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <memory>

RawHttpServer::RawHttpServer(const QHostAddress &address)
{
    if (!m_server.listen(address, 0))
        QTest::qFail("the raw HTTP server cannot listen", __FILE__, __LINE__);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One newConnection signal can stand for several waiting connections, so the queue is
        // emptied here.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            ++connections;
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QUrl RawHttpServer::url(const QString &path) const
{
    const QHostAddress address = m_server.serverAddress();
    const bool everywhere = address == QHostAddress(QHostAddress::Any) || address == QHostAddress(QHostAddress::AnyIPv6)
        || address == QHostAddress(QHostAddress::AnyIPv4);
    QUrl url(QStringLiteral("http://127.0.0.1%1").arg(path));
    if (!everywhere)
        url.setHost(address.toString());
    url.setPort(m_server.serverPort());
    return url;
}

void RawHttpServer::answer(QTcpSocket *socket)
{
    // Each connection carries one request; its answer goes out once the head has arrived.
    const QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    // The head may arrive in pieces over several readyRead signals, so the bytes so far stay on
    // the socket.
    socket->setProperty("request", request);
    if (!request.contains("\r\n\r\n") || socket->property("answered").toBool())
        return;
    socket->setProperty("answered", true);
    lastRequest = request;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " Canned\r\n";
    // A 304 carries no body and announces none.
    const QByteArray sent = status == 304 ? QByteArray() : (sendOnly >= 0 ? body.left(sendOnly) : body);
    // The announced length ignores sendOnly: a 10-byte body with sendOnly 4 announces 10, sends 4
    // and closes, which the client sees as a cut-off transfer.
    if (status != 304)
        head += "Content-Length: " + QByteArray::number(announcedLength >= 0 ? announcedLength : body.size()) + "\r\n";
    socket->write(head + headers + "Connection: close\r\n\r\n");
    if (trickleMs <= 0) {
        socket->write(sent);
        socket->disconnectFromHost();
        return;
    }
    auto *timer = new QTimer(socket);
    // The lambda's copies are const, so the position lives behind a shared pointer. With trickleMs
    // 20, a 3-byte body goes out at about 20, 40 and 60 ms and the connection closes at 80.
    auto offset = std::make_shared<qsizetype>(0);
    connect(timer, &QTimer::timeout, socket, [socket, timer, sent, offset] {
        if (*offset >= sent.size()) {
            timer->stop();
            socket->disconnectFromHost();
            return;
        }
        socket->write(sent.mid((*offset)++, 1));
    });
    timer->start(trickleMs);
}
