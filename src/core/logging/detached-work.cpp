/*
 * Wraps a task in a coroutine that awaits it and logs the text of a std::exception, so the caller
 * can drop the handle and go on.
 */
#include "core/logging/detached-work.h"

#include "core/errors/app-exception.h"
#include "core/logging/app-logger.h"

namespace {

QCoro::Task<void> runLogged(QCoro::Task<void> work, QString what)
{
    QString failure;
    try {
        co_await std::move(work);
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    // An empty error text, like success, logs nothing.
    if (!failure.isEmpty())
        AppLogger::log(what + QStringLiteral(" failed"), {{QStringLiteral("error"), failure}});
}

} // namespace

void startLogged(QCoro::Task<void> work, QString what)
{
    // Started, not awaited: the caller returns at once.
    auto running = runLogged(std::move(work), std::move(what));
    Q_UNUSED(running);
}
