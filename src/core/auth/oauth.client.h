#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

class BrowserHandOver;
class KeychainStore;

// A token answer of the authorization server, as the client keeps it.
struct OAuthToken {
    QString accessToken;
    QString tokenType;
    QString refreshToken;
    QString scope;
    std::optional<QDateTime> expiresAt; // absent: the server gave no lifetime

    bool isExpired(const QDateTime &now) const;
    QJsonObject toJson() const;
    static OAuthToken fromJson(const QJsonObject &json);
};

struct OAuthClientSettings {
    QString redirectUri;
    QString callbackScheme;
    QString authorizationEndpoint;
    QString tokenEndpoint;
    QString clientId;
    QString clientSecret; // travels only in the token request's Authorization header
    QStringList scopes;
};

// OAuth 2.0 authorization-code client with PKCE (S256) and a checked "state", for a
// desktop app that signs in through the system browser. It keeps the whole token answer
// in the keychain under the token endpoint's address and answers from it while valid.
class OAuthClient {
public:
    OAuthClient(OAuthClientSettings settings, KeychainStore *keychain, BrowserHandOver *browser);

    const OAuthClientSettings &settings() const { return m_settings; }

    // The stored token while it is valid; a refreshed one when it has expired; otherwise a
    // new one through the browser. Absent when the server answered with an empty body.
    QCoro::Task<std::optional<OAuthToken>> getToken();
    QCoro::Task<void> deleteStoredToken();

    // The address the browser is sent to (exposed for diagnostics and tests).
    QUrl authorizationUrl(const QString &state, const QString &codeChallenge) const;

    static QString codeChallengeFor(const QString &verifier);
    static QString randomUrlSafeText(int bytes);

    // A stored token counts as expired this long before its end, so a request sent with it
    // does not meet a token that expires on the way.
    static constexpr std::chrono::seconds kExpiryMargin {10};

private:
    QCoro::Task<std::optional<OAuthToken>> storedToken();
    QCoro::Task<std::optional<OAuthToken>> signInWithBrowser();
    QCoro::Task<std::optional<OAuthToken>> refresh(OAuthToken expired);
    using Form = QList<std::pair<QString, QString>>;
    QCoro::Task<std::optional<OAuthToken>> requestToken(Form form);
    QCoro::Task<void> store(OAuthToken token);

    OAuthClientSettings m_settings;
    KeychainStore *m_keychain;
    BrowserHandOver *m_browser;
};
