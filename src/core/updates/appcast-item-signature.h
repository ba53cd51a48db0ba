#pragma once

#include "core/updates/appcast-item.model.h"

#include <QByteArray>
#include <QByteArrayView>

// The signature a feed gives each release (the enclosure's itemSignature attribute): Ed25519
// over what the release claims to be, so that a package signed long ago cannot be announced as
// another version, for another system or with other bytes. The signed text is UTF-8 lines:
//
//   vantle-update-item 1
//   version <sparkle:shortVersionString>
//   build <sparkle:version>
//   os <sparkle:os>
//   length <enclosure length, decimal>
//   sha256 <package SHA-256, lower-case hex>
//
// each ending in "\n". The publisher (and the reference server) signs this text; the app
// checks it before it offers the release.
namespace AppcastItemSignature {

// The text to sign, or nothing when the item lacks one of the fields or one of them holds a
// control character (the lines would not say the same thing to everyone).
std::optional<QByteArray> signedText(const AppcastItem &item);

// Whether signatureBase64 is an Ed25519 signature of bytes by publicKey (32 bytes): the one check
// behind the item's signature and the package's own.
bool ed25519Matches(const QString &signatureBase64, QByteArrayView bytes, const QByteArray &publicKey);

// Whether the item carries a signature of its signed text by publicKey (32 bytes).
bool matches(const AppcastItem &item, const QByteArray &publicKey);

} // namespace AppcastItemSignature
