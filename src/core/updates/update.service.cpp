/*
 * Connects the app's configuration to the update framework and turns failures into log entries and
 * toasts. init sets the key and feed and starts scheduled checks, while checkForUpdatesManually
 * sets both again and runs one check at once, so it does not depend on init having succeeded. Both
 * leave early when there is no feed or key, and both catch exceptions, but only the manual check
 * tells the user.
 */
#include "core/updates/update.service.h"

#include "core/config/app-config.service.h"
#include "core/errors/app-exception.h"
#include "core/feedback/toast.service.h"
#include "core/feedback/url-opener.interface.h"
#include "core/logging/app-logger.h"
#include "core/updates/update-dialogs.interface.h"
#include "core/updates/update-framework.h"

namespace {

constexpr int kShortestIntervalSeconds = 3600;

// C++ exceptions carry no stack; the operation that caught the error stands in for it.
LogDetails failure(const QString &error, const char *where)
{
    return {{QStringLiteral("error"), error}, {QStringLiteral("stack"), QString::fromLatin1(where)}};
}

} // namespace

// config and toast are plain pointers the service does not own, so they must outlive it; the
// dialogs and the opener pass into the framework's ownership.
UpdateService::UpdateService(const AppConfig *config, ToastService *toast, std::unique_ptr<UpdateDialogs> dialogs,
    std::unique_ptr<UrlOpener> packageOpener, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_toast(toast)
    , m_framework(std::make_unique<UpdateFramework>(std::move(dialogs), std::move(packageOpener)))
{
}

// Defined here because the header only forward-declares UpdateFramework, and unique_ptr needs the
// complete type to delete it.
UpdateService::~UpdateService() = default;

int UpdateService::scheduledInterval(int configuredSeconds)
{
    if (configuredSeconds <= 0)
        return 0;
    // A setting of 600 seconds is raised to 3600, while 7200 stays as it is.
    return std::max(configuredSeconds, kShortestIntervalSeconds);
}

std::optional<QString> UpdateService::feed() const
{
    // An address that is unset or only white space counts as no feed, so callers need to test just
    // the optional.
    const QString trimmed = m_config->updateFeedUrl.value_or(QString()).trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

QCoro::Task<void> UpdateService::init()
{
    const std::optional<QString> address = feed();
    if (!address) {
        AppLogger::log(QStringLiteral("UpdateService.init skipped: UPDATE_FEED_URL not set"));
        co_return;
    }
    m_framework->setPublicKey(m_config->updatePublicKey.value_or(QString()));
    if (m_framework->keyState() == UpdateFramework::KeyState::none) {
        // Without the publisher's key nothing the feed offers could be checked: updates are off.
        AppLogger::log(QStringLiteral("UpdateService.init skipped: no update key (UPDATE_PUBLIC_KEY) in this build"));
        co_return;
    }
    try {
        m_framework->setFeedUrl(QUrl(*address));
        // A key that is present but unusable is raised as an exception to share the logging below.
        // It leaves before the interval is set, so no checks are scheduled.
        if (m_framework->keyState() != UpdateFramework::KeyState::usable)
            throw AppException::raised(m_framework->keyProblem());
        const int interval = scheduledInterval(m_config->updateCheckIntervalSeconds);
        m_framework->setScheduledCheckInterval(interval);
        AppLogger::log(
            QStringLiteral("UpdateService.init configured"), {{QStringLiteral("intervalSeconds"), interval}});
    } catch (const std::exception &error) {
        AppLogger::log(QStringLiteral("UpdateService.init failed"), failure(errorText(error), "UpdateService.init"));
    }
}

QCoro::Task<void> UpdateService::checkForUpdatesManually()
{
    const std::optional<QString> address = feed();
    m_framework->setPublicKey(m_config->updatePublicKey.value_or(QString()));
    // Only a missing key stops here. One that is present but unreadable goes on to
    // checkForUpdates, where the framework can show its own dialog.
    if (!address || m_framework->keyState() == UpdateFramework::KeyState::none) {
        m_toast->showErrorToast(QStringLiteral("Updates are not configured."));
        co_return;
    }
    std::optional<QString> error;
    try {
        m_framework->setFeedUrl(QUrl(*address));
        auto checking = m_framework->checkForUpdates();
        co_await std::move(checking);
    } catch (const std::exception &caught) {
        error = errorText(caught);
    }
    // The log gets the full error text, the toast only a general sentence.
    if (error) {
        AppLogger::log(QStringLiteral("UpdateService.checkForUpdatesManually failed"),
            failure(*error, "UpdateService.checkForUpdatesManually"));
        m_toast->showErrorToast(QStringLiteral("Could not check for updates."));
    }
}
