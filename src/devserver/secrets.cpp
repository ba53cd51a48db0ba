/*
 * Makes random tokens and identifiers from the system generator, and hashes and compares secrets.
 * The PKCE check combines the hashing with the comparison that does not stop at the first
 * difference.
 */
#include "secrets.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QUuid>

namespace devserver {

namespace Secrets {

namespace {
QString randomFrom(const char *alphabet, int alphabetSize, int length)
{
    QString text;
    text.reserve(length);
    // The system generator draws on the operating system's randomness and needs no seed. Its
    // bounded call returns 0 up to alphabetSize - 1, so each index is valid.
    auto *generator = QRandomGenerator::system();
    for (int i = 0; i < length; ++i)
        text.append(QLatin1Char(alphabet[generator->bounded(alphabetSize)]));
    return text;
}
} // namespace

QString randomToken(int length)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Subtracting one leaves out the terminating zero byte, giving 62 characters to choose from.
    return randomFrom(alphabet, int(sizeof alphabet) - 1, length);
}

QString randomLowerToken(int length)
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    return randomFrom(alphabet, int(sizeof alphabet) - 1, length);
}

QString randomUuid()
{
    // Version-4 layout from the system generator (QUuid::createUuid may use a weaker source).
    quint8 bytes[16];
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes), 4);
    // Sets the high half to version 4 and keeps the random low half: 0xab becomes 0x4b.
    bytes[6] = quint8((bytes[6] & 0x0f) | 0x40);
    // Sets the top two bits to the variant 10: 0xff becomes 0xbf.
    bytes[8] = quint8((bytes[8] & 0x3f) | 0x80);
    return QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char *>(bytes), 16)).toString(QUuid::WithoutBraces);
}

QByteArray sha256Hex(const QString &text)
{
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex();
}

bool constantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    // Differences are gathered over the full length, so the time taken does not show where the
    // first one is.
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return difference == 0;
}

bool pkceMatches(const QString &verifier, const QString &challenge)
{
    // RFC 7636: 43 to 128 characters of the unreserved set.
    if (verifier.size() < 43 || verifier.size() > 128)
        return false;
    const QByteArray digest = QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256);
    // The 32-byte digest gives 43 characters once the padding is dropped, so a challenge sent with
    // its "=" does not match.
    const QByteArray expected = digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return constantTimeEquals(expected, challenge.toLatin1());
}

} // namespace Secrets

} // namespace devserver
