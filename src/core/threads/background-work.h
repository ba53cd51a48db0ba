#pragma once

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <optional>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <type_traits>

// The one way off the UI thread: runs disk- or CPU-heavy work on a worker thread and resumes
// the awaiting coroutine on its own thread with the result.
//
// Without a pool the work goes to the shared one. A pool of one thread (setMaxThreadCount(1))
// runs the work of every call in call order, one at a time, on the same thread: what a
// connection or a file that must not be shared between threads needs. The work is queued
// when runInBackground is called (its task starts at once), so call order is queue order.
//
// An exception thrown by the work reaches the awaiting coroutine unchanged, text included
// (a QFuture would turn anything that is not a QException into QUnhandledException).
template <typename Work>
QCoro::Task<std::invoke_result_t<Work &>> runInBackground(Work work, QThreadPool *pool = nullptr)
{
    using Result = std::invoke_result_t<Work &>;
    if (!pool)
        pool = QThreadPool::globalInstance();
    if constexpr (std::is_void_v<Result>) {
        // The future is a named local: GCC 12 mishandles temporaries inside co_await expressions.
        QFuture<std::exception_ptr> future = QtConcurrent::run(pool, [work = std::move(work)]() mutable {
            try {
                work();
                return std::exception_ptr();
            } catch (...) {
                return std::current_exception();
            }
        });
        const std::exception_ptr failure = co_await future;
        if (failure)
            std::rethrow_exception(failure);
    } else {
        struct Outcome {
            std::optional<Result> value;
            std::exception_ptr failure;
        };
        QFuture<Outcome> future = QtConcurrent::run(pool, [work = std::move(work)]() mutable {
            Outcome result;
            try {
                result.value.emplace(work());
            } catch (...) {
                result.failure = std::current_exception();
            }
            return result;
        });
        Outcome outcome = co_await future;
        if (outcome.failure)
            std::rethrow_exception(outcome.failure);
        co_return std::move(*outcome.value);
    }
}
