#pragma once

// Awaiting a task from a test so that its error reaches the test. QCoro::waitFor never
// returns when the awaited task throws, so every await here catches inside a coroutine.

#include "errors/app-exception.h"
#include "test-environment.h"

#include <optional>
#include <stdexcept>

namespace settle_detail {

template <typename T>
QCoro::Task<std::pair<std::optional<T>, QString>> capture(QCoro::Task<T> task)
{
    try {
        co_return std::pair<std::optional<T>, QString>{co_await std::move(task), QString()};
    } catch (const std::exception &error) {
        co_return std::pair<std::optional<T>, QString>{std::nullopt, errorText(error)};
    }
}

inline QCoro::Task<QString> captureVoid(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        co_return errorText(error);
    }
    co_return QString();
}

} // namespace settle_detail

// The task's result; its error becomes a test failure (QtTest reports the exception).
template <typename T>
T settle(QCoro::Task<T> &&task)
{
    auto [value, error] = await(settle_detail::capture(std::move(task)));
    if (!value)
        throw std::runtime_error(error.toStdString());
    return std::move(*value);
}

inline void settle(QCoro::Task<void> &&task)
{
    const QString error = await(settle_detail::captureVoid(std::move(task)));
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
}

// The text of the task's error, or "(no error)".
template <typename T>
QString failureOf(QCoro::Task<T> &&task)
{
    if constexpr (std::is_void_v<T>) {
        const QString error = await(settle_detail::captureVoid(std::move(task)));
        return error.isEmpty() ? QStringLiteral("(no error)") : error;
    } else {
        auto [value, error] = await(settle_detail::capture(std::move(task)));
        return value ? QStringLiteral("(no error)") : error;
    }
}
