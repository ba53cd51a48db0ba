#include "core/http/address-scope.h"
#include "core/http/http.client.h"
#include "core/http/public-fetch.h"
#include "dev-server.h"
#include "raw-http-server.h"
#include "settle.h"
#include "test-environment.h"

#include <QJsonArray>
#include <QNetworkInterface>

using namespace std::chrono_literals;

namespace {

HttpOptions anonymous()
{
    HttpOptions options;
    options.credentialed = false;
    return options;
}

// An address of this machine on its own network (private or unique-local), if it has one.
QHostAddress localNetworkAddress()
{
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        const AddressScope::Scope scope = AddressScope::of(address);
        if (scope == AddressScope::Scope::Private || scope == AddressScope::Scope::UniqueLocal
            || scope == AddressScope::Scope::SharedCarrier)
            return address;
    }
    return {};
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
        RawHttpServer server;
        server.body = body;
        server.announcedLength = announced;
        server.sendOnly = sendOnly;
        for (int attempt = 0; attempt < 5; ++attempt)
            QCOMPARE(errorOf(HttpClient::send("GET", QNetworkRequest(server.url()))), error);
    }

    void droppedAnswerOfTheServiceFails()
    {
        // The reference server announces 1024 bytes, sends 10 and closes. When the close overtakes
        // the bytes (a reset on a loaded machine), Qt sends an idempotent request once more: that
        // second answer is cut as well, so every attempt must fail.
        for (int attempt = 0; attempt < 5; ++attempt) {
            m_server->dropNext("GET", "/v1/sites", 2);
            QCOMPARE(errorOf(HttpClient::send("GET", sitesRequest(m_server->baseUrl()))), "Connection closed");
            m_server->clearFaults();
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
        // Ten times the pause between bytes: a loaded machine that delays one byte must not cut it.
        HttpClient::setIdleTimeout(1000ms);
        RawHttpServer server;
        server.body = QByteArray(15, 'x');
        server.trickleMs = 100; // 1.5 s in all, longer than the time-out, never 1 s without a byte
        const HttpAnswer answer = settle(HttpClient::send("GET", QNetworkRequest(server.url()), {}, anonymous()));
        QCOMPARE(answer.body, server.body);
    }

    void publicFetchHoldsEveryHop_data()
    {
        QTest::addColumn<bool>("toLocalNetwork"); // else to another port of this machine
        QTest::newRow("redirect to this machine") << false;
        QTest::newRow("redirect to the local network") << true;
    }

    // Each redirect is resolved and checked before it is followed: with the service on this
    // machine, another loopback port is allowed, the machine's own network never is.
    void publicFetchHoldsEveryHop()
    {
        QFETCH(bool, toLocalNetwork);
        RawHttpServer target(QHostAddress::Any);
        target.body = "icon";
        QUrl next = target.url(QStringLiteral("/next"));
        if (toLocalNetwork) {
            const QHostAddress local = localNetworkAddress();
            if (local.isNull())
                QSKIP("this machine has no private or unique-local address");
            next.setHost(local.toString());
        }
        RawHttpServer first;
        first.status = 302;
        first.headers = "Location: " + next.toEncoded() + "\r\n";
        const PublicFetch::Rules rules {.loopbackAllowed = true, .sameOrigin = false};
        auto fetching = PublicFetch::get(first.url(QStringLiteral("/icon.png")), rules, anonymous());
        if (toLocalNetwork) {
            QVERIFY(errorOf(std::move(fetching)).endsWith("is not a public address"));
            QCOMPARE(target.connections, 0);
            return;
        }
        const HttpAnswer answer = settle(std::move(fetching));
        QCOMPARE(answer.body, QByteArray("icon"));
        QVERIFY(target.lastRequest.startsWith("GET /next HTTP/1.1\r\n"));
    }

    void publicFetchStopsAfterAFewRedirects()
    {
        RawHttpServer loop;
        loop.status = 302;
        loop.headers = "Location: /again\r\n";
        const PublicFetch::Rules rules {.loopbackAllowed = true, .sameOrigin = true};
        QCOMPARE(
            errorOf(PublicFetch::get(loop.url(QStringLiteral("/icon.png")), rules, anonymous())), "Too many redirects");
        QCOMPARE(loop.connections, PublicFetch::maxRedirects + 1);
    }

    void answersAboveTheCapFailCleanly()
    {
        RawHttpServer server;
        server.body = QByteArray(5000, 'x');
        HttpOptions capped;
        capped.maxBodyBytes = 4096;
        QCOMPARE(errorOf(HttpClient::send("GET", QNetworkRequest(server.url()), {}, capped)),
            "The answer is larger than 4096 bytes");
    }
};

VANTLE_TEST_MAIN(HttpClientTest)
#include "http-client.test.moc"
