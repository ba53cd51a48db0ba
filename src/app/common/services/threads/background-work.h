#pragma once

#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <optional>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <type_traits>

// Runs disk- or CPU-heavy work on the worker pool and resumes the awaiting coroutine on its
// own thread with the result. An exception thrown by the work reaches the awaiting coroutine
// unchanged (QFuture would otherwise turn anything that is not a QException into
// QUnhandledException and lose its text).
template <typename Work> QCoro::Task<std::invoke_result_t<Work &>> runInBackground(Work work)
{
    using Result = std::invoke_result_t<Work &>;
    if constexpr (std::is_void_v<Result>) {
        // The future is a named local: GCC 12 mishandles temporaries inside co_await expressions.
        QFuture<std::exception_ptr> future = QtConcurrent::run([work = std::move(work)]() mutable {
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
        QFuture<Outcome> future = QtConcurrent::run([work = std::move(work)]() mutable {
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
