#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class DotEnv;

// The configuration read once from the environment file; fields are set exactly once.
class AppConfig {
public:
    QString mainSiteDomain;
    QString apiBaseUrl;
    QString oauthAuthorizationEndpoint;
    QString oauthTokenEndpoint;
    QString oauthClientId;
    // No built-in value: the deployment supplies it. Never log it.
    QString oauthClientSecret;
    QString supportUrl;
    QString vantleWebsiteUrl;
    std::optional<QString> posthogApiKey;
    QString posthogHost;
    std::optional<QString> updateFeedUrl;
    // The update publisher's Ed25519 public key, base64: UPDATE_PUBLIC_KEY, else the key built
    // in (VANTLE_UPDATE_PUBLIC_KEY at configure time); absent: updates are off.
    std::optional<QString> updatePublicKey;
    int updateCheckIntervalSeconds = 3600;
    // Period of the sites manager's local check; 0 or less: no local check at all.
    int syncCheckIntervalSeconds = 5;
    // Whether the local check lists only the websites whose folders changed (SYNC_WATCH_FOLDERS,
    // on unless "0" or "false"); off, every check lists every website.
    bool syncWatchFolders = true;

    // Reads every key from the process-wide environment values.
    static QCoro::Task<std::unique_ptr<AppConfig>> init();
    static AppConfig fromEnv(const DotEnv &env);
};
