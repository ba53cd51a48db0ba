/*
 * Gives threads an alternate signal stack, either the calling thread or all threads of a pool.
 */
#include "core/threads/signal-stack.h"

#include <QThreadPool>
#include <algorithm>
#include <csignal>
#include <latch>
#include <memory>

namespace {

constexpr size_t kAlternateStackSize = 64 * 1024;

} // namespace

void SignalStack::protectCurrentThread()
{
    struct AlternateStack {
        std::unique_ptr<char[]> memory {new char[kAlternateStackSize]};
        AlternateStack()
        {
            stack_t stack {};
            stack.ss_sp = memory.get();
            stack.ss_size = kAlternateStackSize;
            sigaltstack(&stack, nullptr);
        }
        // Unregisters the stack before the member's memory is freed, so no signal can land on
        // released memory.
        ~AlternateStack()
        {
            stack_t stack {};
            stack.ss_flags = SS_DISABLE;
            sigaltstack(&stack, nullptr);
        }
    };
    // Constructed on a thread's first call; later calls change nothing.
    thread_local AlternateStack stack;
}

void SignalStack::protectThreadsOf(QThreadPool &pool)
{
    pool.setExpiryTimeout(-1);
    // Each task waits for the others, so every thread of the pool runs one.
    const int count = std::max(1, pool.maxThreadCount());
    // Shared with the tasks, which may still be waiting on it after this function has returned.
    auto started = std::make_shared<std::latch>(count);
    for (int i = 0; i < count; ++i) {
        pool.start([started] {
            protectCurrentThread();
            started->arrive_and_wait();
        });
    }
}
