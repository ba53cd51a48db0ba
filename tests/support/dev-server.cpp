/*
 * Runs vantle-devserver as a child process for a test and talks to it over HTTP. start() launches
 * it, waits for the line announcing its address and keeps that in m_baseUrl, from which relative
 * request paths and the generated environment text are built. The test hooks go through control()
 * and controlReply() to send(), while get() and postJson() call send() directly, so requests share
 * one m_network and one blocking wait. Requests with relative paths need a successful start()
 * first, and a restart can change the address.
 */
#include "dev-server.h"

#include "test-environment.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <csignal>
#include <cstdio>
#include <sys/prctl.h>

namespace {

// Applied twice in start(), first to launching the process and then afresh to the address line, so
// a start may take about 60 seconds before it fails.
constexpr int startTimeoutMs = 30000;
constexpr int requestTimeoutMs = 60000;

// The first line with the key wins. Including "=" in the prefix keeps a key from matching a longer
// one that begins the same way. A missing file, a missing key and an empty value all give an empty
// string.
QString readEnvValue(const QString &file, const QString &key)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString prefix = key + QLatin1Char('=');
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    }
    return {};
}

} // namespace

// Header names are compared without regard to case, as HTTP requires. With duplicates the first
// value is returned, and an absent header looks the same as an empty one.
QByteArray DevServer::Reply::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// A failed start does not throw: it leaves m_process null and the reason in m_error, so check
// isRunning() before using the server.
DevServer::DevServer(const QStringList &extraArgs)
    : m_extraArgs(extraArgs)
{
    start();
}

DevServer::~DevServer()
{
    stop();
}

bool DevServer::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

// On failure m_process is null, m_baseUrl is empty and m_error holds the reason. Call stop()
// before starting again, as restart() does, because replacing a live QProcess kills its program
// without the orderly shutdown.
bool DevServer::start()
{
    m_error.clear();
    m_baseUrl.clear();
    const QString program = buildDir() + QStringLiteral("/src/devserver/vantle-devserver");
    m_process = std::make_unique<QProcess>();
    m_process->setProgram(program);
    // Port 0 asks for any free port, which is why the address has to be read back from the output.
    // The data folder belongs to this object, so it stays the same across restarts.
    m_process->setArguments(QStringList {"--port", "0", "--data", m_dataDir.path(), "--test-controls"} + m_extraArgs);
    // The server's diagnostics go straight to the test's own standard error.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test that crashes never runs the destructor: the server must not outlive it (an
    // orphan holding the test's standard error would also keep ctest waiting).
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_process->start();
    if (!m_process->waitForStarted(startTimeoutMs)) {
        m_error = QStringLiteral("cannot start %1: %2").arg(program, m_process->errorString());
        m_process.reset();
        return false;
    }
    const QRegularExpression listening(QStringLiteral("^listening on (http://\\S+)"));
    QByteArray pending;
    QDeadlineTimer deadline(startTimeoutMs);
    while (!deadline.hasExpired()) {
        // Buffered lines are checked first because one read may deliver several, and
        // waitForReadyRead() waits for new data only. It returns false when the time runs out or
        // the process ends.
        if (!m_process->canReadLine() && !m_process->waitForReadyRead(int(deadline.remainingTime())))
            break;
        while (m_process->canReadLine()) {
            const QString line = QString::fromUtf8(m_process->readLine()).trimmed();
            const auto match = listening.match(line);
            if (match.hasMatch()) {
                m_baseUrl = match.captured(1);
                // Must not happen before the address is found, since forwarding reads all of
                // standard output and would swallow the line this loop looks for.
                forwardOutput();
                return true;
            }
        }
    }
    // The exit code is read before stop(), which destroys m_process.
    m_error = QStringLiteral("vantle-devserver did not report its address (exit code %1)").arg(m_process->exitCode());
    stop();
    return false;
}

void DevServer::forwardOutput()
{
    // Keep the pipe drained so the server never blocks on its own log, and show the log
    // next to the test's (ctest prints it when a test fails).
    QProcess *process = m_process.get();
    // Captures the QProcess rather than this, and the connection uses it as context too, so the
    // handler lives exactly as long as the process object.
    auto forward = [process] {
        const QByteArray output = process->readAllStandardOutput();
        for (const QByteArray &line : output.split('\n'))
            if (!line.isEmpty())
                std::fprintf(stderr, "[vantle-devserver] %s\n", line.constData());
    };
    QObject::connect(process, &QProcess::readyReadStandardOutput, process, forward);
    // Output that arrived together with the address line is already buffered and may bring no
    // further signal, so it is printed here.
    forward();
}

// Asks the process to terminate, waits up to 10 seconds, then kills it and waits up to 5 more.
// Does nothing without a process, so repeated calls and the destructor after a failed start are
// fine.
void DevServer::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        // Idle keep-alive connections would hold the server's shutdown up.
        m_network.clearConnectionCache();
        m_process->terminate();
        if (!m_process->waitForFinished(10000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    m_process.reset();
}

// No value keeps the previous extra arguments, whereas an empty list removes them. Addresses and
// environment text taken earlier may be stale afterwards, because a port is chosen anew.
bool DevServer::restart(const std::optional<QStringList> &extraArgs)
{
    stop();
    if (extraArgs)
        m_extraArgs = *extraArgs;
    return start();
}

QString DevServer::sentryDsn(const QString &project) const
{
    const QUrl base(m_baseUrl);
    return QStringLiteral("http://devkey@%1:%2/crash/%3").arg(base.host()).arg(base.port()).arg(project);
}

// Read from the data folder on each call, so the result is empty while client.env is not there.
QString DevServer::clientId() const
{
    return readEnvValue(m_dataDir.path() + QStringLiteral("/client.env"), QStringLiteral("OAUTH_CLIENT_ID"));
}

QString DevServer::clientSecret() const
{
    return readEnvValue(m_dataDir.path() + QStringLiteral("/client.env"), QStringLiteral("OAUTH_CLIENT_SECRET"));
}

QString DevServer::envFileText() const
{
    QStringList lines {
        "MAIN_SITE_DOMAIN=" + m_baseUrl,
        "API_BASE_URL=" + apiBaseUrl(),
        "OAUTH_AUTHORIZATION_ENDPOINT=" + authorizeUrl(),
        "OAUTH_TOKEN_ENDPOINT=" + tokenUrl(),
        "OAUTH_CLIENT_ID=" + clientId(),
        "OAUTH_CLIENT_SECRET=" + clientSecret(),
        "SUPPORT_URL=" + m_baseUrl + "/help/",
        "VANTLE_WEBSITE_URL=" + m_baseUrl + "/sites",
        "POSTHOG_HOST=" + analyticsHost(),
    };
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

bool DevServer::writeEnvFile(const QString &path) const
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(envFileText().toUtf8()) >= 0;
}

// An empty email or a non-positive lifetime is left out of the request, leaving the choice to the
// server. The result is empty if the call fails.
QString DevServer::accessToken(const QString &email, int expiresInSeconds)
{
    QJsonObject body;
    if (!email.isEmpty())
        body.insert("email", email);
    if (expiresInSeconds > 0)
        body.insert("expires_in", expiresInSeconds);
    return control("POST", "/token", body).value("access_token").toString();
}

// A GET carries no body; other methods send the object even when empty, as "{}". The status is not
// judged here, so a test can inspect a refusal that control() would report as a failure.
DevServer::Reply DevServer::controlReply(const QByteArray &method, const QString &path, const QJsonObject &body)
{
    const QByteArray payload = method == "GET" ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
    return send(method, QStringLiteral("/_test") + path, payload, {{"Content-Type", "application/json"}});
}

// Any status outside 200 to 299 fails the current test, including 0 when no response came. qFail()
// only records the failure, so the caller carries on with an empty object.
QJsonObject DevServer::control(const QByteArray &method, const QString &path, const QJsonObject &body)
{
    const Reply reply = controlReply(method, path, body);
    if (reply.status < 200 || reply.status > 299) {
        QTest::qFail(qPrintable(QStringLiteral("test control %1 %2 answered %3: %4")
                                    .arg(QString::fromLatin1(method), path)
                                    .arg(reply.status)
                                    .arg(QString::fromUtf8(reply.body + reply.error.toUtf8()))),
            __FILE__, __LINE__);
        return {};
    }
    return reply.json();
}

// Contents travel as base64 because JSON strings cannot hold arbitrary bytes: "hi" is sent as
// "aGk=".
QJsonObject DevServer::createSite(const QString &slug, const QMap<QString, QByteArray> &files, const QString &email)
{
    QJsonObject contents;
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        contents.insert(it.key(), QString::fromLatin1(it.value().toBase64()));
    QJsonObject body {{"slug", slug}, {"files_base64", contents}};
    if (!email.isEmpty())
        body.insert("email", email);
    return control("POST", "/sites", body).value("site").toObject();
}

void DevServer::serveNextArchive(const QString &pid, const QByteArray &zipBytes)
{
    control("POST", "/sites/" + pid + "/next-archive", {{"zip_base64", QString::fromLatin1(zipBytes.toBase64())}});
}

void DevServer::writeRemoteFile(const QString &pid, const QString &path, const QByteArray &content)
{
    control("POST", "/sites/" + pid + "/files/write",
        {{"path", path}, {"content_base64", QString::fromLatin1(content.toBase64())}});
}

void DevServer::deleteRemoteFile(const QString &pid, const QString &path)
{
    control("POST", "/sites/" + pid + "/files/delete", {{"path", path}});
}

void DevServer::deleteSite(const QString &pid)
{
    control("POST", "/sites/" + pid + "/delete");
}

void DevServer::restoreSite(const QString &pid)
{
    control("POST", "/sites/" + pid + "/restore");
}

void DevServer::setPlan(const QJsonObject &plan)
{
    control("POST", "/accounts/plan", plan);
}

void DevServer::waitForUnpacking()
{
    control("POST", "/jobs/wait");
}

// Unlike file contents, the body is sent as UTF-8 text, so it cannot carry arbitrary binary data.
void DevServer::failNext(const QByteArray &method, const QString &path, int status, const QByteArray &body, int count)
{
    control("POST", "/faults",
        {{"method", QString::fromLatin1(method)}, {"path", path}, {"status", status}, {"body", QString::fromUtf8(body)},
            {"count", count}});
}

void DevServer::dropNext(const QByteArray &method, const QString &path, int count)
{
    control(
        "POST", "/faults", {{"method", QString::fromLatin1(method)}, {"path", path}, {"drop", true}, {"count", count}});
}

// A get() or postJson() held longer than requestTimeoutMs, 60000 ms, comes back with the error
// "timed out".
void DevServer::hangNext(const QByteArray &method, const QString &path, int ms, int count)
{
    control("POST", "/faults",
        {{"method", QString::fromLatin1(method)}, {"path", path}, {"hang_ms", ms}, {"count", count}});
}

void DevServer::clearFaults()
{
    control("DELETE", "/faults");
}

// An empty array means either no events or a failed call, and the latter also fails the test.
QJsonArray DevServer::analyticsEvents()
{
    return control("GET", "/analytics").value("events").toArray();
}

QJsonArray DevServer::crashEnvelopes()
{
    return control("GET", "/crashes").value("envelopes").toArray();
}

QJsonArray DevServer::requests()
{
    return control("GET", "/requests").value("requests").toArray();
}

void DevServer::clearRecords()
{
    control("DELETE", "/records");
}

DevServer::Reply DevServer::get(const QString &path, const QString &bearer)
{
    QList<QPair<QByteArray, QByteArray>> headers;
    if (!bearer.isEmpty())
        headers.append({"Authorization", "Bearer " + bearer.toUtf8()});
    return send("GET", path, {}, headers);
}

DevServer::Reply DevServer::postJson(const QString &path, const QJsonObject &body, const QString &bearer)
{
    QList<QPair<QByteArray, QByteArray>> headers {{"Content-Type", "application/json; charset=utf-8"}};
    if (!bearer.isEmpty())
        headers.append({"Authorization", "Bearer " + bearer.toUtf8()});
    return send("POST", path, QJsonDocument(body).toJson(QJsonDocument::Compact), headers);
}

// Absolute URLs pass unchanged, so an address taken from a reply can be requested as it is.
QString DevServer::resolve(const QString &path) const
{
    return path.startsWith(QLatin1String("http://")) || path.startsWith(QLatin1String("https://")) ? path
                                                                                                   : m_baseUrl + path;
}

// Blocks the caller in a local event loop, so timers and other events of the test, including log
// forwarding, still run meanwhile.
DevServer::Reply DevServer::send(const QByteArray &method, const QString &path, const QByteArray &body,
    const QList<QPair<QByteArray, QByteArray>> &headers)
{
    QNetworkRequest request(QUrl(resolve(path)));
    // Redirects are not followed, so the caller sees the 3xx status and its Location header.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply *reply = m_network.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(requestTimeoutMs, &loop, &QEventLoop::quit);
    // A quit() issued before exec() would be lost, so a reply that has already finished must not
    // enter the loop.
    if (!reply->isFinished())
        loop.exec();
    Reply result;
    // Still unfinished means the timer ended the loop. The text set here also keeps the later
    // check from replacing it with the cancellation error that abort() causes.
    if (!reply->isFinished()) {
        reply->abort();
        result.error = QStringLiteral("timed out");
    }
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    result.headers = reply->rawHeaderPairs();
    // Only failures of the connection itself: an HTTP error status is in status and body.
    if (result.error.isEmpty() && reply->error() != QNetworkReply::NoError
        && reply->error() < QNetworkReply::ProxyConnectionRefusedError)
        result.error = reply->errorString();
    reply->deleteLater();
    return result;
}
