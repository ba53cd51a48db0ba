#include "core/formats/iso-time.h"

#include <QRegularExpression>
#include <QTimeZone>

QString toIsoText(const QDateTime &time)
{
    static const QString format = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");
    if (time.timeSpec() == Qt::LocalTime)
        return time.toString(format);
    // A fixed offset or a named zone: the same instant in UTC. Its wall-clock time without a
    // zone would be read back as a local time, a different instant.
    return time.toUTC().toString(format) + QLatin1Char('Z');
}

std::optional<QDateTime> parseIsoText(const QString &text)
{
    // Extended ("2025-03-14T09:26:53") or basic ("20250314T092653") form; the time may be left out.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-?(\d{2})-?(\d{2})(?:[Tt ](\d{2}):?(\d{2})(?::?(\d{2})(?:[.,](\d{1,9}))?)?\s*(Z|z|[+-]\d{2}(?::?\d{2})?)?)?$)"));
    const auto match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    int millis = 0;
    if (const QString fraction = match.captured(7); !fraction.isEmpty())
        millis = (fraction + QStringLiteral("00")).left(3).toInt();
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(), millis);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QString zone = match.captured(8);
    if (zone.isEmpty())
        return QDateTime(date, time, Qt::LocalTime);
    if (zone.compare(QStringLiteral("Z"), Qt::CaseInsensitive) == 0)
        return QDateTime(date, time, Qt::UTC);
    const QString digits = QString(zone).remove(QLatin1Char(':'));
    const int sign = digits.startsWith(QLatin1Char('-')) ? -1 : 1;
    const int hours = digits.mid(1, 2).toInt();
    const int minutes = digits.size() > 3 ? digits.mid(3, 2).toInt() : 0;
    const QDateTime withOffset(date, time, QTimeZone(sign * (hours * 3600 + minutes * 60)));
    return withOffset.toUTC();
}
