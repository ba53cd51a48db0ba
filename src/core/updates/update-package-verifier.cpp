/*
 * Decides whether a downloaded file is the one the publisher signed, and gives the first mismatch
 * as text. problemWith checks the feed item's own signature first, since the length and checksum
 * it compares afterwards mean something only when the item is signed. The cheap size check comes
 * before the steps that read the whole file.
 */
#include "core/updates/update-package-verifier.h"

#include "core/updates/appcast-item-signature.h"

#include <QCryptographicHash>
#include <QFile>
#include <sodium.h>

namespace UpdatePackageVerifier {

namespace {

// Sparkle signs the whole archive with plain Ed25519; the file is mapped, not read into memory.
bool signatureMatches(QFile &file, const QString &signatureText, const QByteArray &publicKey)
{
    const qint64 size = file.size();
    // An empty file cannot be mapped, so it is passed on as a null pointer with size 0; a null
    // pointer for any other size means the mapping failed.
    const uchar *bytes = size > 0 ? file.map(0, size) : nullptr;
    if (size > 0 && !bytes)
        return false;
    const bool valid = AppcastItemSignature::ed25519Matches(
        signatureText, QByteArrayView(reinterpret_cast<const char *>(bytes), size), publicKey);
    if (bytes)
        file.unmap(const_cast<uchar *>(bytes));
    return valid;
}

} // namespace

std::optional<QByteArray> publicKeyFrom(const QString &base64)
{
    // Invalid base64 decodes to an empty array here, so the length check below rejects malformed
    // text and keys of the wrong length alike.
    const QByteArray key = QByteArray::fromBase64(base64.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (key.size() != crypto_sign_PUBLICKEYBYTES)
        return std::nullopt;
    return key;
}

QString problemWith(const QString &packagePath, const AppcastItem &item, const QByteArray &publicKey)
{
    if (!AppcastItemSignature::matches(item, publicKey))
        return QStringLiteral("the update feed does not sign it with the publisher's key");
    QFile file(packagePath);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("the downloaded file cannot be read");
    if (file.size() != item.length)
        return QStringLiteral("its size (%1 bytes) is not the %2 bytes the update feed announced")
            .arg(file.size())
            .arg(item.length);
    // The item's signature covers its SHA-256; a signature of the package itself, which older
    // feeds give, must match as well when there is one.
    if (item.edSignature && !signatureMatches(file, *item.edSignature, publicKey))
        return QStringLiteral("its signature does not match the publisher's key");
    // addData reads from the current position to the end, so the hash covers the whole file only
    // from position 0.
    if (!file.seek(0))
        return QStringLiteral("the downloaded file cannot be read");
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return QStringLiteral("the downloaded file cannot be read");
    // toHex gives lower-case digits, so the feed's text is lowered to match: "AB12" equals "ab12".
    // The dereference relies on sha256 being present in an item whose signature has matched.
    if (hash.result().toHex() != item.sha256->toLower())
        return QStringLiteral("its SHA-256 checksum does not match the update feed");
    return {};
}

} // namespace UpdatePackageVerifier
