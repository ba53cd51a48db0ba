/*
 * Remembers file hashes in a table guarded by m_mutex and answers from it only while a file's stat
 * still matches. The table is loaded from disk on first use; lookupListing answers a whole listing
 * and prunes entries below its root, store adds fresh hashes, and save writes a snapshot. Live
 * caches register themselves in g_live so that forgetAll can clear them together. Locks are taken
 * in the order g_liveLock, m_saveMutex, m_mutex; another order could deadlock.
 */
#include "core/files/file-hash-cache.h"

#include "core/errors/app-exception.h"
#include "core/files/user-only-files.h"
#include "core/logging/app-logger.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <algorithm>
#include <ctime>
#include <unistd.h>

namespace {

constexpr quint32 kMagic = 0x56484331; // "VHC1"
// loadOnce refuses other numbers, so a change to the stored fields or their order needs a new one.
constexpr quint32 kFormat = 1;

QMutex g_liveLock;
QSet<FileHashCache *> g_live;

} // namespace

FileHashCache::FileHashCache(QString storagePath)
    : m_storagePath(std::move(storagePath))
{
    // Without a storage path there is nothing to read, so the cache counts as loaded from the
    // start.
    m_loaded = m_storagePath.isEmpty();
    QMutexLocker lock(&g_liveLock);
    g_live.insert(this);
}

FileHashCache::~FileHashCache()
{
    QMutexLocker lock(&g_liveLock);
    g_live.remove(this);
}

void FileHashCache::forget()
{
    QMutexLocker saving(&m_saveMutex); // a save in progress ends first, or it would write them back
    QMutexLocker lock(&m_mutex);
    m_entries.clear();
    // Marks the emptied table as current, so a later lookup does not try the disk again.
    m_loaded = true;
    m_dirty = false;
    if (!m_storagePath.isEmpty())
        QFile::remove(m_storagePath);
}

void FileHashCache::forgetAll()
{
    {
        QMutexLocker lock(&g_liveLock);
        // The lock is held throughout the loop, so a cache being destroyed waits in its destructor
        // and no pointer here goes stale.
        for (FileHashCache *cache : std::as_const(g_live))
            cache->forget();
    }
    // Removed separately, because there may be no live cache that uses the default path.
    QFile::remove(defaultStoragePath());
}

QString FileHashCache::defaultStoragePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/file-hashes.cache");
}

void FileHashCache::loadOnce() const
{
    if (m_loaded)
        return;
    // Set before reading, so a missing or damaged file is tried once and not at every lookup.
    m_loaded = true;
    QFile file(m_storagePath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QDataStream in(&file);
    // Must equal the version set in save, as it fixes how the fields are encoded.
    in.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0, format = 0;
    qint64 count = 0;
    in >> magic >> format >> count;
    if (magic != kMagic || format != kFormat || count < 0)
        return;
    // Filled apart from m_entries, so a file that breaks off halfway leaves no partial table
    // behind.
    QHash<QByteArray, Entry> loaded;
    // The stored count is only a hint: a damaged one must not ask for an impossible allocation.
    loaded.reserve(qsizetype(std::min<qint64>(count, 1 << 20)));
    for (qint64 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        QByteArray path;
        Entry entry;
        in >> path >> entry.stat.size >> entry.stat.mtimeNs >> entry.stat.ctimeNs >> entry.stat.inode
            >> entry.stat.device >> entry.hash >> entry.hashedAtNs;
        // Files that are gone (a removed website) are dropped here, or they would stay forever.
        if (in.status() == QDataStream::Ok && ::access(path.constData(), F_OK) == 0)
            loaded.insert(path, entry);
    }
    // Both directions are checked: too few records fail the stream, and bytes left after the
    // counted records mean the count does not fit.
    if (in.status() != QDataStream::Ok || !in.atEnd()) {
        AppLogger::log(QStringLiteral("FileHashCache: stored hashes unreadable, starting empty"),
            {{QStringLiteral("path"), m_storagePath}});
        return;
    }
    m_entries = std::move(loaded);
}

std::optional<QString> FileHashCache::answer(const Entry &entry, const FileStat &stat)
{
    if (!(entry.stat == stat))
        return std::nullopt;
    // With a margin of 2 s, a file last changed at 10 s and hashed at 12 s is refused, since 12 >=
    // 12; hashed at 13 s it is answered.
    if (std::max(stat.mtimeNs, stat.ctimeNs) + kRacyMarginNs >= entry.hashedAtNs)
        return std::nullopt;
    return entry.hash;
}

std::optional<QString> FileHashCache::lookup(const QByteArray &absolutePath, const FileStat &stat) const
{
    QMutexLocker lock(&m_mutex);
    loadOnce();
    const auto found = m_entries.constFind(absolutePath);
    if (found == m_entries.constEnd())
        return std::nullopt;
    return answer(*found, stat);
}

std::vector<std::optional<QString>> FileHashCache::lookupListing(
    const QByteArray &rootFolder, const std::vector<WalkedFile> &files)
{
    std::vector<std::optional<QString>> answers(files.size());
    // The slash keeps a listing of "/a/site" from pruning entries of "/a/site2".
    const QByteArray prefix = rootFolder.endsWith('/') ? rootFolder : rootFolder + '/';
    QMutexLocker lock(&m_mutex);
    loadOnce();
    // Counted up before use, so the first listing is 1 and never equals the 0 of entries that no
    // listing has seen.
    const quint64 listing = ++m_listings;
    for (size_t i = 0; i < files.size(); ++i) {
        const auto found = m_entries.find(files[i].absolutePath);
        if (found == m_entries.end())
            continue;
        // Marked even when answer refuses the hash: the file still exists, and store will replace
        // the entry once it is read again.
        found->seenInListing = listing;
        answers[i] = answer(*found, files[i].stat);
    }
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->seenInListing != listing && it.key().startsWith(prefix)) {
            it = m_entries.erase(it);
            m_dirty = true;
        } else {
            ++it;
        }
    }
    return answers;
}

void FileHashCache::store(const QByteArray &absolutePath, const FileStat &stat, const QString &hash, qint64 hashedAtNs)
{
    QMutexLocker lock(&m_mutex);
    loadOnce();
    m_entries.insert(absolutePath, Entry {stat, hash, hashedAtNs});
    m_dirty = true;
}

qsizetype FileHashCache::size() const
{
    QMutexLocker lock(&m_mutex);
    loadOnce();
    return m_entries.size();
}

void FileHashCache::save(bool force)
{
    if (m_storagePath.isEmpty())
        return;
    QMutexLocker saving(&m_saveMutex); // one writer at a time; listings go on meanwhile
    QHash<QByteArray, Entry> snapshot;
    {
        QMutexLocker lock(&m_mutex);
        // The timer is invalid until the first write, so that one is due at once. After it, a
        // change 10 s later waits and one at 30 s is written, unless forced.
        const bool due = !m_sinceSave.isValid() || m_sinceSave.elapsed() >= kSaveIntervalMs;
        if (!m_dirty || (!force && !due))
            return;
        snapshot = m_entries;
        // Cleared together with taking the snapshot, so a store that arrives during the write sets
        // it again and is not lost.
        m_dirty = false;
        m_sinceSave.start();
    }
    QSaveFile file(m_storagePath);
    if (UserOnlyFiles::open(file)) {
        QDataStream out(&file);
        out.setVersion(QDataStream::Qt_6_4);
        out << kMagic << kFormat << qint64(snapshot.size());
        for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it) {
            const Entry &entry = it.value();
            out << it.key() << entry.stat.size << entry.stat.mtimeNs << entry.stat.ctimeNs << entry.stat.inode
                << entry.stat.device << entry.hash << entry.hashedAtNs;
        }
        if (out.status() == QDataStream::Ok && file.commit())
            return;
    }
    // Not fatal: the hashes are only read again next time.
    AppLogger::log(QStringLiteral("FileHashCache: could not store hashes"),
        {{QStringLiteral("path"), m_storagePath}, {QStringLiteral("error"), file.errorString()}});
    QMutexLocker lock(&m_mutex);
    // Restores the flag after a failed write. The timer already runs, so an unforced retry waits
    // for the interval.
    m_dirty = true;
}

qint64 FileHashCache::nowNs()
{
    timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}
