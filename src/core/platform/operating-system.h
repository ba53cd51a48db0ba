#pragma once

#include <QString>

// The running operating system by the short name the analytics events and the update feed's
// "sparkle:os" use: "macos", "windows" or "linux".
inline QString operatingSystemName()
{
#if defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#elif defined(Q_OS_WIN)
    return QStringLiteral("windows");
#else
    return QStringLiteral("linux");
#endif
}
