/*
 * Computes MD5 hashes as hex text, for one file or for a whole listing. hashWalkedFiles first asks
 * the cache, then shares the unanswered files among several threads and returns the hashes in the
 * order of the input. hashFile reports whether the file still matched its listed stat after
 * reading, and only such hashes are stored. A file that cannot be opened or read gets an empty
 * string.
 */
#include "core/files/file-hasher.h"

#include "core/files/file-hash-cache.h"
#include "core/threads/signal-stack.h"

#include <QCryptographicHash>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr qsizetype kChunkSize = 256 * 1024;

struct HashResult {
    QString hash;
    bool unchangedWhileRead = false;
};

HashResult hashFile(const QByteArray &absolutePath, const FileStat *expected)
{
    // O_NONBLOCK: should the path have turned into a pipe since it was listed, never wait on it.
    const int fd = ::open(absolutePath.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // One buffer per thread, reused for each file that thread reads.
    thread_local std::unique_ptr<char[]> buffer(new char[kChunkSize]);
    QCryptographicHash md5(QCryptographicHash::Md5);
    bool failed = false;
    for (;;) {
        const ssize_t count = ::read(fd, buffer.get(), kChunkSize);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            failed = true;
            break;
        }
        if (count == 0)
            break;
        md5.addData(QByteArrayView(buffer.get(), count));
    }
    HashResult result;
    // An empty file still gets a digest of 32 hex digits, so an empty hash means failure.
    if (!failed) {
        result.hash = QString::fromLatin1(md5.result().toHex());
        struct stat after;
        // Asks the open descriptor, not the path, so the check concerns the file actually read
        // even if the path was replaced meanwhile.
        if (expected && ::fstat(fd, &after) == 0) {
            result.unchangedWhileRead = after.st_size == expected->size
                && qint64(after.st_mtim.tv_sec) * 1000000000 + after.st_mtim.tv_nsec == expected->mtimeNs
                && qint64(after.st_ctim.tv_sec) * 1000000000 + after.st_ctim.tv_nsec == expected->ctimeNs
                && after.st_ino == expected->inode && after.st_dev == expected->device;
        }
    }
    ::close(fd);
    return result;
}

} // namespace

QString md5OfFile(const QByteArray &absolutePath)
{
    return hashFile(absolutePath, nullptr).hash;
}

std::vector<QString> hashWalkedFiles(
    const std::vector<WalkedFile> &files, FileHashCache *cache, const QByteArray &rootFolder)
{
    std::vector<QString> hashes(files.size());
    std::vector<size_t> toRead;
    std::vector<std::optional<QString>> known
        = cache ? cache->lookupListing(rootFolder, files) : std::vector<std::optional<QString>>(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        if (known[i])
            hashes[i] = std::move(*known[i]);
        else
            toRead.push_back(i);
    }

    std::atomic<size_t> next {0};
    auto work = [&] {
        // Each next++ hands out an index once, so no two threads write the same element of hashes
        // and no lock is needed.
        for (size_t k = next++; k < toRead.size(); k = next++) {
            const WalkedFile &file = files[toRead[k]];
            // Taken before opening, so the cache's time margin also covers changes made during the
            // read.
            const qint64 startedNs = FileHashCache::nowNs();
            HashResult result = hashFile(file.absolutePath, &file.stat);
            if (cache && result.unchangedWhileRead)
                cache->store(file.absolutePath, file.stat, result.hash, startedNs);
            hashes[toRead[k]] = std::move(result.hash);
        }
    };
    // The calling thread works too: with 8 ideal threads and 5 files to read, min(7, 2) gives 2
    // helpers; a single file gets none.
    const size_t helpers = std::min<size_t>(std::max(1, QThread::idealThreadCount()) - 1, toRead.size() / 2);
    std::vector<std::jthread> threads;
    for (size_t t = 0; t < helpers; ++t)
        threads.emplace_back([&work] {
            SignalStack::protectCurrentThread();
            work();
        });
    work();
    // Helpers write into hashes, so they must finish before it is returned.
    for (std::jthread &thread : threads)
        thread.join();
    return hashes;
}
