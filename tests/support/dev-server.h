#pragma once

// DevServer: the reference hosting service (vantle-devserver) as a test fixture.
//
// Every integration test talks to a real server over HTTP on 127.0.0.1. Creating a
// DevServer starts
//     $VANTLE_BUILD_DIR/src/devserver/vantle-devserver --port 0 --data <temp dir> --test-controls [extra args]
// waits for its "listening on http://HOST:PORT" line and keeps the data folder until the
// fixture is destroyed (the process is stopped first). Tests that use it declare
// NEEDS_DEVSERVER in vantle_add_test so the server is built before them.
//
//     DevServer server({"--unpack-delay-ms", "50"});
//     QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
//     const QString token = server.accessToken();            // demo account, no OAuth dance
//     const QJsonObject site = server.createSite("blog", {{"index.html", "<h1>Hi</h1>"}});
//     server.control("POST", "/sites/" + pid + "/files/write", {{"path", "a.css"}, {"content", "b{}"}});
//     auto reply = server.get("/v1/sites", token);            // any HTTP call, synchronously
//     server.failNext("GET", "/v1/sites", 500);                // and dropNext, hangNext, …
//     server.restart();                                        // same data folder
//
// Sign-in tests pass "--auto-approve", so GET authorizeUrl()?… answers 302 to
// vantleapp://callback?code=…&state=… at once (a stand-in for the person in the browser).
//
// The test controls (control()) are documented in src/devserver/README.md; paths given to
// control() are relative to "/_test". Every helper here blocks while it spins the event
// loop, which tests may do (product code never does).

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QNetworkAccessManager>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>

class DevServer {
public:
    // One synchronous HTTP answer.
    struct Reply {
        int status = 0; // 0 when the connection failed
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        QString error; // a failure of the connection (refused, closed, timed out); empty when none

        QByteArray header(const QByteArray &name) const;
        QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
        QJsonArray jsonArray() const { return QJsonDocument::fromJson(body).array(); }
    };

    // Starts the server with the standard arguments plus extraArgs.
    explicit DevServer(const QStringList &extraArgs = {});
    ~DevServer();
    DevServer(const DevServer &) = delete;
    DevServer &operator=(const DevServer &) = delete;

    bool isRunning() const;
    // Why the server is not running (start failure, its standard error), for QVERIFY2.
    QString errorText() const { return m_error; }

    // Stops the process and starts it again on the same data folder (and a new port).
    // extraArgs replace those of the constructor when given.
    bool restart(const std::optional<QStringList> &extraArgs = std::nullopt);
    void stop();

    QString baseUrl() const { return m_baseUrl; } // http://127.0.0.1:PORT
    QString apiBaseUrl() const { return m_baseUrl + "/v1"; } // the app's API_BASE_URL
    QString authorizeUrl() const { return m_baseUrl + "/oauth/authorize"; }
    QString tokenUrl() const { return m_baseUrl + "/oauth/token"; }
    QString analyticsHost() const { return m_baseUrl + "/analytics"; } // the app's POSTHOG_HOST
    // A Sentry DSN whose envelopes land in the server's crash sink.
    QString sentryDsn(const QString &project = QStringLiteral("1")) const;
    QString dataDir() const { return m_dataDir.path(); }
    QString clientId() const;
    QString clientSecret() const;
    static QString demoEmail() { return QStringLiteral("demo@vantle.test"); }
    static QString redirectUri() { return QStringLiteral("vantleapp://callback"); }

    // The text of an environment file that points the app at this server.
    QString envFileText() const;
    // Writes envFileText() to path; true on success.
    bool writeEnvFile(const QString &path) const;

    // A valid access token of the account (the demo account by default), issued directly
    // by a test control. expiresInSeconds 0 means the server's --token-ttl.
    QString accessToken(const QString &email = {}, int expiresInSeconds = 0);

    // Calls a test control: method and path relative to /_test, JSON in, JSON out.
    // A failing control (status other than 2xx) fails the current test via QTest.
    QJsonObject control(const QByteArray &method, const QString &path, const QJsonObject &body = {});
    // The same with the full answer, for controls whose failure is the point.
    Reply controlReply(const QByteArray &method, const QString &path, const QJsonObject &body = {});

    // Creates a site of the account (demo by default) at once, without the unpack delay.
    // files maps a path to its content. Returns the site record as GET /v1/sites lists it.
    QJsonObject createSite(const QString &slug, const QMap<QString, QByteArray> &files, const QString &email = {});
    // The next "download" or "download-files" archive of the site is this ZIP file.
    void serveNextArchive(const QString &pid, const QByteArray &zipBytes);

    // Shorthands for the common test controls (see README.md for the others).
    void writeRemoteFile(const QString &pid, const QString &path, const QByteArray &content);
    void deleteRemoteFile(const QString &pid, const QString &path);
    void deleteSite(const QString &pid); // soft delete: the API answers "Site not found"
    void restoreSite(const QString &pid);
    void setPlan(const QJsonObject &plan); // {"status","sites","storage","usage_sites","usage_storage",…}
    void waitForUnpacking(); // every archive uploaded so far is unpacked
    // The next count requests of method (or "*") to path (a trailing "*" matches a prefix)…
    void failNext(const QByteArray &method, const QString &path, int status, const QByteArray &body = {},
        int count = 1); // …answer this
    void dropNext(const QByteArray &method, const QString &path, int count = 1); // …lose the connection
    void hangNext(const QByteArray &method, const QString &path, int ms, int count = 1); // …wait first
    void clearFaults();
    QJsonArray analyticsEvents();
    QJsonArray crashEnvelopes();
    QJsonArray requests(); // what the server received, test controls left out
    void clearRecords(); // forgets events, envelopes and requests

    // Synchronous HTTP against the server. path may be absolute ("http://…") or start with "/".
    // bearer adds "Authorization: Bearer <bearer>" when not empty.
    Reply get(const QString &path, const QString &bearer = {});
    Reply postJson(const QString &path, const QJsonObject &body, const QString &bearer = {});
    Reply send(const QByteArray &method, const QString &path, const QByteArray &body = {},
        const QList<QPair<QByteArray, QByteArray>> &headers = {});

private:
    bool start();
    void forwardOutput();
    QString resolve(const QString &path) const;

    QStringList m_extraArgs;
    QTemporaryDir m_dataDir;
    std::unique_ptr<QProcess> m_process;
    QString m_baseUrl;
    QString m_error;
    QNetworkAccessManager m_network;
};
