#pragma once

#include "core/updates/appcast-item.model.h"

#include <QByteArray>
#include <QString>
#include <optional>

// Checks a downloaded package against what the feed says of it, with the publisher's Ed25519
// key: the item's signature (AppcastItemSignature, which covers its version, build, system,
// length and SHA-256), then the package's length and SHA-256, and its own EdDSA signature when
// the feed gives one. Reads the whole file: run it off the UI thread.
namespace UpdatePackageVerifier {

// The publisher's Ed25519 public key from its base64 text (UPDATE_PUBLIC_KEY), or nothing
// when the text is not 32 bytes in base64.
std::optional<QByteArray> publicKeyFrom(const QString &base64);

// Empty when the package matches; otherwise why it does not, in words for the error dialog.
QString problemWith(const QString &packagePath, const AppcastItem &item, const QByteArray &publicKey);

} // namespace UpdatePackageVerifier
