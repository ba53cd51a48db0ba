#pragma once

#include "services/updates/appcast-item.model.h"

#include <QString>

// Checks a downloaded package against what the feed says of it: always its length, and its
// SHA-256 when the feed gives one. Reads the whole file: run it off the UI thread.
namespace UpdatePackageVerifier {

// Empty when the package matches; otherwise why it does not, in words for the error dialog.
QString problemWith(const QString &packagePath, const AppcastItem &item);

} // namespace UpdatePackageVerifier
