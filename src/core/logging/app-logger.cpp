/*
 * Joins a message and its details into one line and flushes it to standard output at once, so it
 * is not held in the buffer.
 */
#include "core/logging/app-logger.h"

#include <QStringList>
#include <cstdio>

QString AppLogger::format(const QString &message, const LogDetails &details)
{
    // Without details the line still ends in "{}".
    QStringList entries;
    for (const auto &[key, value] : details)
        entries << key + QStringLiteral(": ") + logValueText(value);
    return QStringLiteral("[AppLogger][buffered] ") + message + QStringLiteral(" {")
        + entries.join(QStringLiteral(", ")) + QLatin1Char('}');
}

void AppLogger::log(const QString &message, const LogDetails &details)
{
    const QByteArray line = format(message, details).toUtf8() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fflush(stdout);
}
