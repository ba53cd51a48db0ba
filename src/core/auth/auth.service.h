#pragma once

#include "core/auth/keychain.store.h"
#include "core/models/user-profile.model.h"
#include "core/registry/lifecycle.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class AnalyticsService;
class AppConfig;
class BrowserHandOver;
class DatabaseService;
class OAuthClient;
class SharedPreferencesService;
class ToastService;

// Sign-in with the service account (OAuth 2.0 in the system browser), the bearer token
// every API request carries, the user's profile, and sign-out.
class AuthService : public QObject, public Lifecycle {
    Q_OBJECT
    Q_PROPERTY(bool isLoggedIn READ isLoggedIn NOTIFY isLoggedInChanged)
    Q_PROPERTY(QString accessToken READ accessToken NOTIFY accessTokenChanged)
    Q_PROPERTY(QString avatarUrl READ avatarUrl NOTIFY avatarUrlChanged)
public:
    static constexpr char kRedirectUri[] = "vantleapp://callback";
    static constexpr char kTokenItem[] = "oauth2Token";
    static constexpr char kAvatarUrlKey[] = "userAvatarUrl";

    // database may be null where there is no local store to erase at sign-out.
    AuthService(const AppConfig *config, ToastService *toast, SharedPreferencesService *preferences,
        DatabaseService *database, std::unique_ptr<BrowserHandOver> browser, KeychainStore keychain = KeychainStore(),
        QObject *parent = nullptr);
    ~AuthService() override;

    // Creation hook: builds the OAuth client, then loads the stored token (and with it the
    // profile) and the avatar address in the background.
    void onInit() override;

    bool isLoggedIn() const { return m_isLoggedIn; }
    QString accessToken() const { return m_accessToken; }
    QString avatarUrl() const { return m_avatarUrl; }
    const std::optional<UserProfileModel> &userProfile() const { return m_userProfile; }
    // Reads userProfile() when called (for the analytics' user properties).
    std::function<std::optional<UserProfileModel>()> profileReader() const
    {
        return [this] { return m_userProfile; };
    }

    QString clientId() const;
    QString clientSecret() const;
    QString authorizationEndpoint() const;
    QString tokenEndpoint() const;
    QString apiBaseUrl() const;

    // Signs in; raises an error with the reason on failure.
    QCoro::Task<void> login();
    // Signs out and erases every local trace of the account.
    QCoro::Task<void> logout();
    // Never raises: absent when there is no token or the request fails.
    QCoro::Task<std::optional<UserProfileModel>> fetchUserProfile();
    QCoro::Task<void> refreshUserProfile(bool showToast = false);

    QCoro::Task<void> loadToken();
    QCoro::Task<void> saveToken(QString token);

    // Finished once the start-up loads of the creation hook are done (tests, command line).
    QCoro::Task<void> whenLoaded();

Q_SIGNALS:
    void isLoggedInChanged(bool isLoggedIn);
    void accessTokenChanged();
    void avatarUrlChanged(const QString &avatarUrl);
    void userProfileChanged();
    void loaded();

private:
    void _initOAuthClient();
    QCoro::Task<void> _loadUserData();
    void setSignedIn(const QString &token);
    void setAvatarUrl(const QString &url);
    void setUserProfile(const std::optional<UserProfileModel> &profile);
    QCoro::Task<void> loadAtStart();
    AnalyticsService *analytics() const;

    const AppConfig *m_config;
    ToastService *m_toast;
    SharedPreferencesService *m_preferences;
    DatabaseService *m_database;
    std::unique_ptr<BrowserHandOver> m_browser;
    KeychainStore m_keychain;
    // Shared so that a sign-in still running keeps the client it started with.
    std::shared_ptr<OAuthClient> m_oauthClient;

    bool m_isLoggedIn = false;
    QString m_accessToken;
    QString m_avatarUrl;
    std::optional<UserProfileModel> m_userProfile;
    bool m_loading = false;
};
