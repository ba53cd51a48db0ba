#pragma once

#include "core/files/local-tree-walker.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QString>
#include <optional>
#include <vector>

// Hashes of files keyed by absolute path, valid while the file's stat (size, mtime, ctime,
// inode, device) is unchanged. Like version-control index files, it distrusts a hash taken
// too soon after the file's last change: a write in the same clock tick as the hashing could
// leave every stat field as it was. Such an entry is not answered, so the file is read again.
//
// With a storage path the cache outlives the process: it is read on first use and written
// (atomically, at most every kSaveIntervalMs) after listings that changed it. A missing or
// damaged file only means an empty cache.
class FileHashCache {
public:
    // Time stamps of file systems lag the clock (coarse kernel clock) or are rounded
    // (to 1 or 2 seconds on some volumes); changes closer than this to a hash are distrusted.
    static constexpr qint64 kRacyMarginNs = 2'000'000'000;
    static constexpr qint64 kSaveIntervalMs = 30'000;

    explicit FileHashCache(QString storagePath = QString());
    ~FileHashCache();
    FileHashCache(const FileHashCache &) = delete;
    FileHashCache &operator=(const FileHashCache &) = delete;
    // The per-user cache folder's "file-hashes.cache".
    static QString defaultStoragePath();

    std::optional<QString> lookup(const QByteArray &absolutePath, const FileStat &stat) const;
    // For a listing of rootFolder that found exactly `files`: what lookup answers for each, in
    // the same order, and the entries below rootFolder that are not among them forgotten. One
    // lock for the whole listing.
    std::vector<std::optional<QString>> lookupListing(
        const QByteArray &rootFolder, const std::vector<WalkedFile> &files);
    // hashedAtNs: the wall-clock time just before the file was opened for hashing.
    void store(const QByteArray &absolutePath, const FileStat &stat, const QString &hash, qint64 hashedAtNs);
    qsizetype size() const;
    // Writes the cache when it changed and the last write is old enough (or `force`).
    void save(bool force = false);

    static qint64 nowNs();
    // Forgets every hash of every cache of this process, in memory and stored, and the
    // stored hashes at the default path: on sign-out, as they tell which files the user has.
    static void forgetAll();

private:
    struct Entry {
        FileStat stat;
        QString hash;
        qint64 hashedAtNs = 0;
        quint64 seenInListing = 0; // which lookupListing saw it last
    };
    static std::optional<QString> answer(const Entry &entry, const FileStat &stat);
    void loadOnce() const; // with m_mutex held
    void forget();

    QString m_storagePath;
    mutable QMutex m_mutex;
    mutable bool m_loaded = false;
    mutable QHash<QByteArray, Entry> m_entries;
    quint64 m_listings = 0;
    bool m_dirty = false;
    QElapsedTimer m_sinceSave;
    QMutex m_saveMutex;
};
