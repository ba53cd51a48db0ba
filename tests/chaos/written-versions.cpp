/*
 * Makes up file contents for a test run and keeps a ledger of them by MD5, so that a check can
 * later ask which ones must still exist. write() adds an entry, giveUp() flags it without removing
 * it, and wanted() lists the entries that have no flag.
 */
#include "written-versions.h"

#include <QCryptographicHash>

QByteArray WrittenVersions::hashOf(const QByteArray &content)
{
    return QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex();
}

QByteArray WrittenVersions::write(const QString &who, const QString &path, std::mt19937 &random)
{
    const int serial = ++m_serial;
    // The serial sets two contents apart even when who, path and the random tail are the same. The
    // ledger is keyed by hash, so equal contents would share one entry.
    QByteArray content = QStringLiteral("%1 %2 #%3\n").arg(who, path).arg(serial).toUtf8();
    // One in eight is large (up to 3 MiB), so a kill or a fault can land in the middle of it.
    const bool large = std::uniform_int_distribution<int>(0, 7)(random) == 0;
    const int extra = std::uniform_int_distribution<int>(0, large ? 3 << 20 : 200)(random);
    content.reserve(content.size() + extra);
    for (int i = 0; i < extra; ++i)
        content.append(char('a' + random() % 26));
    m_versions.insert(hashOf(content), Version {who, path, serial, false});
    return content;
}

void WrittenVersions::giveUp(const QByteArray &hash)
{
    const auto version = m_versions.find(hash);
    if (version != m_versions.end())
        version->givenUp = true;
}

QList<QByteArray> WrittenVersions::wanted() const
{
    QList<QByteArray> hashes;
    for (auto version = m_versions.cbegin(); version != m_versions.cend(); ++version)
        if (!version->givenUp)
            hashes << version.key();
    return hashes;
}

QString WrittenVersions::describe(const QByteArray &hash) const
{
    // An unknown hash comes back as its own hex text, so a failure message still names something.
    const auto version = m_versions.constFind(hash);
    if (version == m_versions.cend())
        return QString::fromLatin1(hash);
    return QStringLiteral("%1 %2 #%3%4")
        .arg(version->who, version->path)
        .arg(version->serial)
        .arg(version->givenUp ? QStringLiteral(" (given up)") : QString());
}
