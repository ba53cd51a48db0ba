#pragma once

#include "core/errors/app-exception.h"

#include <QCoreApplication>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>

// Points every per-user location (HOME, XDG_*) at a fresh temporary folder for the
// whole test process, so tests never read or write the developer's own files.
class TestEnvironment {
public:
    TestEnvironment();
    QString root() const { return m_dir.path(); }
    QString home() const;

private:
    QTemporaryDir m_dir;
};

// Runs a coroutine to completion from a test (tests may spin the loop; product code never does).
// An error the task throws is thrown again here (QCoro's waitFor alone would never return).
template <typename T> T await(QCoro::Task<T> &&task)
{
    std::exception_ptr error;
    std::optional<T> result;
    auto run = [](QCoro::Task<T> inner, std::exception_ptr &error, std::optional<T> &result) -> QCoro::Task<void> {
        try {
            result.emplace(co_await std::move(inner));
        } catch (...) {
            error = std::current_exception();
        }
    };
    QCoro::waitFor(run(std::move(task), error, result));
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

inline void await(QCoro::Task<void> &&task)
{
    std::exception_ptr error;
    auto run = [](QCoro::Task<void> inner, std::exception_ptr &error) -> QCoro::Task<void> {
        try {
            co_await std::move(inner);
        } catch (...) {
            error = std::current_exception();
        }
    };
    QCoro::waitFor(run(std::move(task), error));
    if (error)
        std::rethrow_exception(error);
}

// The error text of a task that fails, empty when it succeeds.
template <typename T> QString errorOf(QCoro::Task<T> &&task)
{
    try {
        await(std::move(task));
    } catch (const std::exception &error) {
        return errorText(error);
    }
    return {};
}

// Source and build folders, set by ctest; fall back to the current folder.
QString sourceDir();
QString buildDir();
// Where UI tests save screenshots for people to look at (build/screenshots of the checkout).
QString screenshotsDir();

// main() for a test class: isolates the environment before the application object exists.
#define VANTLE_TEST_MAIN_WITH(AppType, TestClass)                                                                      \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        TestEnvironment environment;                                                                                   \
        AppType app(argc, argv);                                                                                       \
        app.setOrganizationName(QStringLiteral("Vantle"));                                                             \
        app.setApplicationName(QStringLiteral("Vantle Sync Tests"));                                                   \
        TestClass test;                                                                                                \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }

#define VANTLE_TEST_MAIN(TestClass) VANTLE_TEST_MAIN_WITH(QCoreApplication, TestClass)
