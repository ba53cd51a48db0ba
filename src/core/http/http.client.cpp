#include "core/http/http.client.h"

#include "core/errors/app-exception.h"

#include <QCoreApplication>
#include <QHash>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <memory>
#include <optional>
#include <qcoro/qcoronetworkreply.h>

namespace {

std::atomic<qint64> g_idleTimeoutMs {60000};
constexpr qint64 kReadChunk = 256 * 1024;

// The calling thread's manager, and how many requests each of its managers still carries.
thread_local QNetworkAccessManager *t_network = nullptr;
thread_local QHash<QNetworkAccessManager *, int> t_inFlight;

// Runs on the thread whose manager it deletes: at the application's end, or when a worker ends.
void deleteThreadNetwork()
{
    delete t_network;
    t_network = nullptr;
}

// Qt keeps the connection of a timed-out request open until the server answers, so stalled
// requests would fill the per-host connections and every later call would wait behind them.
// After a time-out new requests get a fresh manager; the stalled one is deleted, closing its
// connections, once the requests still on it have finished.
class InFlight {
public:
    explicit InFlight(QNetworkAccessManager *manager)
        : m_manager(manager)
    {
        ++t_inFlight[m_manager];
    }
    ~InFlight()
    {
        if (--t_inFlight[m_manager] > 0)
            return;
        t_inFlight.remove(m_manager);
        if (m_manager && m_manager != t_network)
            m_manager->deleteLater();
    }
    InFlight(const InFlight &) = delete;
    InFlight &operator=(const InFlight &) = delete;

    void retireManager()
    {
        if (m_manager == t_network)
            t_network = nullptr;
    }

private:
    QPointer<QNetworkAccessManager> m_manager;
};

struct DeleteLater {
    void operator()(QNetworkReply *reply) const
    {
        reply->disconnect();
        reply->deleteLater();
    }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, DeleteLater>;

bool staysWithOrigin(const HttpOptions &options)
{
    return options.credentialed;
}

QNetworkRequest prepared(QNetworkRequest request, const HttpOptions &options)
{
    // With a check of the caller's, every hop is decided in receive() (Qt's own policies
    // would follow the later hops of a chain without asking); without following, a redirect is
    // the answer.
    const auto policy = !options.followRedirects ? QNetworkRequest::ManualRedirectPolicy
        : options.redirectAllowed                ? QNetworkRequest::UserVerifiedRedirectPolicy
        : staysWithOrigin(options)               ? QNetworkRequest::SameOriginRedirectPolicy
                                                 : QNetworkRequest::NoLessSafeRedirectPolicy;
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, policy);
    request.setTransferTimeout(int(g_idleTimeoutMs.load()));
    return request;
}

// The reply belongs to the request, not to the shared manager, so a manager torn down at
// quit never deletes a reply that a suspended coroutine still holds.
ReplyPtr owned(QNetworkReply *reply)
{
    reply->setParent(nullptr);
    return ReplyPtr(reply);
}

QString sizeText(qint64 bytes)
{
    constexpr qint64 mebibyte = 1024 * 1024;
    return bytes % mebibyte == 0 ? QStringLiteral("%1 MiB").arg(bytes / mebibyte)
                                 : QStringLiteral("%1 bytes").arg(bytes);
}

bool announcesPlainLength(const QNetworkReply &reply, const QByteArray &verb, int status)
{
    if (verb == "HEAD" || status == 204 || status == 304 || (status >= 100 && status < 200))
        return false;
    // A compressed body is announced by its compressed length; only a plain one can be measured.
    const QByteArray encoding = reply.rawHeader("Content-Encoding").trimmed().toLower();
    return (encoding.isEmpty() || encoding == "identity")
        && reply.header(QNetworkRequest::ContentLengthHeader).isValid();
}

// Whether a redirect from one address to another passes the rule Qt's policy would apply.
bool passesPolicy(const QUrl &from, const QUrl &to, const HttpOptions &options)
{
    if (staysWithOrigin(options))
        return from.scheme() == to.scheme() && from.host() == to.host() && from.port() == to.port();
    return !(from.scheme() == QLatin1String("https") && to.scheme() != QLatin1String("https"));
}

QCoro::Task<HttpAnswer> receive(ReplyPtr reply, QByteArray verb, HttpOptions options)
{
    InFlight inFlight(reply->manager());
    HttpAnswer answer;
    qint64 received = 0;
    bool tooLarge = false;
    bool stoppedBySink = false;
    std::optional<QUrl> refusedRedirect;
    if (options.redirectAllowed) {
        QNetworkReply *raw = reply.get();
        QObject::connect(raw, &QNetworkReply::redirected, raw, [&, raw](const QUrl &target) {
            const QUrl resolved = raw->url().resolved(target);
            if (passesPolicy(raw->url(), resolved, options) && options.redirectAllowed(resolved)) {
                emit raw->redirectAllowed();
                return;
            }
            refusedRedirect = resolved;
            raw->abort();
        });
    }
    const auto drain = [&] {
        if (tooLarge || stoppedBySink)
            return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        while (reply->bytesAvailable() > 0) {
            const QByteArray chunk = reply->read(kReadChunk);
            received += chunk.size();
            if (options.sink) {
                if (!options.sink(status, chunk)) {
                    stoppedBySink = true;
                    reply->abort();
                    return;
                }
            } else if (options.maxBodyBytes > 0 && received > options.maxBodyBytes) {
                tooLarge = true;
                answer.body.clear();
                reply->abort();
                return;
            } else {
                answer.body += chunk;
            }
        }
    };
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), drain);
    co_await reply.get();
    drain();

    if (tooLarge)
        throw AppException::withText(
            QStringLiteral("The answer is larger than %1").arg(sizeText(options.maxBodyBytes)));
    if (refusedRedirect)
        throw AppException::withText(
            QStringLiteral("The answer redirects to %1, which is not allowed")
                .arg(refusedRedirect->toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    answer.status = status.toInt();
    answer.location = reply->rawHeader("Location");
    if (stoppedBySink)
        co_return answer;
    const QNetworkReply::NetworkError error = reply->error();
    // Statuses of 400 and above come back as errors too; only failures below that mean the
    // answer never arrived whole. Our own aborts are handled above, so a cancelled transfer
    // is the idle time-out.
    if (error == QNetworkReply::OperationCanceledError) {
        inFlight.retireManager();
        throw AppException::withText(QStringLiteral("Connection timed out"));
    }
    if (!status.isValid() || (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied))
        throw AppException::withText(reply->errorString());
    // Qt does not always report a connection closed mid-body: the length it announced decides.
    if (announcesPlainLength(*reply, verb, answer.status)
        && received < reply->header(QNetworkRequest::ContentLengthHeader).toLongLong())
        throw AppException::withText(QStringLiteral("Connection closed"));
    co_return answer;
}

} // namespace

QNetworkAccessManager &HttpClient::network()
{
    if (!t_network) {
        t_network = new QNetworkAccessManager;
        QThread *thread = QThread::currentThread();
        auto *app = QCoreApplication::instance();
        if (app && thread == app->thread()) {
            qAddPostRoutine(deleteThreadNetwork);
        } else {
            QObject::connect(
                thread, &QThread::finished, thread, [] { deleteThreadNetwork(); }, Qt::DirectConnection);
        }
    }
    return *t_network;
}

std::chrono::milliseconds HttpClient::idleTimeout()
{
    return std::chrono::milliseconds(g_idleTimeoutMs.load());
}

void HttpClient::setIdleTimeout(std::chrono::milliseconds timeout)
{
    g_idleTimeoutMs = timeout.count();
}

QNetworkRequest HttpClient::bearerRequest(const QUrl &url, const QString &token)
{
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    return request;
}

QCoro::Task<HttpAnswer> HttpClient::send(QByteArray verb, QNetworkRequest request, QByteArray body, HttpOptions options)
{
    ReplyPtr reply = owned(network().sendCustomRequest(prepared(std::move(request), options), verb, body));
    auto receiving = receive(std::move(reply), std::move(verb), std::move(options));
    co_return co_await std::move(receiving);
}

QCoro::Task<HttpAnswer> HttpClient::sendStreamed(
    QByteArray verb, QNetworkRequest request, QIODevice *body, HttpOptions options)
{
    ReplyPtr reply = owned(network().sendCustomRequest(prepared(std::move(request), options), verb, body));
    body->setParent(reply.get());
    auto receiving = receive(std::move(reply), std::move(verb), std::move(options));
    co_return co_await std::move(receiving);
}
