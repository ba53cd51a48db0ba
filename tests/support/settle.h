#pragma once

// Awaiting a task from a test so that its error fails the current test instead of
// ending the whole test process (which would leave its reference server behind).

#include "test-environment.h"

#include <optional>

// The task's result. Its error fails the current test (an exception would end the whole
// test process, leaving its reference server behind); the test then gets an empty value.
template <typename T> T settle(QCoro::Task<T> &&task, const char *file = __builtin_FILE(), int line = __builtin_LINE())
{
    try {
        return await(std::move(task));
    } catch (const std::exception &error) {
        QTest::qFail(qPrintable(QStringLiteral("unexpected error: ") + errorText(error)), file, line);
        return T {};
    }
}

inline void settle(QCoro::Task<void> &&task, const char *file = __builtin_FILE(), int line = __builtin_LINE())
{
    const QString error = errorOf(std::move(task));
    if (!error.isEmpty())
        QTest::qFail(qPrintable(QStringLiteral("unexpected error: ") + error), file, line);
}

// The text of the task's error, or "(no error)".
template <typename T> QString failureOf(QCoro::Task<T> &&task)
{
    const QString error = errorOf(std::move(task));
    return error.isEmpty() ? QStringLiteral("(no error)") : error;
}
