#pragma once

#include "core/errors/app-exception.h"

#include <QString>

// A file-system failure as the platform reports it:
// "<operation>, path = '<path>' (OS Error: <description>, errno = <n>)".
AppException osError(const QString &operation, const QString &path, int errorNumber);
