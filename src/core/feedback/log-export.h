#pragma once

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class UrlLauncherService;
class UserActivityLogService;

// Opens the current activity log with the system's default application. Gives the error's
// text when it could not: a log that could not be written is an error rather than an empty
// window. A refusal of the system is told by the URL launcher.
QCoro::Task<std::optional<QString>> openCurrentLogFile(
    UserActivityLogService *activityLog, UrlLauncherService *urlLauncher);
