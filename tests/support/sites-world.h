#pragma once

#include "core/config/app-config.service.h"
#include "core/models/site.model.h"
#include "core/sites-manager/site-workflow.h"
#include "dev-server.h"
#include "recording-feedback.h"
#include "recording-toast.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <memory>

class AnalyticsService;
class AuthService;
class DatabaseService;
class FileSyncService;
class FilesService;
class SharedPreferencesService;
class SitesService;
class UserActivityLogService;

// Everything a site workflow runs on, for integration tests: the reference server, a
// signed-in AuthService (real keychain) with its profile, analytics sent to the server's
// sink, a fresh database and preferences, the activity log in a temporary folder, a local
// root folder chosen in the preferences, and recording feedback seams.
//
//     SitesWorld world;
//     QVERIFY2(world.isReady(), qPrintable(world.errorText()));
//     SiteModel site = world.remoteSite("blog", {{"index.html", "<h1>Hi</h1>"}});
//     SiteUploader uploader(world.services(), callbacks);
//     QCOMPARE(world.activityLines().last(), "[Full site upload] sitePid=…");
//     QCOMPARE(world.analyticsEvents("site_uploaded").size(), 1);
//
// AuthService and AnalyticsService live in the service registry (one world per test process).
class SitesWorld {
public:
    explicit SitesWorld(const QStringList &serverArgs = {});
    ~SitesWorld();

    bool isReady() const { return m_error.isEmpty(); }
    QString errorText() const { return m_error; }

    DevServer &server() { return *m_server; }
    QString token() const { return m_token; }
    // The local root folder (the "localFolderPath" preference).
    QString root() const { return m_root.path(); }
    SiteWorkflowServices services() const;

    // A website created on the service at once, as the service lists it (not on this computer).
    SiteModel remoteSite(const QString &slug, const QMap<QString, QByteArray> &files);
    // The same website downloaded into <root>/<slug> with snapshots in step with the service
    // (through the sync engine, so nothing of the workflows under test is used) and stored.
    SiteModel downloadedSite(const QString &slug, const QMap<QString, QByteArray> &files);
    // Reloads the signed-in user's profile (after a plan change on the server).
    void refreshProfile();

    // The activity-log entries written so far, without their time: "[Action] key=value | …".
    QStringList activityLines();
    // The events of that name the analytics sink received (sends what is queued first).
    QJsonArray analyticsEvents(const QString &name);

    AppConfig config;
    RecordingToast toast;
    RecordingPopup popup;
    RecordingNavigation navigation;
    RecordingFolder folder;
    std::unique_ptr<SharedPreferencesService> preferences;
    std::unique_ptr<DatabaseService> database;
    std::unique_ptr<UserActivityLogService> activityLog;
    std::unique_ptr<SitesService> sites;
    std::unique_ptr<FilesService> files;
    std::unique_ptr<FileSyncService> fileSync;
    AuthService *auth = nullptr;
    AnalyticsService *analytics = nullptr;

private:
    std::unique_ptr<DevServer> m_server;
    QTemporaryDir m_root;
    QTemporaryDir m_logs;
    QString m_token;
    QString m_error;
};
