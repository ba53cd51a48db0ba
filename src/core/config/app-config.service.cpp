/*
 * Builds the application's configuration from the loaded environment values, filling gaps with
 * defaults fixed at compile time. fromEnv() does the work on whichever DotEnv it is given, and
 * init() runs it on the process-wide one, which must have been loaded before. Whether an empty
 * value counts as set differs by key: plain text keys accept it, while the update keys treat it as
 * absent.
 */
#include "core/config/app-config.service.h"

#include "core/config/dot-env.h"

namespace {
QString textOr(const DotEnv &env, const char *key, const QString &fallback)
{
    // A key that is present with an empty value gives the empty text, not the default.
    return env.value(QString::fromLatin1(key)).value_or(fallback);
}

std::optional<QString> nonEmpty(const std::optional<QString> &value)
{
    if (!value || value->isEmpty())
        return std::nullopt;
    return value;
}
} // namespace

AppConfig AppConfig::fromEnv(const DotEnv &env)
{
    const QString mainSite = QStringLiteral(VANTLE_DEFAULT_MAIN_SITE_DOMAIN);
    AppConfig config;
    config.mainSiteDomain = textOr(env, "MAIN_SITE_DOMAIN", mainSite);
    config.apiBaseUrl = textOr(env, "API_BASE_URL", QStringLiteral(VANTLE_DEFAULT_API_ORIGIN "/v1"));
    // The default endpoints are built on the compiled-in domain, not on config.mainSiteDomain, so
    // an environment that sets MAIN_SITE_DOMAIN leaves them where they were unless it names them
    // too.
    config.oauthAuthorizationEndpoint
        = textOr(env, "OAUTH_AUTHORIZATION_ENDPOINT", mainSite + QStringLiteral("/oauth/authorize"));
    config.oauthTokenEndpoint = textOr(env, "OAUTH_TOKEN_ENDPOINT", mainSite + QStringLiteral("/oauth/token"));
    config.oauthClientId = textOr(env, "OAUTH_CLIENT_ID", QStringLiteral(VANTLE_DEFAULT_OAUTH_CLIENT_ID));
    config.oauthClientSecret = textOr(env, "OAUTH_CLIENT_SECRET", QString());
    config.supportUrl = textOr(env, "SUPPORT_URL", QStringLiteral(VANTLE_DEFAULT_SUPPORT_URL));
    config.vantleWebsiteUrl = textOr(env, "VANTLE_WEBSITE_URL", mainSite + QStringLiteral("/sites"));
    // An empty POSTHOG_API_KEY disables nothing by itself: the older POSTHOG_TOKEN name may still carry the key.
    config.posthogApiKey = nonEmpty(env.value(QStringLiteral("POSTHOG_API_KEY")));
    if (!config.posthogApiKey)
        config.posthogApiKey = env.value(QStringLiteral("POSTHOG_TOKEN"));
    // Reached when there is no POSTHOG_TOKEN either: an API key that is present but empty then
    // stays a present, empty text, distinct from a missing one.
    if (!config.posthogApiKey)
        config.posthogApiKey = env.value(QStringLiteral("POSTHOG_API_KEY"));
    config.posthogHost = textOr(env, "POSTHOG_HOST", QStringLiteral(VANTLE_DEFAULT_POSTHOG_HOST));
    if (const auto feed = env.value(QStringLiteral("UPDATE_FEED_URL")))
        config.updateFeedUrl = nonEmpty(feed->trimmed());
    // The key release builds carry; a deployment (or the reference server) may name another, but
    // an empty value never takes the built-in one away.
    config.updatePublicKey = nonEmpty(QStringLiteral(VANTLE_DEFAULT_UPDATE_PUBLIC_KEY).trimmed());
    if (const auto key = nonEmpty(env.value(QStringLiteral("UPDATE_PUBLIC_KEY")).value_or(QString()).trimmed()))
        config.updatePublicKey = key;
    bool ok = false;
    const int interval
        = env.value(QStringLiteral("APP_UPDATE_CHECK_INTERVAL_SECONDS")).value_or(QString()).trimmed().toInt(&ok);
    // Missing or malformed text such as "10s" gives 3600, while "0" and negative numbers parse and
    // are kept as they are.
    config.updateCheckIntervalSeconds = ok ? interval : 3600;
    const int syncInterval
        = env.value(QStringLiteral("SYNC_CHECK_INTERVAL_SECONDS")).value_or(QString()).trimmed().toInt(&ok);
    config.syncCheckIntervalSeconds = ok ? syncInterval : 5;
    const QString watchFolders
        = env.value(QStringLiteral("SYNC_WATCH_FOLDERS")).value_or(QString()).trimmed().toLower();
    // Anything but "0" or "false" in any letter case, including a missing or empty value, leaves
    // watching on.
    config.syncWatchFolders = watchFolders != QLatin1String("0") && watchFolders != QLatin1String("false");
    return config;
}

QCoro::Task<std::unique_ptr<AppConfig>> AppConfig::init()
{
    co_return std::make_unique<AppConfig>(fromEnv(DotEnv::instance()));
}
