#pragma once

#include "core/logging/log-value.h"

// Developer diagnostics on the console: "[AppLogger][buffered] <message> {k: v, …}".
class AppLogger {
public:
    static void log(const QString &message, const LogDetails &details = {});
    static QString format(const QString &message, const LogDetails &details = {});
};
