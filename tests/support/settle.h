#pragma once

// Awaiting a task from a test so that its error reaches the test. QCoro::waitFor never
// returns when the awaited task throws, so every await here catches inside a coroutine.

#include "errors/app-exception.h"
#include "test-environment.h"

#include <optional>

namespace settle_detail {

template <typename T> QCoro::Task<std::pair<std::optional<T>, QString>> capture(QCoro::Task<T> task)
{
    try {
        co_return std::pair<std::optional<T>, QString> {co_await std::move(task), QString()};
    } catch (const std::exception &error) {
        co_return std::pair<std::optional<T>, QString> {std::nullopt, errorText(error)};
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

// The task's result. Its error fails the current test (an exception would end the whole
// test process, leaving its reference server behind); the test then gets an empty value.
template <typename T> T settle(QCoro::Task<T> &&task, const char *file = __builtin_FILE(), int line = __builtin_LINE())
{
    auto [value, error] = await(settle_detail::capture(std::move(task)));
    if (!value) {
        QTest::qFail(qPrintable(QStringLiteral("unexpected error: ") + error), file, line);
        return T {};
    }
    return std::move(*value);
}

inline void settle(QCoro::Task<void> &&task, const char *file = __builtin_FILE(), int line = __builtin_LINE())
{
    const QString error = await(settle_detail::captureVoid(std::move(task)));
    if (!error.isEmpty())
        QTest::qFail(qPrintable(QStringLiteral("unexpected error: ") + error), file, line);
}

// The text of the task's error, or "(no error)".
template <typename T> QString failureOf(QCoro::Task<T> &&task)
{
    if constexpr (std::is_void_v<T>) {
        const QString error = await(settle_detail::captureVoid(std::move(task)));
        return error.isEmpty() ? QStringLiteral("(no error)") : error;
    } else {
        auto [value, error] = await(settle_detail::capture(std::move(task)));
        return value ? QStringLiteral("(no error)") : error;
    }
}
