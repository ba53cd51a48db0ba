#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <qcoro/qcorotask.h>

class QIODevice;
class QNetworkAccessManager;

// A finished HTTP exchange: the status and, unless a sink took it, the body.
struct HttpAnswer {
    int status = 0;
    QByteArray body;
    // The Location header as it came (a redirect the caller follows itself).
    QByteArray location;
};

struct HttpOptions {
    // Credentialed requests (a bearer token, client credentials, a refresh token) follow a
    // redirect only within their own origin; anonymous ones (download links) follow any
    // redirect that does not go from https to http.
    bool credentialed = true;
    // Asked at every redirect, with the address it leads to, on top of the rules above; a
    // redirect it refuses ends the request with an error that names the address.
    std::function<bool(const QUrl &target)> redirectAllowed;
    // Off: a redirect is the answer, for a caller that checks each hop before following it.
    bool followRedirects = true;
    // Bodies read into memory stop here; 0 for none (a sink bounds itself).
    qint64 maxBodyBytes = 64ll * 1024 * 1024;
    // Takes the body as it arrives instead of keeping it; returns false to stop the transfer.
    std::function<bool(int status, QByteArrayView chunk)> sink;
};

// The one way the app talks HTTP. Every request goes through send(), which applies the
// redirect rule, the inactivity time-out and the size cap, and turns every way an answer
// can fail to arrive whole into an exception carrying the network's own text: no status
// line, a connection lost mid-answer (reported by Qt or not), a body shorter than announced,
// no bytes for the idle time-out.
class HttpClient {
public:
    // The shared manager of the calling thread (connections are pooled per manager).
    static QNetworkAccessManager &network();

    // How long a request may go without receiving or sending a byte (60 s; tests shorten it).
    static std::chrono::milliseconds idleTimeout();
    static void setIdleTimeout(std::chrono::milliseconds timeout);

    // A request that carries "Authorization: Bearer <token>".
    static QNetworkRequest bearerRequest(const QUrl &url, const QString &token);

    static QCoro::Task<HttpAnswer> send(
        QByteArray verb, QNetworkRequest request, QByteArray body = {}, HttpOptions options = {});
    // Streams a body (a MultipartBody, say) that the client takes ownership of.
    static QCoro::Task<HttpAnswer> sendStreamed(
        QByteArray verb, QNetworkRequest request, QIODevice *body, HttpOptions options = {});
};
