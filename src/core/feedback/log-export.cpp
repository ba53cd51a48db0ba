/*
 * Asks the activity log for its current path, checks that a file is there and passes it to the URL
 * launcher. Errors thrown on the way become the returned text, so callers test a value instead of
 * catching.
 */
#include "core/feedback/log-export.h"

#include "core/errors/app-exception.h"
#include "core/feedback/url-launcher.service.h"
#include "core/logging/user-activity-log.service.h"

#include <QFileInfo>

namespace {

QCoro::Task<void> openLog(UserActivityLogService *activityLog, UrlLauncherService *urlLauncher)
{
    auto locating = activityLog->getCurrentLogPath();
    const QString path = co_await std::move(locating);
    // isFile() is also false for a folder, so only an existing file gets opened.
    if (!QFileInfo(path).isFile())
        throw AppException::raised(QStringLiteral("The log file could not be written: ") + path);
    auto opening = urlLauncher->openFile(path);
    co_await std::move(opening);
}

} // namespace

QCoro::Task<std::optional<QString>> openCurrentLogFile(
    UserActivityLogService *activityLog, UrlLauncherService *urlLauncher)
{
    // Stays empty unless something is thrown.
    std::optional<QString> failure;
    try {
        auto opening = openLog(activityLog, urlLauncher);
        co_await std::move(opening);
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    co_return failure;
}
