#include "dev-server.app.h"

#include "accounts-file.h"
#include "core/logging/app-logger.h"
#include "demo-content.h"
#include "downloads.handler.h"
#include "http-reply.h"
#include "oauth.handler.h"
#include "secrets.h"
#include "service-context.h"
#include "sinks.handler.h"
#include "sites-api.handler.h"
#include "test-controls.handler.h"
#include "updates.handler.h"
#include "web-pages.handler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <set>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace devserver {

namespace {

constexpr int handlerThreads = 32;
const QString defaultRedirectUri = QStringLiteral("vantleapp://callback");

// Marks an answer that a drop fault cuts short once its request has been read.
constexpr const char *kDropHeader = "X-Vantle-Drop";

// Promises a body and stops short: the peer sees the connection close mid-answer. After routing
// the server has already written this answer's headers into `res`, so they are replaced whole.
void promiseAndDrop(httplib::Response &res, bool afterRouting)
{
    res.status = 200;
    if (afterRouting) {
        res.body.clear();
        res.headers.clear();
        res.set_header("Content-Length", "1024");
    }
    res.set_header("Connection", "close");
    // A few bytes of the body go out first: a peer that has seen nothing of the answer may take
    // the close for a stale keep-alive connection and quietly send the request again.
    res.set_content_provider(1024, "application/json", [](size_t offset, size_t, httplib::DataSink &sink) {
        if (offset == 0)
            sink.write("{\"status\":", 10);
        return false;
    });
}

void printLine(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// Download links carry their token in the path; the request log shows it masked.
QString loggablePath(const std::string &path)
{
    static const QRegularExpression downloadToken(QStringLiteral("^/downloads/[^/]+$"));
    const QString text = QString::fromStdString(path);
    return downloadToken.match(text).hasMatch() ? QStringLiteral("/downloads/***.zip") : text;
}

// Parameters that must not be kept even when a client puts them in a query string.
const std::set<std::string> secretParameters {
    "code", "code_verifier", "client_secret", "refresh_token", "access_token", "token"};

// Whole files travel on the upload routes and in the test controls; everything else is a
// small JSON, form or sink body.
bool carriesFiles(const std::string &path)
{
    return path == "/v1/sites/zip" || path.rfind("/v1/sites/upload-files/", 0) == 0 || path.rfind("/_test/", 0) == 0;
}

// The announced body length, or -1 when the header is missing or not a plain number.
qint64 contentLength(const httplib::Request &req)
{
    if (!req.has_header("Content-Length"))
        return -1;
    const std::string text = req.get_header_value("Content-Length");
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stoll(text);
}

// Test controls carry no authorisation, so a web page the developer visits must not reach them:
// not through a name that resolves to loopback (the Host check), nor by a cross-site form or fetch
// (browsers send Origin and Sec-Fetch-Site; a form cannot send JSON). The reason, or empty when fine.
QString controlRefusal(const httplib::Request &req)
{
    if (!HttpReply::isLoopbackAuthority(HttpReply::header(req, "Host")))
        return QStringLiteral("Test controls answer only to a loopback Host");
    if (req.has_header("Origin")) {
        const QUrl origin(HttpReply::header(req, "Origin"));
        const bool web = origin.scheme() == QLatin1String("http") || origin.scheme() == QLatin1String("https");
        if (!web || !HttpReply::isLoopbackName(origin.host()))
            return QStringLiteral("Test controls refuse requests from other origins");
    }
    const QString fetchSite = HttpReply::header(req, "Sec-Fetch-Site");
    if (!fetchSite.isEmpty() && fetchSite != QLatin1String("same-origin") && fetchSite != QLatin1String("same-site")
        && fetchSite != QLatin1String("none"))
        return QStringLiteral("Test controls refuse cross-site requests");
    return {};
}

bool isJsonOrNoBody(const httplib::Request &req)
{
    if (!req.has_header("Content-Type"))
        return contentLength(req) <= 0 && !req.has_header("Transfer-Encoding");
    const QString type = HttpReply::header(req, "Content-Type").section(QLatin1Char(';'), 0, 0).trimmed();
    return type.compare(QLatin1String("application/json"), Qt::CaseInsensitive) == 0;
}

} // namespace

DevServerApp::DevServerApp(const ServerOptions &options)
    : m_options(options)
{
}

DevServerApp::~DevServerApp()
{
    // The handlers refer to the context: they go first, then the context (its jobs end).
    m_testControls.reset();
    m_pages.reset();
    m_updates.reset();
    m_sinks.reset();
    m_downloads.reset();
    m_api.reset();
    m_oauth.reset();
    m_context.reset();
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

void DevServerApp::stop()
{
    m_server.stop();
}

int DevServerApp::run()
{
    QString error;
    if (!prepare(error)) {
        std::fprintf(stderr, "vantle-devserver: %s\n", qPrintable(error));
        return 2;
    }
    const std::string host = m_options.host.toStdString();
    int port = m_options.port;
    if (port == 0) {
        port = m_server.bind_to_any_port(host);
        if (port <= 0) {
            std::fprintf(stderr, "vantle-devserver: cannot bind to %s\n", host.c_str());
            return 1;
        }
    } else if (!m_server.bind_to_port(host, port)) {
        std::fprintf(stderr, "vantle-devserver: cannot bind to %s:%d\n", host.c_str(), port);
        return 1;
    }
    const QString hostInUrl = m_options.host.contains(QLatin1Char(':'))
        ? QLatin1Char('[') + m_options.host + QLatin1Char(']')
        : m_options.host;
    const QString origin = QStringLiteral("http://%1:%2").arg(hostInUrl).arg(port);
    m_context->publicUrl = m_options.publicUrl.isEmpty() ? origin : m_options.publicUrl;

    printLine(QStringLiteral("listening on ") + origin);
    if (!m_generatedClientId.isEmpty()) {
        printLine(QStringLiteral("OAuth client id: ") + m_generatedClientId);
        printLine(QStringLiteral("OAuth client secret: ") + m_generatedClientSecret);
    }
    printLine(QStringLiteral("data folder: ") + m_dataDir);
    const QString updateKey = m_context->updates.publicKey();
    if (!updateKey.isEmpty()) {
        printLine(QStringLiteral("update public key: ") + updateKey);
        writeUpdateEnv(updateKey);
    }
    const bool ok = m_server.listen_after_bind();
    m_context->jobs.drain();
    return ok ? 0 : 1;
}

bool DevServerApp::prepare(QString &error)
{
    if (m_options.testControls && !HttpReply::isLoopbackName(m_options.host)) {
        error = QStringLiteral("--test-controls needs a loopback --host (they carry no authorisation)");
        return false;
    }
    if (m_options.dataDir.isEmpty()) {
        m_temporaryData = std::make_unique<QTemporaryDir>();
        if (!m_temporaryData->isValid()) {
            error = QStringLiteral("cannot create a temporary data folder");
            return false;
        }
        m_dataDir = m_temporaryData->path();
    } else {
        m_dataDir = QDir(m_options.dataDir).absolutePath();
        if (!QDir().mkpath(m_dataDir)) {
            error = QStringLiteral("cannot create the data folder ") + m_dataDir;
            return false;
        }
    }
    // Two servers on one data folder would undo each other's work.
    m_lockFd = ::open(
        QFile::encodeName(m_dataDir + QStringLiteral("/server.lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_lockFd < 0 || ::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        error = QStringLiteral("another vantle-devserver is using ") + m_dataDir;
        return false;
    }
    try {
        m_context = std::make_unique<ServiceContext>(m_options, m_dataDir);
        if (!seedAccounts(error))
            return false;
    } catch (const std::exception &e) {
        error = errorText(e);
        return false;
    }
    m_oauth = std::make_unique<OAuthHandler>(*m_context);
    m_api = std::make_unique<SitesApiHandler>(*m_context);
    m_downloads = std::make_unique<DownloadsHandler>(*m_context);
    m_sinks = std::make_unique<SinksHandler>(*m_context);
    m_pages = std::make_unique<WebPagesHandler>(*m_context);
    m_updates = std::make_unique<UpdatesHandler>(*m_context);
    m_oauth->registerRoutes(m_server);
    m_api->registerRoutes(m_server);
    m_downloads->registerRoutes(m_server);
    m_sinks->registerRoutes(m_server);
    m_pages->registerRoutes(m_server);
    m_updates->registerRoutes(m_server);
    if (m_options.testControls) {
        m_testControls = std::make_unique<TestControlsHandler>(*m_context);
        m_testControls->registerRoutes(m_server);
    }
    installHooks();
    return true;
}

bool DevServerApp::seedAccounts(QString &error)
{
    ServiceContext &ctx = *m_context;
    AccountsFile seed {{demoAccount()}, {}};
    if (!m_options.accountsFile.isEmpty()) {
        const auto file = readAccountsFile(m_options.accountsFile, error);
        if (!file)
            return false;
        seed = *file;
    }
    qint64 firstAccountId = 0;
    for (const Account &account : seed.accounts) {
        const qint64 id = ctx.accounts.ensure(account);
        if (!firstAccountId)
            firstAccountId = id;
    }

    if (!seed.clients.isEmpty()) {
        for (const ClientEntry &client : seed.clients)
            ctx.accounts.saveClient(client.id, client.secret, client.redirectUris);
        writeClientEnv(seed.clients.first().id, seed.clients.first().secret);
    } else if (!ctx.accounts.hasClients() || !QFileInfo::exists(m_dataDir + QStringLiteral("/client.env"))) {
        // Only the hash of the secret is kept; client.env is where the app's copy lives.
        m_generatedClientId = Secrets::randomUuid();
        m_generatedClientSecret = Secrets::randomToken(40);
        ctx.accounts.saveClient(m_generatedClientId, m_generatedClientSecret, {defaultRedirectUri});
        writeClientEnv(m_generatedClientId, m_generatedClientSecret);
    }

    if (ctx.db.isNew() && m_options.demo)
        createDemoSites(ctx, firstAccountId);
    return true;
}

void DevServerApp::writeClientEnv(const QString &clientId, const QString &secret)
{
    QFile file(m_dataDir + QStringLiteral("/client.env"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QStringLiteral("OAUTH_CLIENT_ID=%1\nOAUTH_CLIENT_SECRET=%2\n").arg(clientId, secret).toUtf8());
}

void DevServerApp::writeUpdateEnv(const QString &publicKey)
{
    QFile file(m_dataDir + QStringLiteral("/update.env"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    file.write(QStringLiteral("UPDATE_PUBLIC_KEY=%1\n").arg(publicKey).toUtf8());
}

void DevServerApp::installHooks()
{
    ServiceContext &ctx = *m_context;
    m_server.new_task_queue = [] { return new httplib::ThreadPool(handlerThreads); };
    // Stopping waits for idle keep-alive connections to time out; keep that wait short.
    m_server.set_keep_alive_timeout(1);

    // Files of any size are streamed to disk; this is the last guard for chunked uploads.
    m_server.set_payload_max_length(size_t(m_options.maxUploadBytes));

    // Runs before httplib reads a request's body: every refusal here costs no body bytes. Such an
    // answer leaves the body unread, so its connection is closed.
    m_server.set_pre_routing_handler([this, &ctx](const httplib::Request &req, httplib::Response &res) {
        auto refuse = [&res](int status, const QString &message) {
            HttpReply::error(res, status, message);
            res.set_header("Connection", "close");
            return httplib::Server::HandlerResponse::Handled;
        };
        // httplib would wait for the end of the connection to find the end of such a body.
        const bool carriesBody
            = req.method == "POST" || req.method == "PUT" || req.method == "PATCH" || req.method == "DELETE";
        const bool chunked = req.has_header("Transfer-Encoding");
        if (carriesBody && !req.has_header("Content-Length") && !chunked)
            return refuse(411, QStringLiteral("Length Required"));
        if (req.has_header("Content-Length") && contentLength(req) < 0)
            return refuse(400, QStringLiteral("Invalid Content-Length"));
        const bool files = carriesFiles(req.path);
        // A body of unknown length can only be measured by reading it: small bodies must say theirs.
        if (chunked && !files)
            return refuse(411, QStringLiteral("Length Required"));
        if (contentLength(req) > (files ? ctx.options.maxUploadBytes : ctx.options.maxBodyBytes))
            return refuse(413, QStringLiteral("Payload Too Large"));

        const bool isControl = req.path.rfind("/_test/", 0) == 0;
        if (isControl) {
            if (!ctx.options.testControls)
                return refuse(404, QStringLiteral("Not found"));
            if (!HttpReply::isLoopback(req.remote_addr))
                return refuse(403, QStringLiteral("Test controls answer only on loopback"));
            if (const QString refusal = controlRefusal(req); !refusal.isEmpty())
                return refuse(403, refusal);
            if (!isJsonOrNoBody(req))
                return refuse(415, QStringLiteral("Test controls take JSON bodies only"));
            return httplib::Server::HandlerResponse::Unhandled;
        }
        QJsonObject query;
        for (const auto &[key, value] : req.params)
            query.insert(QString::fromStdString(key),
                secretParameters.count(key) > 0 ? QStringLiteral("***") : QString::fromStdString(value));
        ctx.recorder.addRequest({{"method", QString::fromStdString(req.method)}, {"path", loggablePath(req.path)},
            {"query", query}, {"content_type", HttpReply::header(req, "Content-Type")},
            {"content_length", HttpReply::header(req, "Content-Length").toLongLong()},
            {"authorization", HttpReply::header(req, "Authorization").section(QLatin1Char(' '), 0, 0)}});

        if (const auto fault = ctx.faults.take(QString::fromStdString(req.method), QString::fromStdString(req.path))) {
            if (fault->hangMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(fault->hangMs));
            if (fault->drop) {
                if (!carriesBody) {
                    promiseAndDrop(res, false);
                    return httplib::Server::HandlerResponse::Handled;
                }
                // Closing a socket whose request body is still unread resets it, and the peer may
                // lose the answer's first bytes and quietly send the request again. So the request
                // is handled as usual (its body read) and the answer is cut short afterwards.
                res.set_header(kDropHeader, "1");
            } else if (fault->status != 0) {
                res.status = fault->status;
                if (!fault->redirect.isEmpty())
                    res.set_header("Location", fault->redirect.toStdString());
                res.set_content(fault->body.constData(), size_t(fault->body.size()), fault->contentType.toStdString());
                // The request body was not read, so this connection cannot carry another request.
                res.set_header("Connection", "close");
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        // Whoever holds no valid token sends no body to us: the API refuses before reading it.
        if (carriesBody && req.path.rfind("/v1/", 0) == 0 && !m_api->authenticate(req, res)) {
            res.headers.erase(kDropHeader);
            res.set_header("Connection", "close");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    m_server.set_post_routing_handler([](const httplib::Request &, httplib::Response &res) {
        if (res.has_header(kDropHeader))
            promiseAndDrop(res, true);
    });

    m_server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request &,
                                                                        httplib::Response &res) {
        if (!res.body.empty() || res.content_length_ > 0)
            return httplib::Server::HandlerResponse::Unhandled;
        HttpReply::error(res, res.status, res.status == 404 ? QStringLiteral("Not found") : QStringLiteral("Error"));
        return httplib::Server::HandlerResponse::Handled;
    }));

    m_server.set_exception_handler([](const httplib::Request &req, httplib::Response &res, std::exception_ptr error) {
        QString text = QStringLiteral("unknown error");
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            text = errorText(e);
        } catch (...) {
        }
        AppLogger::log(QStringLiteral("DevServer.request failed"),
            {{QStringLiteral("path"), loggablePath(req.path)}, {QStringLiteral("error"), text}});
        HttpReply::error(res, 500, QStringLiteral("Server Error"));
    });

    m_server.set_logger([](const httplib::Request &req, const httplib::Response &res) {
        AppLogger::log(QStringLiteral("DevServer.request"),
            {{QStringLiteral("method"), QString::fromStdString(req.method)},
                {QStringLiteral("path"), loggablePath(req.path)}, {QStringLiteral("status"), res.status}});
    });
}

} // namespace devserver
