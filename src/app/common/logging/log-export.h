#pragma once

#include <qcoro/qcorotask.h>

class UrlLauncherService;
class UserActivityLogService;

// Opens the current activity log with the system's default application. A log that could
// not be written is an error rather than an empty window; a refusal of the system is told
// by the URL launcher.
QCoro::Task<void> openCurrentLogFile(UserActivityLogService *activityLog, UrlLauncherService *urlLauncher);
