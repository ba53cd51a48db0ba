/*
 * Builds the exception for a failed system call, turning the errno value the caller passes into
 * readable text.
 */
#include "core/files/os-error.h"

#include <cstring>

AppException osError(const QString &operation, const QString &path, int errorNumber)
{
    return AppException::withText(QStringLiteral("%1, path = '%2' (OS Error: %3, errno = %4)")
                                      .arg(operation, path, QString::fromLocal8Bit(std::strerror(errorNumber)))
                                      .arg(errorNumber));
}
