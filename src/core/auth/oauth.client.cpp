/*
 * Obtains OAuth 2.0 tokens with the authorization code flow and PKCE, and keeps them in the
 * keychain under the token endpoint's address. getToken() picks the cheapest way that works: the
 * stored token, then a refresh, then the browser. Refresh and browser sign-in both go through
 * requestToken(), which posts the form, has the answer checked and stores a usable token. Provider
 * errors travel as exceptions carrying the HTTP status, which refresh() uses to decide between
 * signing in anew and giving up.
 */
#include "core/auth/oauth.client.h"

#include "core/auth/keychain.store.h"
#include "core/errors/app-exception.h"
#include "core/http/http.client.h"
#include "core/logging/app-logger.h"
#include "core/platform/browser-hand-over.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTimeZone>
#include <QUrl>
#include <QUrlQuery>

namespace {

// The URL alphabet without padding, as PKCE asks for: 32 bytes become 43 characters.
QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Encodes the characters that would break up a form or query, so "a+b&c" becomes "a%2Bb%26c" and a
// space becomes %20.
QString formValue(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString memberText(const QJsonObject &json, const char *key, const QString &fallback)
{
    const QJsonValue value = json.value(QLatin1String(key));
    return value.isString() ? value.toString() : fallback;
}

// The token answer turned into a token, or the error the provider reported.
std::optional<OAuthToken> readTokenAnswer(int status, const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonObject json = document.object();
    // A blank body with status 200 is let through here and becomes "no token" below; a body that
    // is not a JSON object is an error even with status 200.
    if (status != 200 || (!body.trimmed().isEmpty() && !document.isObject())) {
        throw AppException::raised(
            QStringLiteral("Provider error %1: %2: %3")
                .arg(QString::number(status), memberText(json, "error", QStringLiteral("invalid_response")),
                    memberText(json, "error_description", QStringLiteral("no valid token answer"))))
            .withHttpStatus(status);
    }
    if (body.trimmed().isEmpty())
        return std::nullopt;
    // A missing token_type is accepted and later recorded as Bearer; one that is present must say
    // bearer, in any letter case.
    const QJsonValue type = json.value(QStringLiteral("token_type"));
    if (!type.isUndefined() && type.toString().compare(QStringLiteral("bearer"), Qt::CaseInsensitive) != 0)
        throw AppException::raised(QStringLiteral("Only Bearer tokens are currently supported"));
    OAuthToken token;
    // A missing access_token leaves the text empty instead of throwing, so callers have to test
    // for it.
    token.accessToken = memberText(json, "access_token", {});
    token.tokenType = memberText(json, "token_type", QStringLiteral("Bearer"));
    token.refreshToken = memberText(json, "refresh_token", {});
    token.scope = memberText(json, "scope", {});
    const QJsonValue expiresIn = json.value(QStringLiteral("expires_in"));
    if (expiresIn.isDouble() || expiresIn.isString()) {
        // Servers send the lifetime as a number or as text, so 3600 and "3600" both work. Text
        // that is not a number gives 0, and the token then counts as expired at once.
        const qint64 seconds = expiresIn.isDouble() ? expiresIn.toInteger() : expiresIn.toString().toLongLong();
        // Stored as a point in time, because a lifetime in seconds would mean nothing when read
        // back at a later start.
        token.expiresAt = QDateTime::currentDateTimeUtc().addSecs(seconds);
    }
    return token;
}

} // namespace

// Counts a token as expired slightly early, so that it does not run out on the way to the server.
// With a margin of 10 seconds, a token ending at 12:00:10 would be expired from 12:00:00. A token
// without an end time never expires here.
bool OAuthToken::isExpired(const QDateTime &now) const
{
    return expiresAt && now.addSecs(OAuthClient::kExpiryMargin.count()) >= *expiresAt;
}

QJsonObject OAuthToken::toJson() const
{
    QJsonObject json {
        {"access_token", accessToken}, {"token_type", tokenType}, {"refresh_token", refreshToken}, {"scope", scope}};
    // Milliseconds since the epoch, left out when the end is unknown; fromJson() must read the
    // same unit, and takes a missing member as no expiry.
    if (expiresAt)
        json.insert(QStringLiteral("expires_at"), expiresAt->toMSecsSinceEpoch());
    return json;
}

OAuthToken OAuthToken::fromJson(const QJsonObject &json)
{
    OAuthToken token;
    token.accessToken = json.value(QStringLiteral("access_token")).toString();
    token.tokenType = json.value(QStringLiteral("token_type")).toString();
    token.refreshToken = json.value(QStringLiteral("refresh_token")).toString();
    token.scope = json.value(QStringLiteral("scope")).toString();
    const QJsonValue expiresAt = json.value(QStringLiteral("expires_at"));
    if (expiresAt.isDouble())
        token.expiresAt = QDateTime::fromMSecsSinceEpoch(expiresAt.toInteger(), Qt::UTC);
    return token;
}

OAuthClient::OAuthClient(OAuthClientSettings settings, KeychainStore *keychain, BrowserHandOver *browser)
    : m_settings(std::move(settings))
    , m_keychain(keychain)
    , m_browser(browser)
{
}

// The byte count must be a multiple of four, since the generator fills whole 32-bit words. 32
// bytes are 8 words and 43 characters; 64 bytes are 16 words and 86 characters, within the 43 to
// 128 that PKCE allows for a verifier.
QString OAuthClient::randomUrlSafeText(int bytes)
{
    QByteArray random(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(random.data()), bytes / 4);
    return QString::fromLatin1(base64Url(random));
}

// The S256 method of PKCE: the hash is taken over the verifier's text, not over the random bytes
// behind it.
QString OAuthClient::codeChallengeFor(const QString &verifier)
{
    return QString::fromLatin1(base64Url(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)));
}

QUrl OAuthClient::authorizationUrl(const QString &state, const QString &codeChallenge) const
{
    const QStringList parameters {
        QStringLiteral("response_type=code"),
        QStringLiteral("client_id=") + formValue(m_settings.clientId),
        QStringLiteral("redirect_uri=") + formValue(m_settings.redirectUri),
        QStringLiteral("scope=") + formValue(m_settings.scopes.join(QLatin1Char(' '))),
        QStringLiteral("state=") + formValue(state),
        QStringLiteral("code_challenge=") + formValue(codeChallenge),
        QStringLiteral("code_challenge_method=S256"),
    };
    // The configured endpoint may already carry a query, which is then extended instead of
    // started.
    const QString separator
        = m_settings.authorizationEndpoint.contains(QLatin1Char('?')) ? QStringLiteral("&") : QStringLiteral("?");
    // The values are percent-encoded already, so the text is parsed as encoded and not escaped a
    // second time.
    return QUrl::fromEncoded(
        (m_settings.authorizationEndpoint + separator + parameters.join(QLatin1Char('&'))).toUtf8());
}

// An expired token without a refresh token leads to the browser, as does a missing or empty one.
// Keychain and provider failures are thrown to the caller.
QCoro::Task<std::optional<OAuthToken>> OAuthClient::getToken()
{
    std::optional<OAuthToken> token = co_await storedToken();
    if (token && !token->accessToken.isEmpty()) {
        if (!token->isExpired(QDateTime::currentDateTimeUtc()))
            co_return token;
        if (!token->refreshToken.isEmpty())
            co_return co_await refresh(*token);
    }
    co_return co_await signInWithBrowser();
}

QCoro::Task<void> OAuthClient::deleteStoredToken()
{
    co_await m_keychain->remove(m_settings.tokenEndpoint);
}

QCoro::Task<std::optional<OAuthToken>> OAuthClient::storedToken()
{
    const std::optional<QString> stored = co_await m_keychain->read(m_settings.tokenEndpoint);
    if (!stored)
        co_return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(stored->toUtf8());
    // Stored text that is not a JSON object counts as no token, so a damaged item leads to a new
    // sign-in and not to an error.
    if (!document.isObject())
        co_return std::nullopt;
    co_return OAuthToken::fromJson(document.object());
}

QCoro::Task<void> OAuthClient::store(OAuthToken token)
{
    co_await m_keychain->write(
        m_settings.tokenEndpoint, QString::fromUtf8(QJsonDocument(token.toJson()).toJson(QJsonDocument::Compact)));
}

QCoro::Task<std::optional<OAuthToken>> OAuthClient::signInWithBrowser()
{
    const QString state = randomUrlSafeText(32);
    // Only the hash of the verifier goes into the browser's address. The verifier itself is sent
    // with the code, which shows the server that both requests come from the same client.
    const QString verifier = randomUrlSafeText(64);
    auto handOver = m_browser->authenticate(
        authorizationUrl(state, codeChallengeFor(verifier)), m_settings.callbackScheme, state);
    const QUrl callback = co_await std::move(handOver);
    const QUrlQuery answer(callback);
    // The state proves that this answer belongs to the sign-in we started.
    if (answer.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != state)
        throw AppException::raised(QStringLiteral("Sign-in failed: the answer does not belong to this sign-in"));
    // Looked at only after the state matched, so an error from some other sign-in is not reported
    // as this one's.
    if (answer.hasQueryItem(QStringLiteral("error"))) {
        QString reason = answer.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
        const QString description = answer.queryItemValue(QStringLiteral("error_description"), QUrl::FullyDecoded);
        if (!description.isEmpty())
            reason += QStringLiteral(": ") + description;
        throw AppException::raised(QStringLiteral("Sign-in failed: ") + reason);
    }
    const QString code = answer.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    if (code.isEmpty())
        throw AppException::raised(QStringLiteral("Sign-in failed: the answer carries no authorization code"));

    Form form;
    form.append({QString::fromLatin1("grant_type"), QString::fromLatin1("authorization_code")});
    form.append({QString::fromLatin1("code"), code});
    // Must be the same address as in the authorization request, or the server refuses the code.
    form.append({QString::fromLatin1("redirect_uri"), m_settings.redirectUri});
    form.append({QString::fromLatin1("code_verifier"), verifier});
    co_return co_await requestToken(form);
}

// Trades the refresh token for a new access token. When the server rejects it with a 4xx status,
// the stored token is dropped and the browser sign-in takes over.
QCoro::Task<std::optional<OAuthToken>> OAuthClient::refresh(OAuthToken expired)
{
    try {
        Form form;
        form.append({QString::fromLatin1("grant_type"), QString::fromLatin1("refresh_token")});
        form.append({QString::fromLatin1("refresh_token"), expired.refreshToken});
        std::optional<OAuthToken> token = co_await requestToken(form);
        // A refresh answer may leave the refresh token out: the old one stays good. An
        // answer without an access token is a failed sign-in and is not kept.
        if (token && !token->accessToken.isEmpty() && token->refreshToken.isEmpty()) {
            // requestToken() has already stored the answer without a refresh token; storing it
            // again with the old one keeps the next refresh possible.
            token->refreshToken = expired.refreshToken;
            co_await store(*token);
        }
        co_return token;
    } catch (const AppException &error) {
        // A refresh token the server no longer accepts (revoked, rotated elsewhere, too old)
        // means signing in anew; any other failure is the caller's to see.
        if (error.httpStatus() < 400 || error.httpStatus() >= 500)
            throw;
        // A 400 gets here and goes on to the browser; a 503 was rethrown above, with the stored
        // token still in place for a later try.
        AppLogger::log(QStringLiteral("OAuthClient.refresh rejected"), {{"error", error.text()}});
    }
    // Done after the handler because C++ does not allow co_await inside a catch block.
    co_await deleteStoredToken();
    co_return co_await signInWithBrowser();
}

QCoro::Task<std::optional<OAuthToken>> OAuthClient::requestToken(Form form)
{
    QNetworkRequest request {QUrl(m_settings.tokenEndpoint)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader("Accept", "application/json");
    // Both parts are encoded before they are joined, so a colon inside the client id cannot be
    // taken for the separator.
    const QByteArray credentials
        = QUrl::toPercentEncoding(m_settings.clientId) + ':' + QUrl::toPercentEncoding(m_settings.clientSecret);
    request.setRawHeader("Authorization", "Basic " + credentials.toBase64());
    // Only the values are encoded; the field names must be plain text that needs no escaping.
    QStringList fields;
    for (const auto &[name, value] : form)
        fields << name + QLatin1Char('=') + formValue(value);
    const QByteArray body = fields.join(QLatin1Char('&')).toUtf8();
    auto sending = HttpClient::send(QByteArrayLiteral("POST"), request, body);
    const HttpAnswer answer = co_await std::move(sending);
    // Throws on a provider error, so a failed request leaves the stored token as it was.
    std::optional<OAuthToken> token = readTokenAnswer(answer.status, answer.body);
    // An answer without an access token is not kept: the sign-in failed.
    if (token && !token->accessToken.isEmpty())
        co_await store(*token);
    co_return token;
}
