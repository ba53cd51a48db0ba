#pragma once

#include "core/sites-manager/sites-manager.service.h"

#include <QString>
#include <qcoro/qcorotask.h>

class AnalyticsService;
class AppConfig;
class AuthService;
class ConsolePopupService;
class ConsoleToastService;
class DatabaseService;
class FileSyncService;
class FilesService;
class SharedPreferencesService;
class SitesService;
class UserActivityLogService;

// The engine as the desktop app builds it, registered in the same order and on the same
// data (preferences, database, keychain, activity log), with console feedback instead of
// widgets. The sites manager is built only for the commands that work on websites.
class CliServices {
public:
    struct Options {
        bool assumeYes = false;
        bool openBrowser = true;
    };

    static QCoro::Task<void> start(Options options, ConsoleToastService *toast);
    // Builds the sites manager; with periodic checks only when asked (watch).
    static QCoro::Task<SitesManagerService *> startSitesManager(bool withTimers);
    // Writes what is queued (activity log, analytics) before the process ends.
    static QCoro::Task<void> flush();
    // Disposes every service in reverse order.
    static void stop();

    static AppConfig *config();
    static SharedPreferencesService *preferences();
    static UserActivityLogService *activityLog();
    static DatabaseService *database();
    static SitesService *sites();
    static AuthService *auth();
    static AnalyticsService *analytics();
    static FilesService *files();
    static FileSyncService *fileSync();
    static ConsolePopupService *popup();
    static ConsoleToastService *toast();
    static SiteWorkflowServices workflowServices();
};
