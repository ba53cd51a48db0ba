/*
 * Turns a byte count into a short text by repeated division by 1024.
 */
#include "core/formats/format-bytes.h"

#include <QStringList>
#include <cmath>

QString formatBytes(double bytes)
{
    static const QStringList units {"B", "KB", "MB", "GB", "TB"};
    int divisions = 0;
    while (bytes >= 1024 && divisions < units.size() - 1) {
        bytes /= 1024;
        ++divisions;
    }
    // The unit is fixed before rounding: 1048575 bytes reads "1024 KB".
    return QStringLiteral("%1 %2").arg(std::llround(bytes)).arg(units[divisions]);
}
