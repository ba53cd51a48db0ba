/*
 * Remembers file hashes by absolute path, so that a file whose stat has not changed need not be
 * read again. A mutex covers each access to the table.
 */
#include "services/file-hash-cache.h"

#include <QMutexLocker>
#include <algorithm>
#include <ctime>

std::optional<QString> FileHashCache::lookup(const QByteArray &absolutePath, const FileStat &stat) const
{
    QMutexLocker lock(&m_mutex);
    const auto found = m_entries.constFind(absolutePath);
    if (found == m_entries.constEnd() || !(found->stat == stat))
        return std::nullopt;
    // A file touched shortly before it was hashed could change again without its timestamps
    // moving, so such an entry is not used.
    if (std::max(stat.mtimeNs, stat.ctimeNs) + kRacyMarginNs >= found->hashedAtNs)
        return std::nullopt;
    return found->hash;
}

void FileHashCache::store(const QByteArray &absolutePath, const FileStat &stat, const QString &hash, qint64 hashedAtNs)
{
    QMutexLocker lock(&m_mutex);
    m_entries.insert(absolutePath, Entry{stat, hash, hashedAtNs});
}

void FileHashCache::retainOnly(const QByteArray &rootFolder, const QSet<QByteArray> &seen)
{
    // The closing slash keeps "/www/site2" out of a clean-up of "/www/site".
    const QByteArray prefix = rootFolder.endsWith('/') ? rootFolder : rootFolder + '/';
    QMutexLocker lock(&m_mutex);
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it.key().startsWith(prefix) && !seen.contains(it.key()))
            it = m_entries.erase(it);
        else
            ++it;
    }
}

qsizetype FileHashCache::size() const
{
    QMutexLocker lock(&m_mutex);
    return m_entries.size();
}

qint64 FileHashCache::nowNs()
{
    timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}
