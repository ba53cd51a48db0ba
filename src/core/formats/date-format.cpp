/*
 * Divides the seconds between two moments into whole units, rounding down, and uses the first unit
 * whose limit is not reached. From 30 days on, the long text gives a date while the short one
 * counts months.
 */
#include "core/formats/date-format.h"

#include <QLocale>

namespace {
QString countWithUnit(qint64 count, const QString &unit)
{
    return QStringLiteral("%1 %2%3 ago").arg(count).arg(unit, count == 1 ? QString() : QStringLiteral("s"));
}

// A month is taken as 30 days and there is no larger unit: 400 days gives "~13mo ago".
QString relativeShort(qint64 seconds)
{
    const qint64 minutes = seconds / 60;
    const qint64 hours = seconds / 3600;
    const qint64 days = seconds / 86400;
    if (seconds < 60)
        return QStringLiteral("~just now");
    if (minutes < 60)
        return QStringLiteral("~%1m ago").arg(minutes);
    if (hours < 24)
        return QStringLiteral("~%1h ago").arg(hours);
    if (days < 30)
        return QStringLiteral("~%1d ago").arg(days);
    return QStringLiteral("~%1mo ago").arg(days / 30);
}
} // namespace

QString timeAgo(const QDateTime &time, const QDateTime &now)
{
    // Negative for a time after now, which therefore reads as "just now".
    const qint64 seconds = time.secsTo(now);
    const qint64 minutes = seconds / 60;
    const qint64 hours = seconds / 3600;
    const qint64 days = seconds / 86400;
    if (seconds < 60)
        return QStringLiteral("just now");
    // Rounding down means 5399 seconds are 89 minutes and read "1 hour ago".
    if (minutes < 60)
        return countWithUnit(minutes, QStringLiteral("minute"));
    if (hours < 24)
        return countWithUnit(hours, QStringLiteral("hour"));
    if (days < 30)
        return countWithUnit(days, QStringLiteral("day"));
    return time.toLocalTime().toString(QStringLiteral("dd.MM.yyyy"));
}

QString prettyAgoWithExact(const QDateTime &time, const QDateTime &now)
{
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QDateTime local = time.toLocalTime();
    return relativeShort(time.secsTo(now)) + QStringLiteral(" on ")
        + english.toString(local, QStringLiteral("MMM d, yyyy")) + QStringLiteral(" @ ")
        + english.toString(local, QStringLiteral("h:mm AP"));
}
