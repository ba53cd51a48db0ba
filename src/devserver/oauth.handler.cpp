/*
 * Runs the browser and token sides of the authorization code flow. A GET to the authorize route
 * checks the request and either shows a consent form or, with automatic approval on, redirects
 * straight back with a code. The form posts to the same path, where the request is checked again
 * before a code is issued. The client then trades that code, or later a refresh token, for tokens
 * at the token route. Accounts, codes and tokens live in the stores of the shared context; nothing
 * about a pending consent is kept here.
 */
#include "oauth.handler.h"

#include "core/logging/app-logger.h"
#include "http-reply.h"
#include "service-context.h"

#include <QStringList>
#include <QUrl>

namespace devserver {

namespace {

// The parameters of an authorization request, checked in the order that decides where
// an error may be sent: nowhere before the client and its redirect URI are known.
struct AuthorizeRequest {
    // The order matters: the initializer below fills these fields by position, and as all are
    // strings, a swap would still compile.
    QString responseType, clientId, redirectUri, scope, state, challenge, challengeMethod, loginHint;

    // Serves both the GET query and the posted form, since the lookup covers both. Missing
    // parameters become empty strings. The consent form does not send login_hint, so it is empty
    // there.
    static AuthorizeRequest from(const httplib::Request &req)
    {
        return {HttpReply::param(req, "response_type"), HttpReply::param(req, "client_id"),
            HttpReply::param(req, "redirect_uri"), HttpReply::param(req, "scope"), HttpReply::param(req, "state"),
            HttpReply::param(req, "code_challenge"), HttpReply::param(req, "code_challenge_method"),
            HttpReply::param(req, "login_hint")};
    }
};

// Extends a query the redirect URI already has: "app:/cb?x=1" with code "ab" and state "c/d"
// becomes "app:/cb?x=1&code=ab&state=c%2Fd". Only values are encoded, so keys must be plain
// URL-safe names.
QString withQuery(const QString &redirectUri, const QList<QPair<QString, QString>> &items)
{
    QString url = redirectUri;
    QChar separator = redirectUri.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?');
    for (const auto &[key, value] : items) {
        url += separator + key + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value));
        separator = QLatin1Char('&');
    }
    return url;
}

// The target may carry an authorization code, so the answer must not be cached. After the posted
// form, browsers follow a 302 with a GET.
void redirect(httplib::Response &res, const QString &url)
{
    res.set_redirect(url.toStdString(), 302);
    res.set_header("Cache-Control", "no-store");
}

// Escapes the title but inserts the body as markup, so callers must escape any text they put into
// it.
QString page(const QString &title, const QString &body)
{
    return QStringLiteral(
        "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>%1</title>"
        "<style>body{font-family:Inter,system-ui,sans-serif;background:#f4f6fa;color:#1f2937;display:flex;"
        "justify-content:center;padding-top:10vh}main{background:#fff;border-radius:12px;padding:32px 40px;"
        "box-shadow:0 4px 24px rgba(0,0,0,.08);max-width:420px}h1{font-size:20px;margin:0 0 12px}"
        "p{color:#4b5563;line-height:1.5}select{width:100%;padding:6px;margin:8px 0 20px}"
        "button{border:0;border-radius:8px;padding:10px 20px;font-size:15px;cursor:pointer;margin-right:8px}"
        ".approve{background:#3E87F8;color:#fff}.deny{background:#e5e7eb}</style></head>"
        "<body><main>%2</main></body></html>")
        .arg(HttpReply::escapeHtml(title), body);
}

// Answers in the browser itself instead of redirecting, which is the only choice while the client
// or its redirect URI is unconfirmed.
void errorPage(httplib::Response &res, const QString &message)
{
    HttpReply::html(res, 400,
        page(QStringLiteral("Authorization error"),
            QStringLiteral("<h1>Authorization error</h1><p>%1</p>").arg(HttpReply::escapeHtml(message))));
}

// Uses the error and error_description fields that OAuth clients expect, not the error body of the
// other service answers.
void tokenError(httplib::Response &res, int status, const QString &error, const QString &description)
{
    HttpReply::json(res, status, QJsonObject {{"error", error}, {"error_description", description}});
    res.set_header("Cache-Control", "no-store");
    // HTTP requires a 401 to name an authentication scheme the client can use.
    if (status == 401)
        res.set_header("WWW-Authenticate", "Basic realm=\"vantle\"");
}

// Client credentials from "Authorization: Basic", or from the form when there is none.
bool readClientCredentials(const httplib::Request &req, QString &clientId, QString &secret)
{
    const QString authorization = HttpReply::header(req, "Authorization");
    // The form is consulted only when the header is absent; a header with another scheme fails
    // without falling back. An empty secret passes here and is left to the client check.
    if (authorization.isEmpty()) {
        clientId = HttpReply::param(req, "client_id");
        secret = HttpReply::param(req, "client_secret");
        return !clientId.isEmpty();
    }
    if (!authorization.startsWith(QLatin1String("Basic "), Qt::CaseInsensitive))
        return false;
    // Skips the six characters of "Basic ". Invalid Base64 decodes to an empty array, which then
    // fails the colon test.
    const QByteArray decoded
        = QByteArray::fromBase64(authorization.mid(6).trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // The first colon divides the halves, since a colon inside the id arrives encoded:
    // "my%3Aapp:s1" gives the id "my:app" and the secret "s1". Position 0 would mean an empty id
    // and is refused like a missing colon.
    const qsizetype colon = decoded.indexOf(':');
    if (colon <= 0)
        return false;
    // RFC 6749 2.3.1: both halves are form-encoded before they are joined.
    clientId = QUrl::fromPercentEncoding(decoded.left(colon));
    secret = QUrl::fromPercentEncoding(decoded.mid(colon + 1));
    return true;
}

} // namespace

// The routes capture this handler by pointer, so it must stay alive as long as the server can call
// them.
void OAuthHandler::registerRoutes(httplib::Server &server)
{
    server.Get(
        "/oauth/authorize", [this](const httplib::Request &req, httplib::Response &res) { authorize(req, res); });
    server.Post("/oauth/authorize", [this](const httplib::Request &req, httplib::Response &res) { decide(req, res); });
    server.Post("/oauth/token", [this](const httplib::Request &req, httplib::Response &res) { token(req, res); });
}

// The client and then its redirect URI are checked first, with failures shown as a page. Only
// after both hold may errors travel to the redirect URI.
void OAuthHandler::authorize(const httplib::Request &req, httplib::Response &res)
{
    const AuthorizeRequest request = AuthorizeRequest::from(req);
    const auto client = m_context.accounts.client(request.clientId);
    if (!client)
        return errorPage(res, QStringLiteral("The application that sent you here is not known to Vantle."));
    // The URI must equal a registered one in full; a matching prefix is not enough. Otherwise
    // codes could be sent to an address the client never registered.
    if (!client->redirectUris.contains(request.redirectUri))
        return errorPage(res, QStringLiteral("The redirect address is not registered for this application."));
    // The state goes back with errors as well, so the client can tie the answer to the request it
    // started.
    auto fail = [&](const QString &error, const QString &description) {
        redirect(res,
            withQuery(
                request.redirectUri, {{"error", error}, {"error_description", description}, {"state", request.state}}));
    };
    if (request.responseType != QLatin1String("code"))
        return fail(
            QStringLiteral("unsupported_response_type"), QStringLiteral("Only response_type=code is supported."));
    if (request.challenge.isEmpty() || request.challengeMethod != QLatin1String("S256"))
        return fail(
            QStringLiteral("invalid_request"), QStringLiteral("A PKCE code_challenge with method S256 is required."));

    const QList<Account> accounts = m_context.accounts.all();
    if (accounts.isEmpty())
        return errorPage(res, QStringLiteral("There is no account to sign in with."));

    if (m_context.options.autoApprove) {
        // The first account is used unless login_hint equals another account's email exactly; an
        // unknown hint is no error.
        Account chosen = accounts.first();
        for (const auto &account : accounts)
            if (account.email == request.loginHint)
                chosen = account;
        // The code is created together with the client, redirect URI and challenge, which the
        // token route needs to compare when the code is redeemed.
        const QString code
            = m_context.tokens.createCode(chosen.id, request.clientId, request.redirectUri, request.challenge);
        return redirect(res, withQuery(request.redirectUri, {{"code", code}, {"state", request.state}}));
    }

    // The form carries the request through the browser, because the server remembers nothing
    // between showing the page and receiving the decision. The values come from the request and
    // are escaped for use inside the quoted attributes.
    QString hidden;
    const QList<QPair<QString, QString>> fields {{"response_type", request.responseType},
        {"client_id", request.clientId}, {"redirect_uri", request.redirectUri}, {"scope", request.scope},
        {"state", request.state}, {"code_challenge", request.challenge},
        {"code_challenge_method", request.challengeMethod}};
    for (const auto &[name, value] : fields)
        hidden += QStringLiteral("<input type=\"hidden\" name=\"%1\" value=\"%2\">")
                      .arg(name, HttpReply::escapeHtml(value));
    // The email is the option's value because the decision looks the account up by it. Without a
    // matching hint nothing is marked, and browsers preselect the first entry.
    QString options;
    for (const auto &account : accounts)
        options += QStringLiteral("<option value=\"%1\"%2>%3</option>")
                       .arg(HttpReply::escapeHtml(account.email),
                           account.email == request.loginHint ? QStringLiteral(" selected") : QString(),
                           HttpReply::escapeHtml(account.firstName + QLatin1Char(' ') + account.lastName
                               + QStringLiteral(" (") + account.email + QLatin1Char(')')));
    HttpReply::html(res, 200,
        page(QStringLiteral("Authorize Vantle Sync"),
            QStringLiteral("<h1>Authorize Vantle Sync</h1>"
                           "<p>Vantle Sync asks for access to your sites and account details.</p>"
                           "<form method=\"post\" action=\"/oauth/authorize\">%1"
                           "<label for=\"account\">Sign in as</label>"
                           "<select id=\"account\" name=\"account\">%2</select>"
                           "<button class=\"approve\" name=\"decision\" value=\"approve\">Approve</button>"
                           "<button class=\"deny\" name=\"decision\" value=\"deny\">Deny</button>"
                           "</form>")
                .arg(hidden, options)));
    res.set_header("Cache-Control", "no-store");
    // Keeps other sites from showing this page in a frame and luring the user into pressing
    // Approve.
    res.set_header("X-Frame-Options", "DENY");
}

// Handles the button pressed on the consent page and ends in a redirect with a code or an error,
// or in an error page when the client, redirect URI or account cannot be confirmed.
void OAuthHandler::decide(const httplib::Request &req, httplib::Response &res)
{
    // The form's fields are checked again: nothing that came back from the browser is trusted.
    const AuthorizeRequest request = AuthorizeRequest::from(req);
    const auto client = m_context.accounts.client(request.clientId);
    if (!client)
        return errorPage(res, QStringLiteral("The application that sent you here is not known to Vantle."));
    if (!client->redirectUris.contains(request.redirectUri))
        return errorPage(res, QStringLiteral("The redirect address is not registered for this application."));
    // Any value but "approve" counts as a denial, including a missing one, so consent has to be
    // explicit.
    if (HttpReply::param(req, "decision") != QLatin1String("approve"))
        return redirect(res, withQuery(request.redirectUri, {{"error", "access_denied"}, {"state", request.state}}));
    if (request.responseType != QLatin1String("code") || request.challenge.isEmpty()
        || request.challengeMethod != QLatin1String("S256"))
        return redirect(res, withQuery(request.redirectUri, {{"error", "invalid_request"}, {"state", request.state}}));
    // The account is looked up afresh, so an email that matches none, or an empty field, gives the
    // error page and no code.
    const auto account = m_context.accounts.byEmail(HttpReply::param(req, "account"));
    if (!account)
        return errorPage(res, QStringLiteral("Choose an account to sign in with."));
    const QString code
        = m_context.tokens.createCode(account->id, request.clientId, request.redirectUri, request.challenge);
    redirect(res, withQuery(request.redirectUri, {{"code", code}, {"state", request.state}}));
}

// Authenticates the client before looking at the grant, so an unknown client learns nothing about
// a code or refresh token. Each grant then checks its required fields, and both leave their result
// in one outcome that is answered in the same way.
void OAuthHandler::token(const httplib::Request &req, httplib::Response &res)
{
    QString clientId, secret;
    if (!readClientCredentials(req, clientId, secret) || !m_context.accounts.authenticateClient(clientId, secret))
        return tokenError(res, 401, QStringLiteral("invalid_client"), QStringLiteral("Client authentication failed."));

    const QString grantType = HttpReply::param(req, "grant_type");
    // Read for each request, so a changed lifetime applies from the next grant on.
    const int ttl = m_context.settings.tokenTtlSeconds.load();
    GrantOutcome outcome;
    if (grantType == QLatin1String("authorization_code")) {
        const QString code = HttpReply::param(req, "code");
        const QString redirectUri = HttpReply::param(req, "redirect_uri");
        const QString verifier = HttpReply::param(req, "code_verifier");
        if (code.isEmpty() || redirectUri.isEmpty() || verifier.isEmpty())
            return tokenError(res, 400, QStringLiteral("invalid_request"),
                QStringLiteral("code, redirect_uri and code_verifier are required."));
        // The client id comes from the authenticated credentials, so a code is checked against the
        // client that is really asking.
        outcome = m_context.tokens.redeemCode(code, clientId, redirectUri, verifier, ttl);
    } else if (grantType == QLatin1String("refresh_token")) {
        const QString refreshToken = HttpReply::param(req, "refresh_token");
        if (refreshToken.isEmpty())
            return tokenError(
                res, 400, QStringLiteral("invalid_request"), QStringLiteral("refresh_token is required."));
        outcome = m_context.tokens.refresh(refreshToken, clientId, ttl);
    } else if (grantType.isEmpty()) {
        return tokenError(res, 400, QStringLiteral("invalid_request"), QStringLiteral("grant_type is required."));
    } else {
        return tokenError(
            res, 400, QStringLiteral("unsupported_grant_type"), QStringLiteral("The grant type is not supported."));
    }
    // The store supplies both the error code and its description. Only the description is logged;
    // the submitted code, verifier and refresh token stay out of the log.
    if (!outcome.tokens) {
        AppLogger::log(QStringLiteral("OAuthHandler.token refused"), {{QStringLiteral("reason"), outcome.description}});
        return tokenError(res, 400, outcome.error, outcome.description);
    }
    HttpReply::json(res, 200,
        QJsonObject {{"access_token", outcome.tokens->accessToken}, {"token_type", "Bearer"},
            {"expires_in", outcome.tokens->expiresIn}, {"refresh_token", outcome.tokens->refreshToken},
            {"scope", "*"}});
    res.set_header("Cache-Control", "no-store");
    res.set_header("Pragma", "no-cache");
}

} // namespace devserver
