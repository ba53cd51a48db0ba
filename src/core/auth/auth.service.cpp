/*
 * Keeps one account's state in step across memory, the system keychain, the preferences and the
 * OAuth client. A token enters through login() or, at start-up, through loadToken(); both pass it
 * to setSignedIn() before fetching the profile, because the fetch sends the token held in memory.
 * logout() empties those stores and builds a fresh client. The work runs as coroutines, so another
 * call can change the state during an await; the token comparison in fetchUserProfile() and the
 * client copy in login() are there for that.
 */
#include "core/auth/auth.service.h"

#include "core/auth/oauth.client.h"
#include "core/config/app-config.service.h"
#include "core/database/database.service.h"
#include "core/errors/app-exception.h"
#include "core/feedback/toast.service.h"
#include "core/files/file-hash-cache.h"
#include "core/http/http.client.h"
#include "core/logging/app-logger.h"
#include "core/platform/browser-hand-over.h"
#include "core/registry/service-registry.h"
#include "core/shared-preferences/shared-preferences.service.h"
#include "core/telemetry/analytics.service.h"

#include <QJsonDocument>
#include <QNetworkRequest>
#include <QUrl>
#include <qcoro/qcorosignal.h>

namespace {

QString schemeOf(const QString &uri)
{
    const QString scheme = QUrl(uri).scheme();
    return scheme.isEmpty() ? QStringLiteral("http") : scheme;
}

} // namespace

AuthService::AuthService(const AppConfig *config, ToastService *toast, SharedPreferencesService *preferences,
    DatabaseService *database, std::unique_ptr<BrowserHandOver> browser, KeychainStore keychain, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_toast(toast)
    , m_preferences(preferences)
    , m_database(database)
    , m_browser(std::move(browser))
    , m_keychain(std::move(keychain))
{
}

AuthService::~AuthService() = default;

void AuthService::onInit()
{
    _initOAuthClient();
    // Must be set before loadAtStart(): a QCoro task runs at once up to its first suspension, so
    // it could clear the flag before returning here. Setting it afterwards could leave
    // whenLoaded() waiting for a signal that has already gone out.
    m_loading = true;
    // The returned task is dropped on purpose: the coroutine carries on without it and reports its
    // end through loaded().
    loadAtStart();
}

QCoro::Task<void> AuthService::loadAtStart()
{
    // Both loads start at once; neither waits for the other.
    QCoro::Task<void> token = loadToken();
    QCoro::Task<void> avatar = _loadUserData();
    co_await token;
    co_await avatar;
    // Cleared before the signal, so that a slot calling whenLoaded() returns at once instead of
    // waiting for a second emission.
    m_loading = false;
    Q_EMIT loaded();
}

QCoro::Task<void> AuthService::whenLoaded()
{
    // Without this check a call made after start-up would never finish, since loaded() is emitted
    // only at the end of the start-up loads.
    if (m_loading)
        co_await qCoro(this, &AuthService::loaded);
}

QString AuthService::clientId() const
{
    return m_config->oauthClientId;
}
QString AuthService::clientSecret() const
{
    return m_config->oauthClientSecret;
}
QString AuthService::authorizationEndpoint() const
{
    return m_config->oauthAuthorizationEndpoint;
}
QString AuthService::tokenEndpoint() const
{
    return m_config->oauthTokenEndpoint;
}
QString AuthService::apiBaseUrl() const
{
    return m_config->apiBaseUrl;
}

AnalyticsService *AuthService::analytics() const
{
    // Analytics is registered after us, so it is looked up when needed.
    auto &registry = ServiceRegistry::instance();
    return registry.isRegistered<AnalyticsService>() ? registry.find<AnalyticsService>() : nullptr;
}

void AuthService::_initOAuthClient()
{
    OAuthClientSettings settings;
    settings.redirectUri = QString::fromLatin1(kRedirectUri);
    settings.callbackScheme = schemeOf(settings.redirectUri);
    settings.authorizationEndpoint = authorizationEndpoint();
    settings.tokenEndpoint = tokenEndpoint();
    settings.clientId = clientId();
    settings.clientSecret = clientSecret();
    settings.scopes = {QStringLiteral("*")};
    AppLogger::log(QStringLiteral("AuthService._initOAuthClient"),
        {{"redirectUri", settings.redirectUri}, {"callbackScheme", settings.callbackScheme},
            {"requiresFullScheme", false}});
    // The client borrows the keychain store and the browser object, which belong to this service.
    // Replacing the pointer does not disturb a sign-in that holds its own copy.
    m_oauthClient = std::make_shared<OAuthClient>(std::move(settings), &m_keychain, m_browser.get());
}

// The single place where the token and the signed-in flag change, so the flag is true exactly when
// the token is not empty. Going from no token to "abc" emits both signals; going from "abc" to
// "def" emits only accessTokenChanged.
void AuthService::setSignedIn(const QString &token)
{
    if (m_accessToken != token) {
        // The token goes first, so slots of isLoggedInChanged already read the new one.
        m_accessToken = token;
        Q_EMIT accessTokenChanged();
    }
    const bool signedIn = !token.isEmpty();
    if (m_isLoggedIn != signedIn) {
        m_isLoggedIn = signedIn;
        Q_EMIT isLoggedInChanged(signedIn);
    }
}

void AuthService::setAvatarUrl(const QString &url)
{
    if (m_avatarUrl == url)
        return;
    m_avatarUrl = url;
    Q_EMIT avatarUrlChanged(url);
}

void AuthService::setUserProfile(const std::optional<UserProfileModel> &profile)
{
    if (m_userProfile == profile)
        return;
    m_userProfile = profile;
    Q_EMIT userProfileChanged();
}

// Gets a token from the client (stored, refreshed or from the browser), saves it, then loads the
// profile. Errors from the first two steps reach the caller; a profile that cannot be fetched does
// not undo the sign-in.
QCoro::Task<void> AuthService::login()
{
    _initOAuthClient();
    // This copy keeps the client alive across the await, even if a logout() or a second login()
    // replaces m_oauthClient meanwhile.
    const std::shared_ptr<OAuthClient> client = m_oauthClient;
    const std::optional<OAuthToken> token = co_await client->getToken();
    // No token at all means the server answered 200 with an empty body; the next check catches an
    // answer that lacks access_token.
    if (!token)
        throw AppException::raised(QStringLiteral("Failed to get access token: empty response from server"));
    if (token->accessToken.isEmpty())
        throw AppException::raised(QStringLiteral("Failed to get access token: access_token missing in response"));
    co_await saveToken(token->accessToken);
    const std::optional<UserProfileModel> profile = co_await fetchUserProfile();
    if (AnalyticsService *events = analytics()) {
        // The id is empty when no profile is held, so the event is still sent after a failed
        // fetch.
        events->identifyUser(m_userProfile ? QString::number(m_userProfile->id) : QString(), profile);
        co_await events->trackEvent(QStringLiteral("user_login"));
    }
}

QCoro::Task<void> AuthService::saveToken(QString token)
{
    // The keychain comes first: if the write throws, the state in memory is untouched and nobody
    // appears signed in with a token that was not saved.
    co_await m_keychain.write(QString::fromLatin1(kTokenItem), token);
    setSignedIn(token);
}

QCoro::Task<void> AuthService::loadToken()
{
    try {
        std::optional<QString> token = co_await m_keychain.read(QString::fromLatin1(kTokenItem));
        if (!token || token->isEmpty()) {
            // Earlier versions kept the token in the preferences: it moves into the keychain.
            const std::optional<QString> stored
                = co_await m_preferences->getString(SharedPreferencesConstants::oauth2Token);
            if (stored && !stored->isEmpty()) {
                // Written to the keychain before it is removed from the preferences, so a failed
                // write leaves the old copy for the next start to move.
                co_await m_keychain.write(QString::fromLatin1(kTokenItem), *stored);
                co_await m_preferences->remove(SharedPreferencesConstants::oauth2Token);
                token = stored;
            }
        }
        if (token && !token->isEmpty()) {
            // Must come before the fetch, which reads the token from memory. A failed fetch
            // returns nothing and leaves the user signed in, so working offline does not sign
            // anyone out.
            setSignedIn(*token);
            co_await fetchUserProfile();
            co_return;
        }
    } catch (const std::exception &error) {
        AppLogger::log(QStringLiteral("AuthService.loadToken failed"), {{"error", errorText(error)}});
    }
    // Reached when no token was found or a step above threw. Only the state in memory is reset; an
    // item the keychain could not deliver stays there for the next start.
    setSignedIn(QString());
}

// Nothing in here suspends, so the stored avatar address is in place as soon as the call returns,
// before the profile answer can replace it.
QCoro::Task<void> AuthService::_loadUserData()
{
    try {
        const std::optional<QString> avatar = m_preferences->stringValue(QString::fromLatin1(kAvatarUrlKey));
        if (avatar && !avatar->isEmpty())
            setAvatarUrl(*avatar);
    } catch (const std::exception &) {
        setAvatarUrl(QString());
    }
    co_return;
}

QCoro::Task<std::optional<UserProfileModel>> AuthService::fetchUserProfile()
{
    // The token this request is sent with, kept to compare with the current one when the answer
    // arrives.
    const QString token = m_accessToken;
    if (token.isEmpty())
        co_return std::nullopt;
    try {
        QNetworkRequest request
            = HttpClient::bearerRequest(QUrl(apiBaseUrl() + QStringLiteral("/users/profile")), token);
        request.setRawHeader("Content-Type", "application/json; charset=utf-8");
        auto sending = HttpClient::send(QByteArrayLiteral("GET"), request);
        const HttpAnswer answer = co_await std::move(sending);
        // Any other status, 401 included, only means no profile: the token and the profile already
        // held stay as they are.
        if (answer.status != 200)
            co_return std::nullopt;
        const QJsonDocument document = QJsonDocument::fromJson(answer.body);
        if (!document.isObject())
            co_return std::nullopt;
        const QJsonValue data = document.object().value(QStringLiteral("data"));
        if (!data.isObject())
            co_return std::nullopt;
        const UserProfileModel profile = UserProfileModel::fromJson(data.toObject());
        // Signed out (or in as someone else) while the answer was on its way: it is stale.
        if (m_accessToken != token)
            co_return std::nullopt;
        const QString key = QString::fromLatin1(kAvatarUrlKey);
        try {
            if (profile.image && !profile.image->isEmpty()) {
                m_preferences->save(key, *profile.image);
                setAvatarUrl(*profile.image);
            } else {
                // A profile without an image also clears the saved address, or the old avatar
                // would come back at the next start.
                m_preferences->removeKey(key);
                setAvatarUrl(QString());
            }
        } catch (const std::exception &) {
            // The avatar is decoration; the profile stands without it.
        }
        setUserProfile(profile);
        co_return profile;
    } catch (const std::exception &error) {
        AppLogger::log(QStringLiteral("AuthService.fetchUserProfile failed"), {{"error", errorText(error)}});
        co_return std::nullopt;
    }
}

QCoro::Task<void> AuthService::refreshUserProfile(bool showToast)
{
    try {
        if (!m_isLoggedIn) {
            if (showToast)
                m_toast->showErrorToast();
            co_return;
        }
        const std::optional<UserProfileModel> profile = co_await fetchUserProfile();
        if (!showToast)
            co_return;
        if (profile)
            m_toast->showSuccessToast(QStringLiteral("Profile updated"));
        else
            m_toast->showErrorToast();
    } catch (const std::exception &) {
        if (showToast)
            m_toast->showErrorToast();
    }
}

// Clears memory first, then the stores on disk. A keychain failure is held back until the end, so
// that the database and the hash cache are erased all the same.
QCoro::Task<void> AuthService::logout()
{
    if (AnalyticsService *events = analytics()) {
        // Sent while the analytics still know the user; resetUser() follows only after it.
        co_await events->trackEvent(QStringLiteral("user_logout"));
        events->resetUser();
    }
    // Emptying the token before the awaits below also makes a profile answer still on its way
    // count as stale, so it cannot restore the avatar or the profile.
    setSignedIn(QString());
    setAvatarUrl(QString());
    setUserProfile(std::nullopt);
    co_await m_preferences->clear();
    std::optional<AppException> keychainFailure;
    try {
        // The token items by name too: they must go even if the item index was lost.
        co_await m_keychain.removeAll();
        co_await m_keychain.remove(QString::fromLatin1(kTokenItem));
        // The OAuth client keeps its own token item, with the refresh token, under the endpoint's
        // address.
        co_await m_keychain.remove(tokenEndpoint());
    } catch (const std::exception &error) {
        keychainFailure = AppException::wrapping(QStringLiteral("Sign-out could not clear the keychain: "), error);
    }
    if (m_database)
        co_await m_database->deleteDatabase();
    FileHashCache::forgetAll();
    _initOAuthClient();
    // A token left in the keychain would sign the user in again at the next start: say so.
    if (keychainFailure)
        throw *keychainFailure;
}
