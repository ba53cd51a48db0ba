/*
 * Writes the line as UTF-8 with a newline and flushes it immediately.
 */
#include "core/logging/console-print.h"

#include <cstdio>

void printToConsole(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}
