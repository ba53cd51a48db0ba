/*
 * Rebuilds the text a publisher signs for a release and checks an Ed25519 signature over it with
 * libsodium. matches() derives that text from the parsed item, so a signature holds for exactly
 * those field values. ed25519Matches() works on plain bytes and knows nothing of items.
 */
#include "core/updates/appcast-item-signature.h"

#include <sodium.h>

namespace AppcastItemSignature {

namespace {

bool isPlainLine(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        // A line break inside a value would add a line of its own, so two different sets of fields
        // could yield the same signed text.
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return false;
    }
    return true;
}

} // namespace

std::optional<QByteArray> signedText(const AppcastItem &item)
{
    if (!item.sha256 || item.length <= 0)
        return std::nullopt;
    for (const QString *field : {&item.shortVersion, &item.version, &item.operatingSystem}) {
        if (!isPlainLine(*field))
            return std::nullopt;
    }
    QByteArray text("vantle-update-item 1\n");
    text += "version " + item.shortVersion.toUtf8() + '\n';
    text += "build " + item.version.toUtf8() + '\n';
    text += "os " + item.operatingSystem.toUtf8() + '\n';
    text += "length " + QByteArray::number(item.length) + '\n';
    // Lower-cased so that the digest's spelling cannot change the signed bytes.
    text += "sha256 " + item.sha256->toLower() + '\n';
    return text;
}

bool ed25519Matches(const QString &signatureBase64, QByteArrayView bytes, const QByteArray &publicKey)
{
    const QByteArray signature
        = QByteArray::fromBase64(signatureBase64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // libsodium reads fixed lengths through the bare pointers, so both sizes are checked first.
    // sodium_init() returns 1 when already initialised; only a negative result is a failure.
    if (signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES || sodium_init() < 0)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.constData()),
               reinterpret_cast<const unsigned char *>(bytes.data()), static_cast<unsigned long long>(bytes.size()),
               reinterpret_cast<const unsigned char *>(publicKey.constData()))
        == 0;
}

bool matches(const AppcastItem &item, const QByteArray &publicKey)
{
    const std::optional<QByteArray> text = signedText(item);
    return text && item.itemSignature && ed25519Matches(*item.itemSignature, *text, publicKey);
}

} // namespace AppcastItemSignature
