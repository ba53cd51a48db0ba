// The reference server over real HTTP: OAuth with PKCE, the /v1 API and its errors,
// archives in and out, persistence, the sinks and the test controls.

#include "dev-server.h"
#include "test-environment.h"
#include "zip-fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <algorithm>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Headers = QList<QPair<QByteArray, QByteArray>>;

// One part of a multipart form, either an uploaded file or a text field. The tests fill it by
// position, so the order of the members matters to every braced list of parts below.
struct FormPart {
    QByteArray name;
    QByteArray fileName; // empty: a text field
    QByteArray content;
};

// Builds the value of the Content-Type header and the matching body together, since both must
// carry the same boundary. The order of the parts in the list is the order on the wire.
QPair<QByteArray, QByteArray> multipart(const QList<FormPart> &parts)
{
    // The boundary is fixed, not searched for, so a part's content must not contain it; otherwise
    // the server would end that part too early.
    const QByteArray boundary = "----vantle-test-boundary-7d41";
    QByteArray body;
    for (const FormPart &part : parts) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + part.name + "\"";
        // A file name is what makes the receiver treat the part as a file, so text fields go
        // without it and without a content type.
        if (!part.fileName.isEmpty())
            body += "; filename=\"" + part.fileName + "\"\r\nContent-Type: application/octet-stream";
        // The first CRLF ends the last header line, whichever branch wrote it, and the second is
        // the blank line before the content. The CRLF after the content belongs to the next
        // boundary and not to the data.
        body += "\r\n\r\n" + part.content + "\r\n";
    }
    // The two dashes after the boundary mark the end of the whole form.
    body += "--" + boundary + "--\r\n";
    return {"multipart/form-data; boundary=" + boundary, body};
}

// Sends the parts with a bearer token and returns the answer unchecked, so the same helper serves
// tests that expect success and tests that expect a refusal.
DevServer::Reply postMultipart(
    DevServer &server, const QString &path, const QList<FormPart> &parts, const QString &token)
{
    const auto [type, body] = multipart(parts);
    return server.send("POST", path, body, {{"Content-Type", type}, {"Authorization", "Bearer " + token.toUtf8()}});
}

// Lower-case hex, the spelling of the "hash" values in the server's file listings, so the two can
// be compared as text.
QString md5(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// The S256 method of PKCE: the raw SHA-256 digest, not its hex text, in URL-safe base64 without
// padding. The 32 bytes of the digest give 43 characters.
QString pkceChallenge(const QByteArray &verifier)
{
    return QString::fromLatin1(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The pair is joined with a colon before encoding, as HTTP Basic authentication requires, so an id
// must not contain a colon itself.
QByteArray basicAuth(const QString &id, const QString &secret)
{
    return "Basic " + (id + QLatin1Char(':') + secret).toUtf8().toBase64();
}

// The complete error object. Tests compare whole bodies with it, so an additional field in an
// error answer fails them too.
QJsonObject errorBody(const QString &message)
{
    return {{"status", "error"}, {"message", message}};
}

// path -> entry of a files listing
QMap<QString, QJsonObject> byPath(const QJsonArray &files)
{
    // The map sorts by path and keeps one entry for a repeated path. Use paths() where the
    // server's own order or a duplicate matters.
    QMap<QString, QJsonObject> entries;
    for (const auto &file : files)
        entries.insert(file.toObject().value("path").toString(), file.toObject());
    return entries;
}

// Keeps the order of the answer, so comparing the result with a list also checks sorting and
// repeated entries.
QStringList paths(const QJsonArray &files)
{
    QStringList list;
    for (const auto &file : files)
        list << file.toObject().value("path").toString();
    return list;
}

// One request written as given on a fresh connection; returns the answer's status, 0 when
// there was none. A request that announces a body it does not send shows whether the server
// answers before reading the body: otherwise it waits for the body until its read time-out.
int rawStatus(const QString &baseUrl, const QByteArray &request)
{
    // Close-on-exec keeps the descriptor out of processes started by other tests, which could
    // otherwise hold the connection open.
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(QUrl(baseUrl).port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const timeval safetyNet {60, 0}; // a server that never answers fails the test instead of hanging it
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &safetyNet, sizeof safetyNet);
    QByteArray answer;
    // MSG_NOSIGNAL turns a connection closed by the server into a failed send; without it SIGPIPE
    // would end the test program. When connecting or sending fails, nothing is read and the result
    // is 0.
    if (::connect(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0
        && ::send(socket, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size()) {
        char buffer[4096];
        ssize_t received = 0;
        // Reads until the server closes the connection, or until an error or the time-out. This is
        // why requests need "Connection: close": a connection kept open would hold the loop until
        // the time-out.
        while ((received = ::recv(socket, buffer, sizeof buffer, 0)) > 0)
            answer.append(buffer, qsizetype(received));
    }
    ::close(socket);
    // The prefix is nine characters long, so "HTTP/1.1 413 ..." gives "413" from position 9. An
    // answer that does not start this way counts as none.
    return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
}

// A request line and headers, with a loopback Host unless one is given, for one request per connection.
QByteArray rawHead(const QByteArray &requestLine, const QList<QByteArray> &headers, const QString &baseUrl)
{
    QByteArray head = requestLine + "\r\n";
    // Compares the header's beginning without regard to case. A bare "Host:" counts as given, so a
    // test can send an empty host without a second one being added.
    const bool hasHost = std::any_of(
        headers.begin(), headers.end(), [](const QByteArray &header) { return header.toLower().startsWith("host:"); });
    if (!hasHost)
        head += "Host: " + QUrl(baseUrl).authority().toUtf8() + "\r\n";
    // Empty entries are skipped so that a caller can leave out a header by passing an empty value.
    // Written out, an empty entry would be a blank line, which ends the headers.
    for (const QByteArray &header : headers)
        if (!header.isEmpty())
            head += header + "\r\n";
    // The first CRLF ends this header and the second ends the head. A caller that sends a body
    // appends it directly after the returned bytes.
    return head + "Connection: close\r\n\r\n";
}

} // namespace

// Most tests share one server, started in initTestCase, and create their own sites on it. Tests
// that count sites, change the plan, restart the server or need other options start a server of
// their own. What a test changes on the shared one, such as a setting, has to be put back, because
// later tests run against it.
class DevServerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DevServer> m_server;
    // Belongs to the default account on the shared server; a server started by a test needs a
    // token of its own.
    QString m_token;
    // Issued in initTestCase with a lifetime of 1, so that it has run out by the time it is used.
    // The timer below tells how much of the wait is still left.
    QString m_expiredToken;
    QElapsedTimer m_expiredTokenAge;

    // Valid from initTestCase on; before that there is no server behind the pointer.
    DevServer &server() { return *m_server; }

    // Exchanges the query's code the way the app does; returns the token answer.
    DevServer::Reply exchange(
        const QString &code, const QByteArray &verifier, const QString &redirect, const QString &secret)
    {
        // The client identifies itself in the Basic header and not in the form. Every value that
        // the server has to match is a parameter except the client id, so a test can get exactly
        // one of them wrong.
        QUrlQuery form;
        form.addQueryItem("grant_type", "authorization_code");
        form.addQueryItem("code", code);
        form.addQueryItem("redirect_uri", redirect);
        form.addQueryItem("code_verifier", QString::fromLatin1(verifier));
        // Full encoding is needed because the redirect address contains characters that have a
        // meaning of their own in a form body.
        return server().send("POST", "/oauth/token", form.toString(QUrl::FullyEncoded).toUtf8(),
            {{"Content-Type", "application/x-www-form-urlencoded"},
                {"Authorization", basicAuth(server().clientId(), secret)}});
    }

    // Runs the authorize step (auto-approved) and returns the code from the redirect.
    QString authorizeCode(const QByteArray &verifier, const QString &state = QStringLiteral("s-1"))
    {
        // Any answer other than a redirect with the same state gives an empty string, so a caller
        // needs just one check. It relies on the shared server approving without a page.
        QUrlQuery query;
        query.addQueryItem("response_type", "code");
        query.addQueryItem("client_id", server().clientId());
        query.addQueryItem("redirect_uri", DevServer::redirectUri());
        query.addQueryItem("scope", "*");
        query.addQueryItem("state", state);
        query.addQueryItem("code_challenge", pkceChallenge(verifier));
        query.addQueryItem("code_challenge_method", "S256");
        const auto reply = server().get("/oauth/authorize?" + query.toString(QUrl::FullyEncoded));
        if (reply.status != 302)
            return {};
        const QUrl location(QString::fromUtf8(reply.header("Location")));
        const QUrlQuery answer(location);
        // The state is compared after decoding, which shows that blanks and "&" survive the way to
        // the server and back.
        if (answer.queryItemValue("state", QUrl::FullyDecoded) != state)
            return {};
        return answer.queryItemValue("code", QUrl::FullyDecoded);
    }

    // The status is not checked: an error answer has no "files" and gives an empty list. Where an
    // empty list is the expected result, that does not prove that the request succeeded.
    QJsonArray listFiles(const QString &pid)
    {
        return server().get("/v1/sites/files/" + pid, m_token).json().value("files").toArray();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Automatic approval lets authorizeCode() get its redirect at once. The short unpacking
        // delay keeps uploads quick while still finishing after the answer.
        m_server = std::make_unique<DevServer>(QStringList {"--auto-approve", "--unpack-delay-ms", "20"});
        QVERIFY2(server().isRunning(), qPrintable(server().errorText()));
        m_token = server().accessToken();
        QVERIFY(!m_token.isEmpty());
        // The tests keep adding sites to this one account, and the default plan allows 10, so the
        // limit is raised out of their way.
        server().control("POST", "/accounts/plan", {{"sites", 1000}});
        // Requested this early so that its lifetime mostly passes while other tests run. The timer
        // starts after the token is issued, so the measured age is not longer than the real one.
        m_expiredToken = server().accessToken({}, 1);
        m_expiredTokenAge.start();
    }

    void clientCredentialsAreWrittenForTheApp()
    {
        QVERIFY(server().baseUrl().startsWith("http://127.0.0.1:"));
        QCOMPARE(server().clientId().size(), 36);
        QCOMPARE(server().clientSecret().size(), 40);
        QFile env(server().dataDir() + "/client.env");
        QVERIFY(env.open(QIODevice::ReadOnly));
        // The file holds the client's secret, so neither the group nor others may read it.
        QVERIFY(!(env.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup)));
    }

    void authorizationCodeWithPkce()
    {
        // PKCE requires a verifier of 43 to 128 characters. The number has 1 to 20 digits, which
        // makes 51 to 70 characters with the fixed ends, and it gives each run a different
        // verifier.
        const QByteArray verifier
            = QByteArray(20, 'a') + QByteArray::number(QRandomGenerator::global()->generate64()) + QByteArray(30, 'z');
        // Blanks and "&" in the state would break the redirect's query if either side forgot to
        // encode them.
        const QString code = authorizeCode(verifier, "state with blanks & more");
        QVERIFY(!code.isEmpty());

        // Wrong client secret: the client is not authenticated, the code is not spent.
        auto reply = exchange(code, verifier, DevServer::redirectUri(), "wrong-secret");
        QCOMPARE(reply.status, 401);
        QCOMPARE(reply.json().value("error").toString(), "invalid_client");

        // Wrong redirect and wrong verifier are refused without spending the code either.
        reply = exchange(code, verifier, "vantleapp://other", server().clientSecret());
        QCOMPARE(reply.status, 400);
        QCOMPARE(reply.json().value("error").toString(), "invalid_grant");
        // One character more changes the hash completely, so the result no longer matches the
        // challenge stored with the code.
        reply = exchange(code, verifier + "x", DevServer::redirectUri(), server().clientSecret());
        QCOMPARE(reply.status, 400);
        QCOMPARE(reply.json().value("error").toString(), "invalid_grant");

        // The same code still works after three refusals, which is what proves that none of them
        // spent it.
        reply = exchange(code, verifier, DevServer::redirectUri(), server().clientSecret());
        QCOMPARE(reply.status, 200);
        const QJsonObject tokens = reply.json();
        QCOMPARE(tokens.value("token_type").toString(), "Bearer");
        QCOMPARE(tokens.value("scope").toString(), "*");
        QVERIFY(tokens.value("expires_in").toInt() > 0);
        const QString access = tokens.value("access_token").toString();
        const QString refresh = tokens.value("refresh_token").toString();
        QCOMPARE(server().get("/v1/users/profile", access).status, 200);

        // Refresh rotation: a new pair; the old refresh token is spent.
        QUrlQuery form;
        form.addQueryItem("grant_type", "refresh_token");
        form.addQueryItem("refresh_token", refresh);
        const Headers headers {{"Content-Type", "application/x-www-form-urlencoded"},
            {"Authorization", basicAuth(server().clientId(), server().clientSecret())}};
        reply = server().send("POST", "/oauth/token", form.toString(QUrl::FullyEncoded).toUtf8(), headers);
        QCOMPARE(reply.status, 200);
        const QString rotatedAccess = reply.json().value("access_token").toString();
        // The answer must carry a new refresh token; handing out the old one again would make the
        // next check, that it is spent, fail.
        QVERIFY(reply.json().value("refresh_token").toString() != refresh);
        QCOMPARE(server().get("/v1/users/profile", rotatedAccess).status, 200);
        // The very same form again: it still holds the first refresh token, which the previous
        // call used up.
        reply = server().send("POST", "/oauth/token", form.toString(QUrl::FullyEncoded).toUtf8(), headers);
        QCOMPARE(reply.status, 400);
        QCOMPARE(reply.json().value("error").toString(), "invalid_grant");

        // A code presented again is refused and withdraws what it gave.
        reply = exchange(code, verifier, DevServer::redirectUri(), server().clientSecret());
        QCOMPARE(reply.status, 400);
        QCOMPARE(reply.json().value("error").toString(), "invalid_grant");
        // Both access tokens stop working, the first one and the one obtained by refreshing.
        // Withdrawal therefore has to follow the whole chain that started from the code, not just
        // the first pair.
        QCOMPARE(server().get("/v1/users/profile", access).status, 401);
        QCOMPARE(server().get("/v1/users/profile", rotatedAccess).status, 401);

        // The client is authenticated here, so the refusal concerns the kind of grant and not the
        // credentials.
        reply = server().send("POST", "/oauth/token", "grant_type=password", headers);
        QCOMPARE(reply.status, 400);
        QCOMPARE(reply.json().value("error").toString(), "unsupported_grant_type");
    }

    // Each row gets one thing wrong and leaves the other right, so a refusal can be traced to the
    // client or to the address.
    void authorizeRefusesUnknownClientsAndRedirects_data()
    {
        QTest::addColumn<bool>("knownClient");
        QTest::addColumn<QString>("redirect");
        QTest::newRow("unknown client") << false << DevServer::redirectUri();
        QTest::newRow("unregistered redirect") << true << "https://evil.example/callback";
    }

    void authorizeRefusesUnknownClientsAndRedirects()
    {
        QFETCH(bool, knownClient);
        QFETCH(QString, redirect);
        QUrlQuery query;
        query.addQueryItem("response_type", "code");
        query.addQueryItem("client_id", knownClient ? server().clientId() : "someone-else");
        query.addQueryItem("redirect_uri", redirect);
        query.addQueryItem("state", "x");
        query.addQueryItem("code_challenge", pkceChallenge("v"));
        query.addQueryItem("code_challenge_method", "S256");
        const auto reply = server().get("/oauth/authorize?" + query.toString(QUrl::FullyEncoded));
        QCOMPARE(reply.status, 400);
        // The error must be shown on the server's own page. Redirecting would send the browser to
        // an address that has not been confirmed as belonging to a known client.
        QVERIFY(reply.header("Location").isEmpty());
        QVERIFY(reply.header("Content-Type").startsWith("text/html"));
    }

    void approvalPageApprovesAndDenies()
    {
        // Started without automatic approval, because the shared server would redirect straight
        // away and not show the page.
        DevServer manual;
        QVERIFY2(manual.isRunning(), qPrintable(manual.errorText()));
        const QByteArray verifier(64, 'v');
        QUrlQuery query;
        query.addQueryItem("response_type", "code");
        query.addQueryItem("client_id", manual.clientId());
        query.addQueryItem("redirect_uri", DevServer::redirectUri());
        query.addQueryItem("scope", "*");
        // The page has to carry the state through its form, so markup in it must be escaped there
        // and still come back unchanged in the redirect.
        query.addQueryItem("state", "<script>");
        query.addQueryItem("code_challenge", pkceChallenge(verifier));
        query.addQueryItem("code_challenge_method", "S256");
        const auto page = manual.get("/oauth/authorize?" + query.toString(QUrl::FullyEncoded));
        QCOMPARE(page.status, 200);
        QVERIFY(page.body.contains("Approve") && page.body.contains("Deny"));
        QVERIFY(!page.body.contains("<script>"));

        // Both decisions are sent for the same request, the denial first, so an earlier denial
        // must not block a later approval.
        for (const QString decision : {"deny", "approve"}) {
            // A copy for each round; adding to the shared query would leave "deny" in the second
            // form as well.
            QUrlQuery form = query;
            form.addQueryItem("decision", decision);
            form.addQueryItem("account", DevServer::demoEmail());
            const auto reply = manual.send("POST", "/oauth/authorize", form.toString(QUrl::FullyEncoded).toUtf8(),
                {{"Content-Type", "application/x-www-form-urlencoded"}});
            QCOMPARE(reply.status, 302);
            const QUrlQuery answer {QUrl(QString::fromUtf8(reply.header("Location")))};
            QCOMPARE(answer.queryItemValue("state", QUrl::FullyDecoded), "<script>");
            // A denial is still a redirect with the state, carrying an error in place of a code,
            // so that the app learns how its request ended.
            if (decision == "deny")
                QCOMPARE(answer.queryItemValue("error"), "access_denied");
            else
                QVERIFY(!answer.queryItemValue("code").isEmpty());
        }
    }

    // PID in a path is replaced with a real site's pid when the row runs, because sites cannot be
    // created while the table is only being described. A new API route should get a row here.
    void everyApiCallNeedsAValidToken_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::newRow("profile") << QByteArray("GET") << "/v1/users/profile";
        QTest::newRow("sites") << QByteArray("GET") << "/v1/sites";
        QTest::newRow("files") << QByteArray("GET") << "/v1/sites/files/PID";
        QTest::newRow("files-by-pids") << QByteArray("POST") << "/v1/sites/files-by-pids";
        QTest::newRow("zip") << QByteArray("POST") << "/v1/sites/zip";
        QTest::newRow("upload-files") << QByteArray("POST") << "/v1/sites/upload-files/PID";
        QTest::newRow("delete-files") << QByteArray("POST") << "/v1/sites/delete-files/PID";
        QTest::newRow("download-files") << QByteArray("POST") << "/v1/sites/download-files/PID";
        QTest::newRow("download") << QByteArray("GET") << "/v1/sites/download/PID";
    }

    void everyApiCallNeedsAValidToken()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        // A site that exists, so that a 401 comes from the missing authorization and not from an
        // unknown pid.
        const QString pid = server().createSite("guarded", {{"index.html", "x"}}).value("pid").toString();
        // Waits out the rest of the expired token's life plus a margin of 100 ms. If 300 ms have
        // passed, it waits another 800; once the token is old enough there is no wait.
        if (m_expiredTokenAge.elapsed() < 1100)
            QTest::qWait(int(1100 - m_expiredTokenAge.elapsed()));
        // In turn: no header, an unknown token, an expired token, and a good token under the wrong
        // scheme. All four must give the same answer, so a caller cannot tell which case applies.
        const QList<QByteArray> authorizations {
            {}, "Bearer not-a-token", "Bearer " + m_expiredToken.toUtf8(), "Basic " + m_token.toUtf8()};
        for (const QByteArray &authorization : authorizations) {
            Headers headers {{"Content-Type", "application/json"}};
            if (!authorization.isEmpty())
                headers.append({"Authorization", authorization});
            // The path is copied before the replacement, since replace() changes the string it is
            // called on.
            const auto reply = server().send(method, QString(path).replace("PID", pid), "{}", headers);
            QCOMPARE(reply.status, 401);
            QCOMPARE(reply.json(), errorBody("Unauthenticated."));
        }
    }

    void profileReportsPlanAndUsage()
    {
        // A new server, because the shared one has a changed plan and sites from other tests,
        // which would spoil the exact figures.
        DevServer fresh;
        QVERIFY2(fresh.isRunning(), qPrintable(fresh.errorText()));
        const QString token = fresh.accessToken();
        fresh.createSite("one", {{"a.txt", "12345"}});
        const QJsonObject data = fresh.get("/v1/users/profile", token).json().value("data").toObject();
        QCOMPARE(data.value("email").toString(), DevServer::demoEmail());
        QCOMPARE(data.value("plan").toObject(),
            QJsonObject({{"name", "Pro"}, {"status", "active"}, {"sites", 10}, {"storage", 1073741824}}));
        // Storage is counted in bytes of content: the one file holds "12345", which makes 5.
        QCOMPARE(data.value("usage").toObject(), QJsonObject({{"sites", 1}, {"storage", 5}}));
        QCOMPARE(data.value("sites").toInt(), 1);
        QCOMPARE(data.value("limit").toBool(), false);
        QVERIFY(data.value("image").isNull());
        QVERIFY(data.value("created_at").toString().endsWith('Z'));

        // usage_storage overrides the measured figure: the site still holds 5 bytes, but the
        // profile reports 999. This lets a test reach a storage limit without uploading that much.
        fresh.control("POST", "/accounts/plan", {{"status", "expired"}, {"sites", 1}, {"usage_storage", 999}});
        const QJsonObject changed = fresh.get("/v1/users/profile", token).json().value("data").toObject();
        QCOMPARE(changed.value("plan").toObject().value("status").toString(), "expired");
        QCOMPARE(changed.value("usage").toObject().value("storage").toInt(), 999);
        QCOMPARE(changed.value("limit").toBool(), true);
    }

    void filesListFoldersAndHashes()
    {
        const QJsonObject site = server().createSite(
            "listing", {{"index.html", "<h1>x</h1>"}, {"css/site.css", "b{}"}, {"img/a b/c.png", "PNG"}});
        QCOMPARE(site.value("url").toString(), site.value("slug").toString() + ".vantle.test");
        QCOMPARE(site.value("full_url").toString(), "https://" + site.value("url").toString());
        const auto reply = server().get("/v1/sites/files/" + site.value("pid").toString(), m_token);
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.json().value("status").toString(), "success");
        const QJsonArray files = reply.json().value("files").toArray();
        // Just three files were created; the folders are derived from their paths. They are listed
        // as entries of their own, sorted so that a folder comes before its content.
        QCOMPARE(paths(files), QStringList({"css", "css/site.css", "img", "img/a b", "img/a b/c.png", "index.html"}));
        const auto entries = byPath(files);
        QCOMPARE(entries["img/a b"].value("is_dir").toBool(), true);
        QVERIFY(entries["img/a b"].value("hash").isNull());
        QCOMPARE(entries["img/a b/c.png"].value("name").toString(), "c.png");
        QCOMPARE(entries["img/a b/c.png"].value("hash").toString(), md5("PNG"));
        // "<h1>x</h1>" is 10 bytes: 4 for the opening tag, 1 for the text and 5 for the closing
        // tag.
        QCOMPARE(entries["index.html"].value("size").toInt(), 10);
        QVERIFY(entries["index.html"].value("modified").toInteger() > 1700000000);

        // Someone else edits the site on the service.
        const QString pid = site.value("pid").toString();
        server().writeRemoteFile(pid, "new/x.txt", "xyz");
        server().writeRemoteFile(pid, "index.html", "<h1>changed</h1>");
        auto changed = byPath(listFiles(pid));
        QCOMPARE(changed["new/x.txt"].value("hash").toString(), md5("xyz"));
        QCOMPARE(changed["index.html"].value("hash").toString(), md5("<h1>changed</h1>"));
        // This was the only file in "new", so the folder must disappear from the listing together
        // with it.
        server().deleteRemoteFile(pid, "new/x.txt");
        changed = byPath(listFiles(pid));
        QVERIFY(!changed.contains("new"));
        // Starts at -1, which no size can equal, so the comparison also fails when the site is
        // missing from the list.
        qint64 size = -1;
        for (const auto &listed : server().get("/v1/sites", m_token).jsonArray())
            if (listed.toObject().value("pid").toString() == pid)
                size = listed.toObject().value("size").toInteger();
        // 16 bytes of changed page, 3 of style sheet and 3 of image make 22. The total must follow
        // edits made on the service and not keep the size from when the site was created.
        QCOMPARE(size, qint64(QByteArray("<h1>changed</h1>b{}PNG").size()));
    }

    // Names as the disk has them, escaped in the answer and nothing else; only files and folders are
    // listed (a link could lead out of the site, and reading a pipe would wait for ever).
    void listingsKeepOddNamesAndLeaveOutLinksAndPipes()
    {
        const QString pid = server().createSite("odd-names", {{"index.html", "a"}}).value("pid").toString();
        // The site's folder on the server's disk. Writing there directly bypasses the server's own
        // checks of names, which is the way to get such entries into a site.
        const QString content = server().dataDir() + "/sites/" + pid;
        const QStringList odd = {QStringLiteral("quote\"back\\slash.txt"), QStringLiteral("tab\tand\nline.txt"),
            QStringLiteral("bell\x07.txt"), QStringLiteral("caf\u00E9/\u65E5\u672C.txt")};
        for (const QString &name : odd) {
            QDir().mkpath(QFileInfo(content + '/' + name).absolutePath());
            QFile file(content + '/' + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Each file holds its own name, so no two have the same hash and a mix-up of entries
            // would show.
            file.write(name.toUtf8());
        }
        QVERIFY(QFile::link(content + "/index.html", content + "/link.html"));
        // Needs a file system that supports named pipes. Nobody writes to this one, so a server
        // that opened it for reading would block and the listing below would not return.
        QVERIFY(::mkfifo(QFile::encodeName(content + "/pipe").constData(), 0600) == 0);

        const auto entries = byPath(listFiles(pid));
        // The folder of the last name is listed as well, which makes six entries for four odd
        // names and index.html. The link and the pipe are absent.
        QCOMPARE(entries.keys(),
            QStringList({QStringLiteral("bell\x07.txt"), QStringLiteral("caf\u00E9"),
                QStringLiteral("caf\u00E9/\u65E5\u672C.txt"), "index.html", QStringLiteral("quote\"back\\slash.txt"),
                QStringLiteral("tab\tand\nline.txt")}));
        for (const QString &name : odd) {
            QCOMPARE(entries[name].value("hash").toString(), md5(name.toUtf8()));
            QCOMPARE(entries[name].value("name").toString(), name.section('/', -1));
            QCOMPARE(entries[name].value("size").toInteger(), name.toUtf8().size());
        }
        // The batch answer lists the same.
        const auto batch = server().postJson("/v1/sites/files-by-pids", {{"pids", QJsonArray {pid, pid}}}, m_token);
        QCOMPARE(batch.status, 200);
        // The pid was sent twice. The answer is an object keyed by pid, so the repetition must
        // collapse into a single entry and not cause an error.
        QCOMPARE(byPath(batch.json().value("data").toObject().value(pid).toObject().value("files").toArray()).keys(),
            entries.keys());
    }

    void archiveUploadCreatesThenReplacesASite()
    {
        // Long enough for the listing right after the upload to find the site still empty; with
        // the usual 20 ms, unpacking could already be done by then.
        server().control("POST", "/settings", {{"unpack_delay_ms", 600}});
        // The folder that all entries share is dropped when unpacking. The link and the entry that
        // climbs out of the site are left out without failing the upload, so the rest of the
        // archive still arrives.
        const QByteArray zip = makeZip({{"My Site/", {}, false, true}, {"My Site/index.html", "<h1>home</h1>"},
            {"My Site/css/style.css", "body{}"}, {"My Site/link", "/etc/passwd", true},
            {"My Site/../../escape.txt", "out"}});
        auto reply = postMultipart(server(), "/v1/sites/zip", {{"archive", "My Site!.zip", zip}}, m_token);
        QCOMPARE(reply.status, 201);
        QJsonObject created = reply.json();
        QCOMPARE(created.value("status").toString(), "success");
        // The slug comes from the archive's file name: the extension and "!" go, the blank becomes
        // a hyphen and letters turn lower-case.
        QCOMPARE(created.value("slug").toString(), "my-site");
        QCOMPARE(created.value("url").toString(), "https://my-site.vantle.test");
        const QString pid = created.value("pid").toString();
        QCOMPARE(pid.size(), 12);
        QCOMPARE(pid, pid.toLower());
        QVERIFY(created.value("site_id").toInteger() > 0);

        // Unpacking comes after the answer.
        QVERIFY(listFiles(pid).isEmpty());
        // Needed before looking at the content, because the 201 answer only says that the archive
        // was accepted.
        server().waitForUnpacking();
        QCOMPARE(paths(listFiles(pid)), QStringList({"css", "css/style.css", "index.html"}));
        // From the site's folder, "My Site/../../escape.txt" leads one level up, into "sites".
        // That is where the file would have landed.
        QVERIFY(!QFile::exists(server().dataDir() + "/sites/escape.txt"));

        // The same name again gets a unique slug.
        reply = postMultipart(server(), "/v1/sites/zip", {{"archive", "my site.zip", zip}}, m_token);
        QCOMPARE(reply.status, 201);
        // "my site" and "My Site!" shorten to the same slug. It is taken by now, so a number is
        // added.
        QCOMPARE(reply.json().value("slug").toString(), "my-site-2");

        // With an id the content of that site is replaced.
        const QByteArray next = makeZip({{"about.html", "about"}});
        reply = postMultipart(server(), "/v1/sites/zip",
            {{"archive", "other.zip", next}, {"id", {}, QByteArray::number(created.value("site_id").toInteger())}},
            m_token);
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.json().value("pid").toString(), pid);
        server().waitForUnpacking();
        // Puts back the delay the shared server was started with, so the tests that follow do not
        // have to wait longer for unpacking.
        server().control("POST", "/settings", {{"unpack_delay_ms", 20}});
        const QJsonArray files = listFiles(pid);
        // The earlier files are gone, so the new archive takes the place of the content and is not
        // merged into it.
        QCOMPARE(paths(files), QStringList({"about.html"}));
        const QJsonArray sites = server().get("/v1/sites", m_token).jsonArray();
        for (const auto &site : sites)
            if (site.toObject().value("pid").toString() == pid)
                QCOMPARE(site.toObject().value("size").toInt(), 5);
    }

    void archiveUploadErrors()
    {
        // A server of its own, since this test lowers the plan's limits, which would make uploads
        // in other tests fail.
        DevServer limited({"--unpack-delay-ms", "0"});
        QVERIFY2(limited.isRunning(), qPrintable(limited.errorText()));
        const QString token = limited.accessToken();
        auto reply = postMultipart(limited, "/v1/sites/zip", {{"archive", "bad.zip", "this is not a zip"}}, token);
        QCOMPARE(reply.status, 422);
        QCOMPARE(reply.json(), errorBody("The archive is not a valid ZIP file"));

        const QByteArray zip = makeZip({{"index.html", QByteArray(2000, 'x')}});
        // With room for one site, the empty one created next fills the plan. The upload after it
        // is then refused for the number of sites.
        limited.control("POST", "/accounts/plan", {{"sites", 1}});
        const QString taken = limited.createSite("taken", {}).value("pid").toString();
        reply = postMultipart(limited, "/v1/sites/zip", {{"archive", "new.zip", zip}}, token);
        QCOMPARE(reply.status, 403);
        QCOMPARE(reply.json(), errorBody("Website limit reached"));

        // The site limit is raised at the same time so that storage is what refuses: 2000 bytes of
        // content against 1000 allowed. Existing sites take up nothing, as the one created above
        // is empty.
        limited.control("POST", "/accounts/plan", {{"sites", 5}, {"storage", 1000}});
        reply = postMultipart(limited, "/v1/sites/zip", {{"archive", "new.zip", zip}}, token);
        QCOMPARE(reply.status, 413);
        QCOMPARE(reply.json(), errorBody("Storage limit reached"));
        reply = postMultipart(limited, "/v1/sites/upload-files/" + taken,
            {{"files[0]", "big", QByteArray(2000, 'x')}, {"paths[0]", {}, "big.bin"}}, token);
        QCOMPARE(reply.status, 413);
        QCOMPARE(reply.json(), errorBody("Storage limit reached"));
        // A refused upload must leave nothing behind, not even the part that would have fitted.
        QVERIFY(limited.get("/v1/sites/files/" + taken, token).json().value("files").toArray().isEmpty());

        // This archive is still too large for the plan, yet the answer is 404, so the site is
        // looked up before storage is checked.
        reply = postMultipart(limited, "/v1/sites/zip", {{"archive", "new.zip", zip}, {"id", {}, "999999"}}, token);
        QCOMPARE(reply.status, 404);
        QCOMPARE(reply.json(), errorBody("Site not found"));
    }

    void uploadFiles_data()
    {
        QTest::addColumn<bool>("normalize");
        QTest::addColumn<QString>("remotePath");
        QTest::newRow("as given") << false << "Pages/About Us.html";
        // Normalising turns letters lower-case and blanks into hyphens, in folder names as well as
        // in the file name.
        QTest::newRow("normalised") << true << "pages/about-us.html";
    }

    void uploadFiles()
    {
        QFETCH(bool, normalize);
        QFETCH(QString, remotePath);
        // Name handling is chosen when the server starts, so each row needs its own server.
        DevServer host(normalize ? QStringList {"--normalize-names"} : QStringList {});
        QVERIFY2(host.isRunning(), qPrintable(host.errorText()));
        const QString token = host.accessToken();
        const QString pid = host.createSite("uploads", {{"index.html", "old"}}).value("pid").toString();
        // A file and its path belong together by the number in brackets. The path field decides
        // where the file goes; the file name in the part is no more than a label.
        const auto reply = postMultipart(host, "/v1/sites/upload-files/" + pid,
            {{"files[0]", "About Us.html", "<p>about</p>"}, {"paths[0]", {}, "Pages/About Us.html"},
                {"files[1]", "index.html", "new"}, {"paths[1]", {}, "index.html"}},
            token);
        QCOMPARE(reply.status, 200);
        const QJsonArray files = reply.json().value("files").toArray();
        QCOMPARE(files.size(), 2);
        // The answer gives both the path as sent and the path as stored. A client must remember
        // the second one, because with normalised names the first does not appear in later
        // listings.
        QCOMPARE(files[0].toObject(),
            QJsonObject({{"local_path", "Pages/About Us.html"}, {"remote_path", remotePath},
                {"hash", md5("<p>about</p>")}, {"size", 12}}));
        const auto listed = byPath(host.get("/v1/sites/files/" + pid, token).json().value("files").toArray());
        QCOMPARE(listed.value(remotePath).value("hash").toString(), md5("<p>about</p>"));
        // The site already had an index.html holding "old"; uploading to an existing path replaces
        // the content.
        QCOMPARE(listed.value("index.html").value("hash").toString(), md5("new"));
    }

    void normalizedNamesReachArchivesBothWays()
    {
        DevServer host({"--normalize-names", "--unpack-delay-ms", "0"});
        QVERIFY2(host.isRunning(), qPrintable(host.errorText()));
        const QString token = host.accessToken();
        // No entry for a folder is included, so the shared folder "Top" has to be recognised from
        // the file paths alone.
        const QByteArray zip = makeZip({{"Top/My Page.HTML", "page"}, {"Top/Img Dir/A B.png", "png"}});
        const auto reply = postMultipart(host, "/v1/sites/zip", {{"archive", "Names.zip", zip}}, token);
        QCOMPARE(reply.status, 201);
        host.waitForUnpacking();
        const QString pid = reply.json().value("pid").toString();
        // Archives follow the same naming rules as single uploads, down to the extension: ".HTML"
        // becomes ".html".
        QCOMPARE(paths(host.get("/v1/sites/files/" + pid, token).json().value("files").toArray()),
            QStringList({"img-dir", "img-dir/a-b.png", "my-page.html"}));
        const QString url = host.get("/v1/sites/download/" + pid, token).json().value("url").toString();
        // The downloaded archive puts everything in a folder named after the slug, here "names"
        // from "Names.zip", in place of the "Top" that was uploaded.
        QCOMPARE(readZip(host.get(url).body).keys(), QStringList({"names/img-dir/a-b.png", "names/my-page.html"}));
    }

    void uploadFilesRefusesBadPaths_data()
    {
        // A flat list with three values for each part, which the test puts back together. A text
        // field leaves the middle value empty.
        QTest::addColumn<QList<QByteArray>>("fields"); // name, file name, content, …
        QTest::addColumn<QString>("message");
        // The first pair is valid and the second is not. As the test expects nothing but keep.html
        // afterwards, one bad path must refuse the whole request before ok.html is stored.
        QTest::newRow("climbs out") << QList<QByteArray> {"files[0]", "a", "x", "paths[0]", "", "ok.html", "files[1]",
            "b", "y", "paths[1]", "", "../../outside.txt"}
                                    << "Invalid path: ../../outside.txt";
        QTest::newRow("absolute") << QList<QByteArray> {"files[0]", "a", "x", "paths[0]", "", "/etc/passwd"}
                                  << "Invalid path: /etc/passwd";
        QTest::newRow("empty") << QList<QByteArray> {"files[0]", "a", "x", "paths[0]", "", ""} << "Invalid path: ";
        QTest::newRow("file without path") << QList<QByteArray> {"files[0]", "a", "x"} << "Missing path for files[0]";
        QTest::newRow("path without file")
            << QList<QByteArray> {"paths[0]", "", "a.html"} << "Missing file for paths[0]";
    }

    void uploadFilesRefusesBadPaths()
    {
        QFETCH(QList<QByteArray>, fields);
        QFETCH(QString, message);
        const QString pid = server().createSite("bad-paths", {{"keep.html", "k"}}).value("pid").toString();
        QList<FormPart> parts;
        // Takes three values at a time; six values give the parts at 0 and 3. An incomplete group
        // at the end is ignored by the condition.
        for (qsizetype i = 0; i + 2 < fields.size(); i += 3)
            parts.append({fields[i], fields[i + 1], fields[i + 2]});
        const auto reply = postMultipart(server(), "/v1/sites/upload-files/" + pid, parts, m_token);
        QCOMPARE(reply.status, 422);
        QCOMPARE(reply.json(), errorBody(message));
        // The listing is the same as before the request, so checking happens before the first file
        // is written.
        QCOMPARE(paths(listFiles(pid)), QStringList({"keep.html"}));
        // "../../outside.txt" leads from the site's folder up to the data folder itself. The next
        // check covers a climb that stops one level earlier.
        QVERIFY(!QFile::exists(server().dataDir() + "/outside.txt"));
        QVERIFY(!QFile::exists(server().dataDir() + "/sites/outside.txt"));
    }

    void deleteFiles()
    {
        const QString pid = server()
                                .createSite("deletions",
                                    {{"a.html", "a"}, {"old/b.css", "b"}, {"keep/c.js", "c"}, {"keep/d.js", "d"}})
                                .value("pid")
                                .toString();
        // The last two paths name nothing in the site: one does not exist and one points outside.
        // They are passed over and do not fail the request.
        const auto reply = server().postJson("/v1/sites/delete-files/" + pid,
            {{"paths", QJsonArray {"a.html", "old/b.css", "keep/c.js", "missing.txt", "../x"}}}, m_token);
        QCOMPARE(reply.status, 200);
        // The count and the list cover what was really deleted, so a client can tell from the
        // answer which of its five paths had an effect.
        QCOMPARE(reply.json(),
            QJsonObject(
                {{"status", "success"}, {"deleted", 3}, {"paths", QJsonArray {"a.html", "old/b.css", "keep/c.js"}}}));
        // The folder "old" disappears with its only file, while "keep" stays because d.js is still
        // in it.
        QCOMPARE(paths(listFiles(pid)), QStringList({"keep", "keep/d.js"}));
    }

    void downloadsCarryTheSlugAndExpire()
    {
        const QJsonObject site
            = server().createSite("dl", {{"index.html", "home"}, {"a b/c.txt", "c"}, {"x.css", "x"}});
        const QString pid = site.value("pid").toString();
        const QString slug = site.value("slug").toString();

        auto reply = server().get("/v1/sites/download/" + pid, m_token);
        QCOMPARE(reply.status, 200);
        const QString wholeUrl = reply.json().value("url").toString();
        QVERIFY(wholeUrl.startsWith(server().baseUrl() + "/downloads/"));
        QVERIFY(wholeUrl.endsWith(".zip"));
        // Fetched without a token: the link itself grants access, which is why it must expire and
        // be hard to guess.
        auto archive = server().get(wholeUrl);
        QCOMPARE(archive.status, 200);
        // Comparing whole maps also shows that nothing else is in the archive; folders get no
        // entries of their own here.
        QCOMPARE(readZip(archive.body),
            (QMap<QString, QByteArray> {
                {slug + "/index.html", "home"}, {slug + "/a b/c.txt", "c"}, {slug + "/x.css", "x"}}));

        reply = server().postJson("/v1/sites/download-files/" + pid,
            {{"files", QJsonArray {"a b/c.txt", "missing.html", "../../service.db"}}}, m_token);
        QCOMPARE(reply.status, 200);
        archive = server().get(reply.json().value("url").toString());
        QCOMPARE(readZip(archive.body), (QMap<QString, QByteArray> {{slug + "/a b/c.txt", "c"}}));

        // A hostile archive queued by a test is served as is, once.
        const QByteArray hostile = makeZip({{"../../evil.sh", "rm -rf"}});
        server().serveNextArchive(pid, hostile);
        reply = server().get("/v1/sites/download/" + pid, m_token);
        QCOMPARE(server().get(reply.json().value("url").toString()).body, hostile);
        // The queued archive was used up by the request before, so the site's real content comes
        // back: three files.
        reply = server().get("/v1/sites/download/" + pid, m_token);
        QCOMPARE(readZip(server().get(reply.json().value("url").toString()).body).size(), 3);

        // Expires all links handed out so far. An expired link then answers 404, just like one
        // that has never existed.
        server().control("POST", "/downloads/expire");
        QCOMPARE(server().get(wholeUrl).status, 404);
        QCOMPARE(server().get("/downloads/" + QString(40, 'A') + ".zip").status, 404);
    }

    // Every page the app opens in a browser answers with a page of its own; a site's pages only for a live site.
    void pagesTheAppLinksTo()
    {
        const QString pid = server().createSite("linked", {{"index.html", "i"}}).value("pid").toString();
        // Sent without a token, since a browser opening these pages does not have the app's one.
        for (const QString &path : {QStringLiteral("/"), QStringLiteral("/account"),
                 QStringLiteral("/account/billing/plan"), QStringLiteral("/sites"), QStringLiteral("/help/"),
                 "/sites/" + pid + "/pages", "/sites/" + pid + "/settings"})
            QVERIFY2(server().send("GET", path).status == 200, qPrintable(path));
        QCOMPARE(server().send("GET", "/sites/no-such-site/settings").status, 404);
    }

    void otherAccountsSitesAreNotFound()
    {
        // Keeps the accounts file for as long as the server runs; the folder is removed when the
        // test ends.
        QTemporaryDir dir;
        const QString file = dir.filePath("accounts.json");
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        const QJsonObject bobPlan {{"name", "Free"}, {"status", "trialing"}, {"sites", 1}, {"storage", 1000}};
        // The file sets up the client as well as the accounts, so this server uses the given
        // client id in place of a generated one. An account without a plan, like the first, is
        // allowed.
        const QJsonObject accounts {
            {"accounts",
                QJsonArray {QJsonObject {{"email", "ann@vantle.test"}, {"first_name", "Ann"}, {"last_name", "A"}},
                    QJsonObject {
                        {"email", "bob@vantle.test"}, {"first_name", "Bob"}, {"last_name", "B"}, {"plan", bobPlan}}}},
            {"clients",
                QJsonArray {QJsonObject {{"client_id", "test-client"}, {"client_secret", "test-secret"},
                    {"redirect_uris", QJsonArray {"vantleapp://callback"}}}}}};
        out.write(QJsonDocument(accounts).toJson());
        // Closing writes out what is still buffered, so the server reads a complete file when it
        // starts on the next line.
        out.close();
        DevServer host({"--accounts", file});
        QVERIFY2(host.isRunning(), qPrintable(host.errorText()));
        QCOMPARE(host.clientId(), "test-client");
        const QString bob = host.accessToken("bob@vantle.test");
        QCOMPARE(host.get("/v1/users/profile", bob)
                     .json()
                     .value("data")
                     .toObject()
                     .value("plan")
                     .toObject()
                     .value("name")
                     .toString(),
            "Free");
        const QString pid = host.createSite("anns", {{"index.html", "ann"}}, "ann@vantle.test").value("pid").toString();

        QCOMPARE(host.get("/v1/sites", bob).jsonArray().size(), 0);
        const QList<DevServer::Reply> replies {
            host.get("/v1/sites/files/" + pid, bob),
            host.get("/v1/sites/download/" + pid, bob),
            host.postJson("/v1/sites/delete-files/" + pid, {{"paths", QJsonArray {"index.html"}}}, bob),
            host.postJson("/v1/sites/download-files/" + pid, {{"files", QJsonArray {"index.html"}}}, bob),
            postMultipart(host, "/v1/sites/upload-files/" + pid, {{"files[0]", "a", "x"}, {"paths[0]", {}, "a"}}, bob),
            postMultipart(host, "/v1/sites/zip",
                {{"archive", "a.zip", makeZip({{"a", "b"}})}, {"id", {}, QByteArray::number(1)}}, bob),
        };
        // The answer must be the same as for a site that does not exist. A 403 would reveal that
        // the pid belongs to somebody.
        for (const auto &reply : replies) {
            QCOMPARE(reply.status, 404);
            QCOMPARE(reply.json(), errorBody("Site not found"));
        }
        // The owner can still open the site, so the refusals above came from whose site it is and
        // not from the site being gone.
        QCOMPARE(host.get("/v1/sites/files/" + pid, host.accessToken("ann@vantle.test")).status, 200);
    }

    void filesByPidsMixesLiveAndDeletedSites()
    {
        const QString live = server().createSite("live", {{"index.html", "a"}}).value("pid").toString();
        const QString gone = server().createSite("gone", {{"index.html", "b"}}).value("pid").toString();
        server().deleteSite(gone);
        const auto reply
            = server().postJson("/v1/sites/files-by-pids", {{"pids", QJsonArray {live, gone, "nope"}}}, m_token);
        // The request as a whole succeeds even though two of its three sites cannot be listed.
        // Each pid gets its own status, so a client has to look at every entry and not just at the
        // HTTP status.
        QCOMPARE(reply.status, 200);
        const QJsonObject data = reply.json().value("data").toObject();
        QCOMPARE(data.value(live).toObject().value("status").toString(), "success");
        QCOMPARE(paths(data.value(live).toObject().value("files").toArray()), QStringList({"index.html"}));
        // A deleted site and one that has never existed look alike in the answer.
        QCOMPARE(data.value(gone).toObject(), errorBody("Site not found"));
        QCOMPARE(data.value("nope").toObject(), errorBody("Site not found"));
        QCOMPARE(server().get("/v1/sites/files/" + gone, m_token).status, 404);

        // Deleting only hides the site: after restoring it, the same pid answers again.
        server().restoreSite(gone);
        QCOMPARE(server().get("/v1/sites/files/" + gone, m_token).status, 200);
    }

    void pidsAreMatchedExactly()
    {
        const QString pid = server().createSite("exact", {{"index.html", "a"}}).value("pid").toString();
        QCOMPARE(server().get("/v1/sites/files/" + pid.toUpper(), m_token).status, 404);
        // The encoded slash must not be taken as a separator after decoding, which would turn the
        // path into the pid followed by "..".
        QCOMPARE(server().get("/v1/sites/files/" + pid + "%2F..", m_token).status, 404);
        // Writes the first character as a percent code, for example "%61" for "a". It is the same
        // address in another spelling, so it must find the site.
        QCOMPARE(
            server().get("/v1/sites/files/%" + QString::number(pid.at(0).unicode(), 16) + pid.mid(1), m_token).status,
            200);
    }

    void dataSurvivesARestart()
    {
        DevServer host({"--demo"});
        QVERIFY2(host.isRunning(), qPrintable(host.errorText()));
        const QString token = host.accessToken();
        const QString clientId = host.clientId();
        const QJsonArray demo = host.get("/v1/sites", token).jsonArray();
        QCOMPARE(demo.size(), 3);
        const QString pid = demo.at(0).toObject().value("pid").toString();
        QVERIFY(
            paths(host.get("/v1/sites/files/" + pid, token).json().value("files").toArray()).contains("about me.html"));
        // Uploaded before the restart, so finding the file afterwards shows that later changes are
        // kept as well as the demo content.
        postMultipart(
            host, "/v1/sites/upload-files/" + pid, {{"files[0]", "n", "new"}, {"paths[0]", {}, "new.txt"}}, token);

        // Starts the same data folder again with other options. The public address ends in a
        // slash, and the link checked below must not contain it twice.
        QVERIFY2(host.restart(QStringList {"--demo", "--public-url", "http://files.example:1234/"}),
            qPrintable(host.errorText()));
        QCOMPARE(host.clientId(), clientId);
        // The old token still works, and the demo is made once, not on every start.
        QCOMPARE(host.get("/v1/sites", token).jsonArray().size(), 3);
        const auto files = byPath(host.get("/v1/sites/files/" + pid, token).json().value("files").toArray());
        QCOMPARE(files.value("new.txt").value("hash").toString(), md5("new"));
        QVERIFY(host.get("/v1/sites/download/" + pid, token)
                    .json()
                    .value("url")
                    .toString()
                    .startsWith("http://files.example:1234/downloads/"));
        // The client's secret from client.env still authenticates (the refresh token is the wrong one).
        const auto reply = host.send("POST", "/oauth/token", "grant_type=refresh_token&refresh_token=unknown",
            {{"Content-Type", "application/x-www-form-urlencoded"},
                {"Authorization", basicAuth(host.clientId(), host.clientSecret())}});
        // A refused client would give 401 and "invalid_client", as in the PKCE test. Getting 400
        // for the refresh token shows that the secret itself was accepted.
        QCOMPARE(reply.status, 400);
        QCOMPARE(reply.json().value("error").toString(), "invalid_grant");
    }

    void oneServerPerDataFolder()
    {
        QProcess second;
        // Joins both output streams, so the message is found whichever of them the program writes
        // it to.
        second.setProcessChannelMode(QProcess::MergedChannels);
        // Port 0 lets the system choose a free port, so a clash of ports cannot be what stops the
        // second server; the shared data folder is.
        second.start(buildDir() + "/src/devserver/vantle-devserver", {"--port", "0", "--data", server().dataDir()});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 2);
        QVERIFY(second.readAll().contains("another vantle-devserver is using"));
        // The first server must go on working, so the second has to give up before it touches the
        // data.
        QCOMPARE(server().get("/v1/sites", m_token).status, 200);
    }

    void sinksRecordWhatTheyGet()
    {
        // Earlier tests may have left records on the shared server, and the counts below are
        // exact.
        server().clearRecords();
        const QJsonObject event {{"event", "site_uploaded"},
            {"properties", QJsonObject {{"site_pid", "abc"}, {"platform", "macos"}}}, {"distinct_id", "7"},
            {"timestamp", "2025-01-01T00:00:00Z"}};
        // The batch form and the single form below feed the same list in the order of arrival,
        // which the two events read back further down rely on.
        auto reply = server().postJson("/analytics/batch/", {{"api_key", "phc_key"}, {"batch", QJsonArray {event}}});
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.json(), QJsonObject({{"status", 1}}));
        QCOMPARE(server().postJson("/capture/", {{"api_key", "phc_key"}, {"event", "user_login"}}).status, 200);
        const QJsonArray events = server().analyticsEvents();
        QCOMPARE(events.size(), 2);
        QCOMPARE(events[0].toObject().value("event").toString(), "site_uploaded");
        QCOMPARE(events[0].toObject().value("properties").toObject().value("site_pid").toString(), "abc");
        QCOMPARE(events[1].toObject().value("event").toString(), "user_login");

        // An envelope is a series of lines: its header, an item's header and the item's payload.
        // The length of 22 is the exact byte count of the payload line, so changing the message
        // means changing the number too.
        const QByteArray envelope = R"({"event_id":"e1","dsn":"x"})"
                                    "\n"
                                    R"({"type":"event","length":22})"
                                    "\n"
                                    R"({"message":"it broke"})"
                                    "\n";
        reply = server().send(
            "POST", "/crash/api/42/envelope/", envelope, {{"Content-Type", "application/x-sentry-envelope"}});
        QCOMPARE(reply.status, 200);
        const QJsonArray envelopes = server().crashEnvelopes();
        QCOMPARE(envelopes.size(), 1);
        const QJsonObject recorded = envelopes[0].toObject();
        // The project comes from the address the envelope was sent to, not from its content.
        QCOMPARE(recorded.value("project").toString(), "42");
        QCOMPARE(recorded.value("header").toObject().value("event_id").toString(), "e1");
        QCOMPARE(
            recorded.value("items").toArray()[0].toObject().value("payload").toObject().value("message").toString(),
            "it broke");
    }

    void faultsAndRequestLog()
    {
        server().clearRecords();
        // Replaces the answer to the next matching request and is then used up, as the second call
        // below shows.
        server().control("POST", "/faults",
            {{"method", "GET"}, {"path", "/v1/sites"}, {"status", 500}, {"body", "boom"},
                {"content_type", "text/plain"}});
        auto reply = server().get("/v1/sites", m_token);
        QCOMPARE(reply.status, 500);
        QCOMPARE(reply.body, QByteArray("boom"));
        QCOMPARE(server().get("/v1/sites", m_token).status, 200); // only the next one

        // The star stands for any method and, at the end of the path, for whatever follows it.
        server().dropNext("*", "/v1/users/*");
        reply = server().get("/v1/users/profile", m_token);
        QVERIFY(!reply.error.isEmpty());
        QVERIFY(reply.body.size() < 1024); // cut short of what the headers promised

        // A hanging request does not hold up the others.
        server().hangNext("GET", "/v1/users/profile", 1500);
        // A second network manager, because get() returns only once its answer is there. This way
        // the slow request stays under way while others are sent.
        QNetworkAccessManager network;
        QNetworkRequest slowRequest(QUrl(server().apiBaseUrl() + "/users/profile"));
        slowRequest.setRawHeader("Authorization", "Bearer " + m_token.toUtf8());
        QNetworkReply *slow = network.get(slowRequest);
        // Runs the event loop so that the slow request is sent and reaches the server before the
        // next one.
        QTest::qWait(100);
        QCOMPARE(server().get("/v1/sites", m_token).status, 200);
        QVERIFY(!slow->isFinished());
        // Created after the check that the reply is unfinished, with no event processing in
        // between, so the signal cannot be missed.
        QSignalSpy finished(slow, &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        QCOMPARE(slow->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        delete slow;

        const QJsonArray requests = server().requests();
        QVERIFY(requests.size() >= 4);
        // The first entry is the request for the sites although a control call came before it, so
        // control calls are not part of this log.
        QCOMPARE(requests[0].toObject().value("path").toString(), "/v1/sites");
        // The log keeps the scheme and drops the token; the loop below makes sure that it does not
        // turn up anywhere else in an entry.
        QCOMPARE(requests[0].toObject().value("authorization").toString(), "Bearer");
        for (const auto &request : requests)
            QVERIFY(!QJsonDocument(request.toObject()).toJson().contains(m_token.toUtf8()));

        // A fault that says where but not what to do is refused, so a mistake in a test shows at
        // once instead of having no effect.
        QCOMPARE(server().controlReply("POST", "/faults", {{"path", "/v1/sites"}}).status, 422);
    }

    void bodiesAboveTheirLimitAreRefusedUnread_data()
    {
        // A row without options uses the shared server. A length above the limit comes with 413, a
        // length exactly at it with 422, which places the boundary to the byte.
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("requestLine");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<int>("status");
        const QByteArray json = "application/json";
        const QByteArray form = "application/x-www-form-urlencoded";
        const QByteArray multipart = "multipart/form-data; boundary=x";
        const qint64 mib = 1 << 20;
        // Computed as qint64 because 2 GiB + 1 is 2147483649, which does not fit a 32-bit int.
        const qint64 gib = qint64(1) << 30;
        // Within the limit the body is sent and read (it is no valid upload or JSON: 422).
        QTest::newRow("archive above 2 GiB")
            << QStringList() << QByteArray("POST /v1/sites/zip HTTP/1.1") << multipart << 2 * gib + 1 << 413;
        QTest::newRow("files above 2 GiB")
            << QStringList() << QByteArray("POST /v1/sites/upload-files/x HTTP/1.1") << multipart << 2 * gib + 1 << 413;
        QTest::newRow("JSON above 1 MiB")
            << QStringList() << QByteArray("POST /v1/sites/files-by-pids HTTP/1.1") << json << mib + 1 << 413;
        QTest::newRow("token form above 1 MiB")
            << QStringList() << QByteArray("POST /oauth/token HTTP/1.1") << form << mib + 1 << 413;
        QTest::newRow("analytics above 1 MiB")
            << QStringList() << QByteArray("POST /analytics/batch/ HTTP/1.1") << json << mib + 1 << 413;
        QTest::newRow("crash envelope above 1 MiB")
            << QStringList() << QByteArray("POST /crash/api/1/envelope/ HTTP/1.1")
            << QByteArray("application/x-sentry-envelope") << mib + 1 << 413;
        // Exactly 1048576 bytes are allowed and read. They consist of blanks, which are no valid
        // JSON, so the answer is 422 and not 413.
        QTest::newRow("JSON at 1 MiB is read")
            << QStringList() << QByteArray("POST /v1/sites/files-by-pids HTTP/1.1") << json << mib << 422;
        // The two limits are separate and small enough to tell apart: uploads may have 5000 bytes,
        // other bodies 100.
        const QStringList small {"--max-upload-bytes", "5000", "--max-body-bytes", "100"};
        QTest::newRow("configured upload limit")
            << small << QByteArray("POST /v1/sites/zip HTTP/1.1") << multipart << qint64(5001) << 413;
        QTest::newRow("configured upload limit, at it")
            << small << QByteArray("POST /v1/sites/zip HTTP/1.1") << multipart << qint64(5000) << 422;
        QTest::newRow("configured body limit")
            << small << QByteArray("POST /v1/sites/delete-files/x HTTP/1.1") << json << qint64(101) << 413;
        QTest::newRow("configured body limit, sink")
            << small << QByteArray("POST /capture/ HTTP/1.1") << json << qint64(101) << 413;
    }

    void bodiesAboveTheirLimitAreRefusedUnread()
    {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, requestLine);
        QFETCH(QByteArray, contentType);
        QFETCH(qint64, length);
        QFETCH(int, status);
        // Declared outside the condition so that a server started for this row lives until the end
        // of the test.
        std::unique_ptr<DevServer> own;
        if (!options.isEmpty()) {
            own = std::make_unique<DevServer>(options);
            QVERIFY2(own->isRunning(), qPrintable(own->errorText()));
        }
        DevServer &host = own ? *own : server();
        // The token is requested from the same server that gets the request, since a server
        // started for the row does not know the shared one's tokens.
        const QByteArray head = rawHead(requestLine,
            {"Content-Type: " + contentType, "Content-Length: " + QByteArray::number(length),
                "Authorization: Bearer " + host.accessToken().toUtf8()},
            host.baseUrl());
        // A refused body is never sent: the answer must come without it.
        const QByteArray body = status == 413 ? QByteArray() : QByteArray(qsizetype(length), ' ');
        // For a refused body only the head is sent. A server that waited for the announced bytes
        // would not give the expected status here.
        QCOMPARE(rawStatus(host.baseUrl(), head + body), status);
    }

    void smallBodiesMustAnnounceTheirLength()
    {
        // A chunked body's size is known only once read, so the routes of small bodies refuse it.
        const QByteArray head = rawHead("POST /v1/sites/files-by-pids HTTP/1.1",
            {"Content-Type: application/json", "Transfer-Encoding: chunked",
                "Authorization: Bearer " + m_token.toUtf8()},
            server().baseUrl());
        // No chunk follows the head, so the answer has to be decided from the headers alone.
        QCOMPARE(rawStatus(server().baseUrl(), head), 411);
    }

    void theTokenIsCheckedBeforeTheBody_data()
    {
        QTest::addColumn<QByteArray>("requestLine");
        QTest::newRow("files-by-pids") << QByteArray("POST /v1/sites/files-by-pids HTTP/1.1");
        QTest::newRow("delete-files") << QByteArray("POST /v1/sites/delete-files/x HTTP/1.1");
        QTest::newRow("download-files") << QByteArray("POST /v1/sites/download-files/x HTTP/1.1");
        QTest::newRow("zip") << QByteArray("POST /v1/sites/zip HTTP/1.1");
    }

    void theTokenIsCheckedBeforeTheBody()
    {
        QFETCH(QByteArray, requestLine);
        // An empty value makes rawHead() leave the header out, so the loop covers a missing token
        // as well as an unknown one.
        for (const QByteArray &authorization : {QByteArray(), QByteArray("Authorization: Bearer not-a-token")}) {
            // Announces 100 bytes that are not sent. The 401 must come regardless, so nobody
            // without a token can make the server read a body.
            const QByteArray head = rawHead(requestLine,
                {"Content-Type: application/json", "Content-Length: 100", authorization}, server().baseUrl());
            // The site "x" in some of the paths does not exist and the content type does not suit
            // an archive, but neither may be reported before the token is checked.
            QCOMPARE(rawStatus(server().baseUrl(), head), 401);
        }
    }

    void testControlsAnswerOnlyToALoopbackHost_data()
    {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<int>("status");
        // The server's port is known only at run time. The host must be accepted with this port
        // and, as the second row shows, without one.
        const QByteArray port = QByteArray::number(QUrl(server().baseUrl()).port());
        QTest::newRow("127.0.0.1") << "Host: 127.0.0.1:" + port << 200;
        QTest::newRow("127.0.0.1 without port") << QByteArray("Host: 127.0.0.1") << 200;
        QTest::newRow("localhost") << "Host: localhost:" + port << 200;
        QTest::newRow("[::1]") << "Host: [::1]:" + port << 200;
        QTest::newRow("a name resolving to loopback") << "Host: attacker.example:" + port << 403;
        // The whole host has to match. A test of the beginning alone would let this row and the
        // next one through.
        QTest::newRow("a name starting like loopback") << "Host: 127.0.0.1.attacker.example:" + port << 403;
        QTest::newRow("localhost as a subdomain") << "Host: localhost.attacker.example:" + port << 403;
        QTest::newRow("another address") << "Host: 192.168.1.7:" + port << 403;
        QTest::newRow("no Host") << QByteArray("Host:") << 403;
    }

    void testControlsAnswerOnlyToALoopbackHost()
    {
        QFETCH(QByteArray, host);
        QFETCH(int, status);
        // The header is passed in, so rawHead() does not add its own loopback host, which would
        // hide what is being tested.
        QCOMPARE(
            rawStatus(server().baseUrl(), rawHead("GET /_test/faults HTTP/1.1", {host}, server().baseUrl())), status);
    }

    void testControlsRefuseCrossSiteRequests_data()
    {
        QTest::addColumn<QList<QByteArray>>("headers");
        QTest::addColumn<int>("status");
        // The server's own origin including its port; it differs from run to run, so it is taken
        // from the address.
        const QByteArray self = "Origin: " + server().baseUrl().toUtf8();
        const QByteArray json = "Content-Type: application/json";
        // Browsers let a page post this type and the next two to another site without asking that
        // site first. Demanding JSON takes this way out.
        QTest::newRow("a form post") << QList<QByteArray> {"Content-Type: application/x-www-form-urlencoded"} << 415;
        QTest::newRow("a multipart form post")
            << QList<QByteArray> {"Content-Type: multipart/form-data; boundary=x"} << 415;
        QTest::newRow("a text/plain post") << QList<QByteArray> {"Content-Type: text/plain"} << 415;
        QTest::newRow("JSON from another origin")
            << QList<QByteArray> {json, "Origin: https://attacker.example"} << 403;
        // Browsers send "null" for pages without a usable origin, such as sandboxed frames, so it
        // must not be treated like a missing header.
        QTest::newRow("JSON from an opaque origin") << QList<QByteArray> {json, "Origin: null"} << 403;
        QTest::newRow("a cross-site fetch without a body") << QList<QByteArray> {"Sec-Fetch-Site: cross-site"} << 403;
        QTest::newRow("JSON from itself") << QList<QByteArray> {json, self, "Sec-Fetch-Site: same-origin"} << 200;
        // Command line tools send neither an origin nor fetch headers. Their absence is accepted;
        // what is refused is a header that names another site.
        QTest::newRow("JSON from a tool") << QList<QByteArray> {json} << 200;
        QTest::newRow("no body") << QList<QByteArray> {} << 200;
    }

    void testControlsRefuseCrossSiteRequests()
    {
        QFETCH(QList<QByteArray>, headers);
        QFETCH(int, status);
        // Added to all rows so that the server does not wait for a body; the checks concern the
        // headers alone.
        headers.append("Content-Length: 0");
        QCOMPARE(rawStatus(server().baseUrl(), rawHead("POST /_test/jobs/wait HTTP/1.1", headers, server().baseUrl())),
            status);
    }

    void archiveClaimsAreSummedWithoutOverflow_data()
    {
        // The sizes that the entries of an archive claim to have when unpacked, whatever data they
        // really hold.
        QTest::addColumn<QList<quint64>>("claims");
        // Turned into a signed 64-bit number this would be -1 and would seem to fit any limit.
        QTest::newRow("one entry beyond every signed size") << QList<quint64> {0xffffffffffffffffULL};
        // Twice 2^62 is 2^63, one more than the largest signed 64-bit number, so a plain signed
        // sum would overflow. Each size on its own is still valid.
        QTest::newRow("two entries whose sum overflows") << QList<quint64> {quint64(1) << 62, quint64(1) << 62};
        // Four times 2^62 is 2^64, which wraps to 0 even in an unsigned sum and would make the
        // archive look empty.
        QTest::newRow("many entries whose sum overflows")
            << QList<quint64> {quint64(1) << 62, quint64(1) << 62, quint64(1) << 62, quint64(1) << 62};
    }

    void archiveClaimsAreSummedWithoutOverflow()
    {
        QFETCH(QList<quint64>, claims);
        const int sitesBefore = server().get("/v1/sites", m_token).jsonArray().size();
        const auto reply
            = postMultipart(server(), "/v1/sites/zip", {{"archive", "huge.zip", makeZipClaiming(claims)}}, m_token);
        QCOMPARE(reply.status, 413);
        QCOMPARE(reply.json(), errorBody("Storage limit reached"));
        // The size is checked before the site is created, so a refused archive does not leave an
        // empty site in the list.
        QCOMPARE(server().get("/v1/sites", m_token).jsonArray().size(), sitesBefore);
    }

    void theDataFolderKeepsWhatIsNotOurs()
    {
        DevServer host;
        QVERIFY2(host.isRunning(), qPrintable(host.errorText()));
        const QString data = host.dataDir();
        auto writeFile = [](const QString &path) {
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            // True only when all four bytes were accepted, so a file that could not be prepared
            // fails the test here and not later.
            return file.open(QIODevice::WriteOnly) && file.write("mine") == 4;
        };
        // The owner's files, in folders named like ones the server has used or uses.
        const QStringList owners {data + "/tmp/notes.txt", data + "/.scratch-notes/keep.txt"};
        for (const QString &file : owners)
            QVERIFY(writeFile(file));
        // A scratch folder of a run that was killed: the server's own, by its marker.
        const QString stale = data + "/.scratch-Ab12Cd";
        // The marker file is what shows that the folder belongs to the server and may be removed
        // at the next start.
        QVERIFY(writeFile(stale + "/.vantle-devserver-scratch"));
        QVERIFY(writeFile(stale + "/upload.part"));

        // The restart is what triggers the cleaning: folders left behind are looked for at start,
        // when no run can still be using them.
        QVERIFY2(host.restart(), qPrintable(host.errorText()));
        for (const QString &file : owners)
            QVERIFY2(QFile::exists(file), qPrintable(file));
        QVERIFY(!QFileInfo::exists(stale));
        // Scratch space still works: an upload goes through it.
        const QString token = host.accessToken();
        // Created after the restart, with a new token, so that the upload below goes through the
        // scratch folder of the present run.
        const QString pid = host.createSite("scratch", {{"a.txt", "a"}}).value("pid").toString();
        const auto reply = postMultipart(
            host, "/v1/sites/upload-files/" + pid, {{"files[0]", "b", "bee"}, {"paths[0]", {}, "b.txt"}}, token);
        QCOMPARE(reply.status, 200);

        // A clean stop takes the server's scratch folder away and leaves everything else.
        host.stop();
        // The names begin with a dot, so hidden entries have to be asked for; without that flag
        // the list would lack even the folder that must remain.
        QCOMPARE(QDir(data).entryList({".scratch-*"}, QDir::AllEntries | QDir::Hidden), QStringList {".scratch-notes"});
        for (const QString &file : owners)
            QVERIFY2(QFile::exists(file), qPrintable(file));
    }

    void testControlsNeedTheFlag()
    {
        // The fixture always passes --test-controls; a server started without it has none.
        QProcess process;
        // Started directly and not through DevServer, which adds the flag by itself. Port 0 makes
        // the system choose, so the address has to be read from the output.
        process.start(buildDir() + "/src/devserver/vantle-devserver", {"--port", "0"});
        QVERIFY(process.waitForReadyRead(20000));
        // The first line reads "listening on" followed by the address; removing the words leaves
        // the base for the requests below.
        const QString base = QString::fromUtf8(process.readLine()).trimmed().remove("listening on ");
        // The shared server's helper is used just to send; the full address directs the request to
        // the new process. Without the flag the route does not exist, hence 404 and not 403.
        QCOMPARE(server().send("POST", base + "/_test/token", "{}").status, 404);
        // The API answers as usual, which shows that the 404 above is about the controls and not
        // about a server that does not work.
        QCOMPARE(server().get(base + "/v1/sites").status, 401);
        process.terminate();
        QVERIFY(process.waitForFinished(10000));
        // On Unix, terminate() sends SIGTERM. The server has to handle it and end normally,
        // because a process killed by the signal would not report a regular exit with 0.
        QCOMPARE(process.exitCode(), 0);
    }
};

VANTLE_TEST_MAIN(DevServerTest)
#include "devserver.test.moc"
