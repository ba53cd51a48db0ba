/*
 * Keeps the time of the last check in a file and runs a single-shot timer towards the next one.
 * setIntervalSeconds and recordCheck work out m_nextDue, arm waits for it in steps of at most a
 * day, and onTimeout either arms again or emits due. Emitting due writes no record; that takes a
 * call to recordCheck.
 */
#include "core/updates/update-scheduler.h"

#include "core/files/user-only-files.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>

namespace {
// A day per step keeps every step well inside QTimer's range.
constexpr qint64 kLongestStepMs = 24ll * 60 * 60 * 1000;
} // namespace

UpdateScheduler::UpdateScheduler(QString recordPath, QObject *parent)
    : QObject(parent)
    , m_recordPath(std::move(recordPath))
{
    m_timer.setSingleShot(true);
    // A very coarse timer keeps only whole-second accuracy, so onTimeout compares the clock with
    // m_nextDue before it emits.
    m_timer.setTimerType(Qt::VeryCoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &UpdateScheduler::onTimeout);
}

QString UpdateScheduler::defaultRecordPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/update-last-check");
}

std::optional<QDateTime> UpdateScheduler::lastCheck() const
{
    // A missing, unreadable or malformed record counts as no record. At most 64 bytes are read,
    // whatever the file's size.
    QFile file(m_recordPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QDateTime time = QDateTime::fromString(QString::fromLatin1(file.read(64)).trimmed(), Qt::ISODateWithMs);
    return time.isValid() ? std::optional<QDateTime>(time) : std::nullopt;
}

void UpdateScheduler::writeRecord(const QDateTime &time) const
{
    UserOnlyFiles::makeFolder(QFileInfo(m_recordPath).path());
    UserOnlyFiles::write(m_recordPath, time.toUTC().toString(Qt::ISODateWithMs).toLatin1());
}

void UpdateScheduler::setIntervalSeconds(int seconds)
{
    m_intervalSeconds = std::max(0, seconds);
    m_timer.stop();
    if (m_intervalSeconds == 0)
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::optional<QDateTime> last = lastCheck();
    // A record from the future (a clock set back) would postpone checks for as long.
    if (!last || *last > now) {
        // Writing the start time down lets later runs count from it; otherwise each restart would
        // begin the interval anew.
        last = now;
        writeRecord(now);
    }
    // With an hour's interval and a last check at 10:00, the next is due at 11:00. If it is
    // already 15:00, arm clamps the negative wait to 0 and the timer fires at once.
    m_nextDue = last->addSecs(m_intervalSeconds);
    arm();
}

void UpdateScheduler::recordCheck()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The record is written even when scheduling is off, so an interval set later counts from this
    // check.
    writeRecord(now);
    if (m_intervalSeconds == 0)
        return;
    m_nextDue = now.addSecs(m_intervalSeconds);
    arm();
}

void UpdateScheduler::arm()
{
    const qint64 remaining = QDateTime::currentDateTimeUtc().msecsTo(m_nextDue);
    m_timer.start(int(std::clamp<qint64>(remaining, 0, kLongestStepMs)));
}

void UpdateScheduler::onTimeout()
{
    if (QDateTime::currentDateTimeUtc() < m_nextDue) {
        arm();
        return;
    }
    // The check records itself when it runs; a check that is skipped still waits a whole interval.
    m_nextDue = QDateTime::currentDateTimeUtc().addSecs(m_intervalSeconds);
    // Armed before the signal, so a slot that calls recordCheck or setIntervalSeconds has the last
    // word on the timer.
    arm();
    Q_EMIT due();
}
