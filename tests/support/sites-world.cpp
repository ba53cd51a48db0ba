/*
 * Builds the service stack for workflow tests on top of a dev server process and offers helpers to
 * create sites and read back what was recorded. The constructor runs in dependency order: server
 * and configuration, then preferences and database, then sign-in, analytics and the sync services
 * that borrow pointers to the earlier ones. Asynchronous steps go through settle(), which marks
 * the test as failed on an error but lets the code carry on. The destructor takes the two
 * registered services out again.
 */
#include "sites-world.h"

#include "core/auth/auth.service.h"
#include "core/database/database.service.h"
#include "core/files/files.service.h"
#include "core/logging/user-activity-log.service.h"
#include "core/platform/system-browser-hand-over.h"
#include "core/registry/service-registry.h"
#include "core/shared-preferences/shared-preferences.service.h"
#include "core/sites/sites.service.h"
#include "core/sync/file-sync.service.h"
#include "core/telemetry/analytics.service.h"
#include "settle.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>

SitesWorld::SitesWorld(const QStringList &serverArgs)
    : m_server(std::make_unique<DevServer>(serverArgs))
{
    // Returning here leaves the service pointers null, so a test must check isReady() before it
    // uses the world.
    if (!m_server->isRunning()) {
        m_error = m_server->errorText();
        return;
    }
    m_token = m_server->accessToken();
    config.apiBaseUrl = m_server->apiBaseUrl();
    config.oauthTokenEndpoint = m_server->tokenUrl();
    config.oauthAuthorizationEndpoint = m_server->authorizeUrl();
    config.oauthClientId = m_server->clientId();
    config.oauthClientSecret = m_server->clientSecret();
    config.mainSiteDomain = m_server->baseUrl();
    config.posthogApiKey = QStringLiteral("phc_test_key");
    config.posthogHost = m_server->analyticsHost();

    preferences = std::make_unique<SharedPreferencesService>();
    settle(preferences->saveData(SharedPreferencesConstants::localFolderPath, m_root.path()));
    database = std::make_unique<DatabaseService>();
    settle(database->init());
    activityLog = std::make_unique<UserActivityLogService>(UserActivityLogService::Settings {
        .rotationHours = std::nullopt, .retentionDays = std::nullopt, .directory = m_logs.path(), .clock = {}});

    // This opener reports that no browser was opened; the world signs in by saving a token
    // directly instead.
    auto browser = std::make_unique<SystemBrowserHandOver>([](const QUrl &) { return false; });
    // Ownership moves into the registry, and auth stays behind as a plain pointer that is valid
    // only while the service is registered.
    auth = ServiceRegistry::instance().put(
        std::make_unique<AuthService>(&config, &toast, preferences.get(), database.get(), std::move(browser)));
    // The service's own loading finishes before the token is saved, so the two do not overlap.
    settle(auth->whenLoaded());
    settle(auth->saveToken(m_token));
    refreshProfile();
    analytics = ServiceRegistry::instance().put(std::make_unique<AnalyticsService>(&config, auth->profileReader()));
    settle(analytics->init());

    const QString token = m_token;
    // The lambda holds its own copy of the token, so a later change to m_token would not reach
    // SitesService.
    sites = std::make_unique<SitesService>(&config, [token] { return token; });
    settle(sites->init());
    files = std::make_unique<FilesService>(IgnoreFileService());
    fileSync = std::make_unique<FileSyncService>(database.get(), files.get(), sites.get(), preferences.get());
}

// Removal runs in the reverse order of registration, because analytics was built with a profile
// reader from auth. It happens in the destructor body, while the configuration, toast, preferences
// and database members that auth points to still exist.
SitesWorld::~SitesWorld()
{
    ServiceRegistry::instance().remove<AnalyticsService>();
    ServiceRegistry::instance().remove<AuthService>();
}

// The pointers are borrowed, so the result must not outlive this world. The cast is needed because
// toast is a direct member and therefore const in this const method, while the unique_ptr members
// hand out non-const pointers anyway.
SiteWorkflowServices SitesWorld::services() const
{
    return {.sites = sites.get(),
        .database = database.get(),
        .files = files.get(),
        .fileSync = fileSync.get(),
        .activityLog = activityLog.get(),
        .toast = const_cast<RecordingToast *>(&toast),
        .auth = auth,
        .preferences = preferences.get(),
        .analytics = analytics};
}

SiteModel SitesWorld::remoteSite(const QString &slug, const QMap<QString, QByteArray> &files)
{
    return SiteModel::fromApiJson(m_server->createSite(slug, files));
}

// For slug "blog" the files go to <root>/blog. The returned model is the one stored before the
// download, so anything the download changes in the database is not reflected in it.
SiteModel SitesWorld::downloadedSite(const QString &slug, const QMap<QString, QByteArray> &files)
{
    const QString folder = root() + QLatin1Char('/') + slug;
    QDir().mkpath(folder);
    const SiteModel site = remoteSite(slug, files).copyWith({.localPath = folder, .isDownloaded = true});
    settle(database->insertSite(site));
    settle(fileSync->downloadFiles(
        files.keys(), [](double) {}, site, false));
    return site;
}

void SitesWorld::refreshProfile()
{
    settle(auth->fetchUserProfile());
}

QStringList SitesWorld::activityLines()
{
    const QString path = settle(activityLog->getCurrentLogPath());
    // Entries are written on the log's own thread: an empty entry queued now comes after them.
    settle(activityLog->ensureCurrentLogFile());
    QFile file(path);
    // An unreadable log gives the same empty list as a log without entries.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // The search finds the space before the bracket and the cut starts one further on: "12:00
        // [Login] a=b" becomes "[Login] a=b". A line without " [" is kept whole.
        const qsizetype action = line.indexOf(QStringLiteral(" ["));
        lines << (action < 0 ? line : line.mid(action + 1));
    }
    return lines;
}

QJsonArray SitesWorld::analyticsEvents(const QString &name)
{
    // Queued events must reach the server before its list is read, or the newest ones would be
    // missing from the result.
    settle(analytics->flush());
    QJsonArray named;
    for (const QJsonValue &event : m_server->analyticsEvents())
        if (event.toObject().value(QStringLiteral("event")).toString() == name)
            named.append(event);
    return named;
}
