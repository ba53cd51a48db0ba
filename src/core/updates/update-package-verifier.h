#pragma once

#include "core/updates/appcast-item.model.h"

#include <QByteArray>
#include <QString>
#include <optional>

// Checks a downloaded package against what the feed says of it: always its length, its
// SHA-256 when the feed gives one, and, when the app carries the publisher's key, its EdDSA
// (Ed25519) signature, which is then required. Reads the whole file: run it off the UI thread.
namespace UpdatePackageVerifier {

// The publisher's Ed25519 public key from its base64 text (UPDATE_PUBLIC_KEY), or nothing
// when the text is not 32 bytes in base64.
std::optional<QByteArray> publicKeyFrom(const QString &base64);

// Empty when the package matches; otherwise why it does not, in words for the error dialog.
// publicKey: the decoded key when one is configured.
QString problemWith(const QString &packagePath, const AppcastItem &item, const std::optional<QByteArray> &publicKey);

} // namespace UpdatePackageVerifier
