/*
 * Measures an interval with an elapsed-time clock and sleeps through it on a single-shot timer.
 * arm() sets the timer for what is left, a day at most; onTimeout() arms the next step or starts a
 * new interval.
 */
#include "services/updates/update-scheduler.h"

#include <algorithm>

namespace {
// A day per step keeps every step well inside QTimer's range.
constexpr qint64 kLongestStepMs = 24ll * 60 * 60 * 1000;
} // namespace

UpdateScheduler::UpdateScheduler(QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::VeryCoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &UpdateScheduler::onTimeout);
}

void UpdateScheduler::setIntervalSeconds(int seconds)
{
    m_intervalSeconds = std::max(0, seconds);
    m_timer.stop();
    if (m_intervalSeconds == 0)
        return;
    m_since.start();
    arm();
}

void UpdateScheduler::arm()
{
    // Computed in 64 bits because 30 days is 2,592,000,000 ms, more than an int holds.
    const qint64 remaining = qint64(m_intervalSeconds) * 1000 - m_since.elapsed();
    m_timer.start(int(std::clamp<qint64>(remaining, 0, kLongestStepMs)));
}

void UpdateScheduler::onTimeout()
{
    if (m_since.elapsed() < qint64(m_intervalSeconds) * 1000) {
        arm();
        return;
    }
    // The next interval is armed before the signal, so a slot that sets a new interval, or 0, has
    // the last word.
    m_since.start();
    arm();
    Q_EMIT due();
}
