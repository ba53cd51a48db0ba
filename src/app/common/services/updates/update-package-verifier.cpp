/*
 * Checks a file on disk against an appcast item, cheapest test first: it must open, then have the
 * announced length, and only then is it read through and hashed.
 */
#include "services/updates/update-package-verifier.h"

#include <QCryptographicHash>
#include <QFile>

namespace UpdatePackageVerifier {

QString problemWith(const QString &packagePath, const AppcastItem &item)
{
    QFile file(packagePath);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("the downloaded file cannot be read");
    if (file.size() != item.length)
        return QStringLiteral("its size (%1 bytes) is not the %2 bytes the update feed announced")
            .arg(file.size())
            .arg(item.length);
    if (!item.sha256)
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return QStringLiteral("the downloaded file cannot be read");
    // toHex() writes lower-case digits and the comparison is case-sensitive, so the item must hold
    // its checksum in lower case.
    if (hash.result().toHex() != *item.sha256)
        return QStringLiteral("its SHA-256 checksum does not match the update feed");
    return {};
}

} // namespace UpdatePackageVerifier
