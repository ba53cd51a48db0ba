/*
 * Keeps one process-wide duration in an atomic, so threads can read and set it without a lock.
 */
#include "core/sites-manager/progress-hold.h"

#include <atomic>

namespace ProgressHold {

namespace {
std::atomic<int> held {500};
} // namespace

int milliseconds()
{
    return held.load();
}

void setMilliseconds(int milliseconds)
{
    held.store(milliseconds);
}

} // namespace ProgressHold
