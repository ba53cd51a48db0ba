#include "dev-server.h"
#include "services/http/http.client.h"
#include "settle.h"
#include "test-environment.h"

#include <QJsonArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

// A raw HTTP peer whose answers the test writes byte for byte: the announced length, how much
// of the body goes out, and how slowly.
class RawServer : public QObject {
public:
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
    QByteArray body;
    qint64 announcedLength = -1; // -1: the body's own length
    qsizetype sendOnly = -1; // -1: the whole body; otherwise this much, then close
    int trickleMs = 0; // > 0: the body goes out one byte at a time, this far apart

    RawServer()
    {
        QVERIFY(m_server.listen(QHostAddress::LocalHost, 0));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/answer").arg(m_server.serverPort())); }

private:
    void answer(QTcpSocket *socket)
    {
        m_request += socket->readAll();
        if (!m_request.contains("\r\n\r\n"))
            return;
        m_request.clear();
        const qint64 length = announcedLength >= 0 ? announcedLength : body.size();
        socket->write(head + "Content-Length: " + QByteArray::number(length) + "\r\nConnection: close\r\n\r\n");
        const QByteArray sent = sendOnly >= 0 ? body.left(sendOnly) : body;
        if (trickleMs <= 0) {
            socket->write(sent);
            socket->disconnectFromHost();
            return;
        }
        auto *timer = new QTimer(socket);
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

    QTcpServer m_server;
    QByteArray m_request;
};

HttpOptions anonymous()
{
    HttpOptions options;
    options.credentialed = false;
    return options;
}

} // namespace

class HttpClientTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<DevServer> m_server;
    QString m_token;

    QNetworkRequest sitesRequest(const QString &base) const
    {
        return HttpClient::bearerRequest(QUrl(base + QStringLiteral("/v1/sites")), m_token);
    }

    QJsonArray authorizationsSeenBy(DevServer &server)
    {
        QJsonArray seen;
        for (const QJsonValue &request : server.requests())
            seen.append(request.toObject().value("authorization"));
        return seen;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_server = std::make_unique<DevServer>();
        QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorText()));
        m_token = m_server->accessToken();
    }

    void cleanup()
    {
        HttpClient::setIdleTimeout(60s);
        m_server->clearFaults();
        m_server->clearRecords();
    }

    // Qt reports a connection closed mid-body only sometimes; the announced length decides.
    void shortBodyIsTheNetworksError_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("announced");
        QTest::addColumn<qsizetype>("sendOnly");
        QTest::addColumn<QString>("error");
        QTest::newRow("cut short") << QByteArray(R"({"status":"success"})") << qint64(1024) << qsizetype(10)
                                   << "Connection closed";
        QTest::newRow("nothing of the body") << QByteArray("{}") << qint64(64) << qsizetype(0) << "Connection closed";
        QTest::newRow("whole") << QByteArray(R"({"status":"success"})") << qint64(-1) << qsizetype(-1) << "";
    }
    void shortBodyIsTheNetworksError()
    {
        QFETCH(QByteArray, body);
        QFETCH(qint64, announced);
        QFETCH(qsizetype, sendOnly);
        QFETCH(QString, error);
        RawServer server;
        server.body = body;
        server.announcedLength = announced;
        server.sendOnly = sendOnly;
        for (int attempt = 0; attempt < 5; ++attempt)
            QCOMPARE(errorOf(HttpClient::send("GET", QNetworkRequest(server.url()))), error);
    }

    void droppedAnswerOfTheServiceFails()
    {
        // The reference server announces 1024 bytes, sends 10 and closes.
        for (int attempt = 0; attempt < 5; ++attempt) {
            m_server->dropNext("GET", "/v1/sites");
            QCOMPARE(errorOf(HttpClient::send("GET", sitesRequest(m_server->baseUrl()))), "Connection closed");
        }
    }

    void credentialsStayWithTheirOrigin()
    {
        DevServer other;
        QVERIFY2(other.isRunning(), qPrintable(other.errorText()));
        for (const int status : {302, 307}) {
            m_server->control("POST", "/faults",
                {{"path", "/v1/sites"}, {"status", status}, {"redirect", other.baseUrl() + "/v1/sites"}});
            const QString error = errorOf(HttpClient::send("GET", sitesRequest(m_server->baseUrl())));
            QVERIFY2(!error.isEmpty() && !error.startsWith("Exception:"), qPrintable(error));
        }
        QCOMPARE(other.requests(), QJsonArray());

        // Within the origin the redirect is followed, bearer and all.
        m_server->control(
            "POST", "/faults", {{"path", "/v1/sites"}, {"redirect", m_server->baseUrl() + "/v1/users/profile"}});
        const HttpAnswer answer = settle(HttpClient::send("GET", sitesRequest(m_server->baseUrl())));
        QCOMPARE(answer.status, 200);
        QVERIFY(answer.body.contains("demo@vantle.test"));
    }

    void anonymousRequestsFollowRedirectsElsewhere()
    {
        DevServer other;
        QVERIFY2(other.isRunning(), qPrintable(other.errorText()));
        m_server->control("POST", "/faults", {{"path", "/moved"}, {"redirect", other.baseUrl() + "/v1/sites"}});
        const HttpAnswer answer
            = settle(HttpClient::send("GET", QNetworkRequest(QUrl(m_server->baseUrl() + "/moved")), {}, anonymous()));
        QCOMPARE(answer.status, 401);
        QCOMPARE(authorizationsSeenBy(other), QJsonArray {""});
    }

    void stalledRequestsTimeOutAndFreeTheirConnections()
    {
        HttpClient::setIdleTimeout(300ms);
        // More stalls than Qt's connections per host: without the time-out, the next call would queue for ever.
        m_server->hangNext("GET", "/v1/sites", 5000, 8);
        std::vector<QCoro::Task<HttpAnswer>> stalled;
        for (int i = 0; i < 8; ++i)
            stalled.push_back(HttpClient::send("GET", sitesRequest(m_server->baseUrl())));
        for (auto &task : stalled)
            QCOMPARE(errorOf(std::move(task)), "Connection timed out");
        const HttpAnswer answer = settle(HttpClient::send(
            "GET", HttpClient::bearerRequest(QUrl(m_server->apiBaseUrl() + "/users/profile"), m_token)));
        QCOMPARE(answer.status, 200);
    }

    void anAnswerThatKeepsMovingIsNeverCut()
    {
        HttpClient::setIdleTimeout(300ms);
        RawServer server;
        server.body = QByteArray(12, 'x');
        server.trickleMs = 100; // 1.2 s in all, never 300 ms without a byte
        const HttpAnswer answer = settle(HttpClient::send("GET", QNetworkRequest(server.url()), {}, anonymous()));
        QCOMPARE(answer.body, server.body);
    }

    void answersAboveTheCapFailCleanly()
    {
        RawServer server;
        server.body = QByteArray(5000, 'x');
        HttpOptions capped;
        capped.maxBodyBytes = 4096;
        QCOMPARE(errorOf(HttpClient::send("GET", QNetworkRequest(server.url()), {}, capped)),
            "The answer is larger than 4096 bytes");
    }
};

VANTLE_TEST_MAIN(HttpClientTest)
#include "http-client.test.moc"
