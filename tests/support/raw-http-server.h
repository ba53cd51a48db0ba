#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

// A raw HTTP peer (on 127.0.0.1 unless told) whose one canned answer the test writes byte for byte: the
// status, the announced length, how much of the body goes out and how slowly. Each answer
// closes its connection.
class RawHttpServer : public QObject {
public:
    int status = 200;
    QByteArray body;
    qint64 announcedLength = -1; // -1: the body's own length
    qsizetype sendOnly = -1; // -1: the whole body; otherwise this much, then close
    int trickleMs = 0; // > 0: the body goes out one byte at a time, this far apart
    QByteArray headers; // further header lines, each ending in "\r\n" ("Location: …\r\n")
    QByteArray lastRequest; // the head (and what came with it) of the latest request
    int connections = 0; // accepted so far, whatever came over them

    // On every address of the machine when given QHostAddress::Any; its url() then says 127.0.0.1.
    explicit RawHttpServer(const QHostAddress &address = QHostAddress(QHostAddress::LocalHost));

    QUrl url(const QString &path = QStringLiteral("/downloads/site.zip")) const;

private:
    void answer(QTcpSocket *socket);

    QTcpServer m_server;
};
