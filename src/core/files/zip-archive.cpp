/*
 * Writes ZIP archives record by record and reads them through libzip. On writing, close() cuts the
 * queued files into pieces, a pipeline compresses them on several threads, and writeEntry() takes
 * the results in the order the pieces were listed. The header each entry returns then goes into
 * the central directory, and the commit comes last. On reading, the constructor lists the entries
 * once, and both extraction methods share readEntry(), differing in where the bytes are kept until
 * the entry is complete.
 */
#include "core/files/zip-archive.h"

#include "core/errors/app-exception.h"
#include "core/files/os-error.h"
#include "core/files/part-file.h"
#include "core/files/piece-pipeline.h"
#include "core/files/zip-deflate.h"
#include "core/files/zip-records.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace {

constexpr zip_uint64_t kChunkSize = 256 * 1024;
constexpr zip_uint32_t kDosDirectoryAttribute = 0x10;

// A failed zip_open() leaves only a code and no archive to ask, so a temporary zip_error_t turns
// it into text, copied into the QString before zip_error_fini() releases it.
QString libzipText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

} // namespace

// The archive as it is written: appends go through a buffer, and a header written earlier
// can be overwritten in place once its entry is complete.
class ZipWriter::ArchiveOutput {
public:
    // An archive holds a website's files, which may include secrets: its user's alone.
    explicit ArchiveOutput(const QString &zipPath)
        : m_path(zipPath)
        , m_file(zipPath, 0600)
    {
        if (!m_file.open())
            throw osError(QStringLiteral("Cannot create file"), QFile::decodeName(m_file.temporaryPath()), errno);
    }

    // Counts appended bytes, buffered ones included: the offset the next append will have in the
    // archive, which may be ahead of what is in the file.
    quint64 position() const { return m_position; }

    void append(const QByteArray &bytes)
    {
        // Waiting bytes must reach the file before a block that bypasses the buffer. With 300 KiB
        // buffered and 900 KiB arriving, the sum passes 1024 KiB, so the 300 are written out and
        // the 900 buffered.
        if (m_buffer.size() + bytes.size() > kBufferSize)
            flush();
        if (bytes.size() >= kBufferSize)
            writeNow(bytes);
        else
            m_buffer.append(bytes);
        m_position += quint64(bytes.size());
    }

    void overwrite(quint64 at, const QByteArray &bytes)
    {
        // The old header may still be in the buffer; flushed after the pwrite(), it would replace
        // the new one. pwrite() leaves the file offset alone, so later appends continue at the
        // end.
        flush();
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t count = ::pwrite(
                m_file.descriptor(), bytes.constData() + done, size_t(bytes.size() - done), off_t(at + done));
            if (count < 0 && errno == EINTR)
                continue;
            // A count of 0 sets no errno, so EIO is reported rather than a stale value.
            if (count <= 0)
                throw osError(QStringLiteral("Cannot write file"), m_path, count < 0 ? errno : EIO);
            done += count;
        }
    }

    void commit()
    {
        flush();
        if (!m_file.commit())
            throw osError(QStringLiteral("Cannot write file"), m_path, errno);
    }

private:
    static constexpr qsizetype kBufferSize = 1024 * 1024;

    void flush()
    {
        if (!m_buffer.isEmpty())
            writeNow(m_buffer);
        m_buffer.clear();
    }
    void writeNow(const QByteArray &bytes)
    {
        if (!m_file.write(bytes))
            throw osError(QStringLiteral("Cannot write file"), m_path, errno);
    }

    QString m_path;
    PartFile m_file;
    QByteArray m_buffer;
    quint64 m_position = 0;
};

namespace {

// Input bytes compressed ahead of the writer at most.
constexpr qint64 kPipelineBudget = 16 * 1024 * 1024;

} // namespace

ZipWriter::ZipWriter(const QString &zipPath, int threads)
    : m_path(zipPath)
    , m_threads(threads > 0 ? threads : std::max(1, QThread::idealThreadCount()))
{
}

ZipWriter::~ZipWriter() = default;

void ZipWriter::addFile(const QString &entryName, const QByteArray &sourcePath, std::time_t modified, qint64 size)
{
    m_sources.push_back({entryName.toUtf8(), sourcePath, modified, size});
}

void ZipWriter::close()
{
    // One flat list holds the pieces of all sources; pieceCounts remembers how many belong to
    // each, so that writeEntry() can find where its entry ends.
    std::vector<ZipDeflate::Piece> pieces;
    std::vector<size_t> pieceCounts;
    for (Source &source : m_sources) {
        // Also fills in a size that was given as negative, which writeEntry() relies on later.
        const std::vector<ZipDeflate::Piece> own = piecesOf(source);
        pieces.insert(pieces.end(), own.begin(), own.end());
        pieceCounts.push_back(own.size());
    }

    // Opened only after piecesOf() has run for every source, so a file that fails there throws
    // before a temporary file is made.
    ArchiveOutput output(m_path);
    PiecePipeline pipeline(std::move(pieces), m_threads, kPipelineBudget);
    std::vector<ZipRecords::EntryHeader> headers;
    headers.reserve(m_sources.size());
    for (size_t i = 0; i < m_sources.size(); ++i)
        headers.push_back(writeEntry(m_sources[i], pieceCounts[i], pipeline, output));

    // Taken after the last entry's data and before the first central header. If the entries end at
    // byte 5000 and the headers take 300, the end records get offset 5000 and size 300; the size
    // is worked out before those records are appended.
    const quint64 centralOffset = output.position();
    for (const ZipRecords::EntryHeader &header : headers)
        output.append(ZipRecords::centralHeader(header));
    output.append(ZipRecords::endRecords(headers.size(), centralOffset, output.position() - centralOffset));
    output.commit();
}

// How a file is compressed is decided before any of it is: by its format, and for a large
// file by a sample of its start. A small file is one piece and may still end up stored.
std::vector<ZipDeflate::Piece> ZipWriter::piecesOf(Source &source)
{
    using ZipDeflate::Mode;
    if (source.size < 0) {
        struct stat st;
        if (::stat(source.path.constData(), &st) != 0)
            throw osError(QStringLiteral("Cannot open file"), QFile::decodeName(source.path), errno);
        source.size = st.st_size;
    }
    // Smaller lets compress() fall back to storing when deflate does not help. That works only for
    // a file in one piece, as the pieces of a larger one must share one method.
    Mode mode = Mode::Smaller;
    if (ZipDeflate::isAlreadyCompressed(source.name))
        mode = Mode::Store;
    else if (source.size > ZipDeflate::kPieceSize)
        mode = ZipDeflate::sampleShrinks(source.path, source.size) ? Mode::Deflate : Mode::Store;
    std::vector<ZipDeflate::Piece> pieces;
    qint64 offset = 0;
    // The body runs at least once, so an empty file still gets one piece of length 0, marked last.
    // With a piece size of P, a file of 2P + 1 bytes gives lengths P, P and 1.
    do {
        const qint64 length = std::min(ZipDeflate::kPieceSize, source.size - offset);
        pieces.push_back({source.path, offset, length, mode, offset + length == source.size});
        offset += length;
    } while (offset < source.size);
    return pieces;
}

// Must take exactly pieceCount results from the pipeline: one more or fewer would give every later
// entry the wrong data.
ZipRecords::EntryHeader ZipWriter::writeEntry(
    const Source &source, size_t pieceCount, PiecePipeline &pipeline, ArchiveOutput &output)
{
    ZipRecords::EntryHeader header;
    header.name = source.name;
    header.modified = source.modified;
    // Read before the header is appended; the central record needs it, and so does the overwrite
    // of a large entry's header.
    header.localHeaderOffset = output.position();
    if (pieceCount == 1) {
        // Known in full before anything of it is written.
        const ZipDeflate::Compressed piece = pipeline.next();
        header.method = piece.deflated ? ZipRecords::Method::Deflate : ZipRecords::Method::Store;
        // The length actually read, not source.size: a file read whole may have changed since it
        // was listed.
        header.uncompressedSize = quint64(piece.length);
        header.zip64Sizes = ZipRecords::needsZip64Sizes(header.uncompressedSize);
        header.crc = piece.crc;
        header.compressedSize = quint64(piece.data.size());
        output.append(ZipRecords::localHeader(header));
        output.append(piece.data);
        return header;
    }
    // Sizes and CRC are known at the end: the header is written again then, at the same length.
    header.uncompressedSize = quint64(source.size);
    // Settled here for good, from the listed size. The ZIP64 fields lengthen the local header, so
    // adding them at the end would overwrite the start of the entry's data.
    header.zip64Sizes = ZipRecords::needsZip64Sizes(header.uncompressedSize);
    // Looks at the first piece without taking it; piecesOf() gives all pieces of a file the same
    // mode.
    const bool stored = pipeline.upcoming().mode == ZipDeflate::Mode::Store;
    header.method = stored ? ZipRecords::Method::Store : ZipRecords::Method::Deflate;
    output.append(ZipRecords::localHeader(header));
    for (size_t k = 0; k < pieceCount; ++k) {
        const ZipDeflate::Compressed piece = pipeline.next();
        // For pieces A, B and C the value goes from the CRC of A to that of AB, then ABC, without
        // reading the file again. The length is that of the uncompressed input, because the CRC
        // covers the file's content.
        header.crc = k == 0 ? piece.crc : ZipDeflate::combineCrc(header.crc, piece.crc, piece.length);
        header.compressedSize += quint64(piece.data.size());
        output.append(piece.data);
    }
    // The ZIP64 decision leaves room for what deflate adds to incompressible data.
    if (!header.zip64Sizes && header.compressedSize >= std::numeric_limits<quint32>::max())
        throw AppException::withText(
            QStringLiteral("The entry outgrew its headers, path = '%1'").arg(QFile::decodeName(source.path)));
    output.overwrite(header.localHeaderOffset, ZipRecords::localHeader(header));
    return header;
}

ZipReader::ZipReader(const QString &zipPath, Opening opening)
{
    int code = 0;
    const int flags = opening == Opening::Strict ? ZIP_RDONLY | ZIP_CHECKCONS : ZIP_RDONLY;
    m_archive = zip_open(QFile::encodeName(zipPath).constData(), flags, &code);
    if (!m_archive)
        throw AppException::withText(QStringLiteral("%1, path = '%2'").arg(libzipText(code), zipPath));
    const zip_int64_t count = zip_get_num_entries(m_archive, 0);
    // A negative count, cast to size_t, would ask for an enormous reservation.
    m_entries.reserve(size_t(std::max<zip_int64_t>(count, 0)));
    for (zip_int64_t i = 0; i < count; ++i) {
        // Names not flagged as UTF-8 are converted by libzip, so fromUtf8() below suits them too.
        const char *name = zip_get_name(m_archive, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!name)
            throw AppException::withText(QString::fromUtf8(zip_strerror(m_archive)));
        Entry entry;
        entry.index = zip_uint64_t(i);
        entry.name = QString::fromUtf8(name);
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(m_archive, zip_uint64_t(i), 0, &stat) != 0)
            throw AppException::withText(QString::fromUtf8(zip_strerror(m_archive)));
        // Without a valid size the entry stays at sizeKnown = false, and readEntry() applies no
        // limit to it.
        if (stat.valid & ZIP_STAT_SIZE) {
            entry.uncompressedSize = stat.size;
            entry.sizeKnown = true;
        }
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(m_archive, zip_uint64_t(i), 0, &system, &attributes) == 0) {
            if (system == ZIP_OPSYS_UNIX) {
                // Unix archives keep st_mode in the upper 16 bits, so a mode of 0120777 there
                // marks a symbolic link. The DOS attributes read otherwise have no such type, and
                // markedSymlink stays false.
                const mode_t type = (attributes >> 16) & S_IFMT;
                entry.markedDirectory = type == S_IFDIR;
                entry.markedSymlink = type == S_IFLNK;
            } else {
                entry.markedDirectory = (attributes & kDosDirectoryAttribute) != 0;
            }
        }
        m_entries.push_back(std::move(entry));
    }
}

ZipReader::~ZipReader()
{
    if (m_archive)
        zip_discard(m_archive);
}

namespace {

// The entry's bytes, chunk by chunk, into write(); an entry that outgrows the size it claims is
// stopped at once (the free-space check trusted that size) rather than filling the disk before its
// checksum is read.
void readEntry(zip_t *archive, const ZipReader::Entry &entry, const QByteArray &target,
    const std::function<bool(QByteArrayView)> &write)
{
    const auto entryError = [&entry](const QString &text) {
        return AppException::withText(QStringLiteral("%1, entry = '%2'").arg(text, entry.name));
    };
    std::unique_ptr<zip_file_t, int (*)(zip_file_t *)> file(zip_fopen_index(archive, entry.index, 0), zip_fclose);
    if (!file)
        throw entryError(QString::fromUtf8(zip_strerror(archive)));
    // Kept per thread, so extracting many small entries does not allocate 256 KiB for each.
    thread_local std::unique_ptr<char[]> buffer(new char[kChunkSize]);
    quint64 total = 0;
    for (;;) {
        const zip_int64_t count = zip_fread(file.get(), buffer.get(), kChunkSize);
        // libzip compares the checksum at the end of the data, so a mismatch arrives here after
        // the bytes have already gone to write(). Callers must therefore not treat the target as
        // complete before this function returns.
        if (count < 0)
            throw entryError(QString::fromUtf8(zip_file_strerror(file.get())));
        if (count == 0)
            break;
        total += quint64(count);
        // Checked before the chunk is written: with a claim of 100 bytes, a first read of 101
        // throws and nothing reaches the disk.
        if (entry.sizeKnown && total > entry.uncompressedSize)
            throw entryError(QStringLiteral("The entry is larger than the archive claims"));
        if (!write(QByteArrayView(buffer.get(), count)))
            throw osError(QStringLiteral("Cannot write file"), QFile::decodeName(target), errno);
    }
}

// All of bytes into fd; false with errno set when the disk refuses.
bool writeAll(int fd, QByteArrayView bytes)
{
    // write() may accept less than asked: if it takes 100 of 256 KiB, the next call offers the
    // remaining 156. Empty input succeeds without a call.
    for (const char *next = bytes.data(), *end = next + bytes.size(); next < end;) {
        const ssize_t done = ::write(fd, next, size_t(end - next));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            if (done == 0)
                errno = EIO;
            return false;
        }
        next += done;
    }
    return true;
}

} // namespace

void ZipReader::extractNewTo(const Entry &entry, const QByteArray &target) const
{
    // With O_EXCL, success means this call created the file, so removing it after a failure cannot
    // delete an earlier one. The umask narrows 0666 to the final mode.
    const int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        if (errno == EEXIST)
            return extractTo(entry, target);
        throw osError(QStringLiteral("Cannot create file"), QFile::decodeName(target), errno);
    }
    // Until the whole entry is written and its checksum holds, a failure takes the file away.
    struct Written {
        int fd;
        const QByteArray &target;
        bool complete = false;
        ~Written()
        {
            if (fd >= 0)
                ::close(fd);
            if (!complete)
                ::unlink(target.constData());
        }
    } written {fd, target, false};
    readEntry(m_archive, entry, target, [fd](QByteArrayView bytes) { return writeAll(fd, bytes); });
    // Closed by hand because close() can be the first to report a failed write. Clearing
    // written.fd beforehand prevents a second close, which could hit a descriptor reused by
    // another thread; complete is still false, so a failure here removes the file.
    written.fd = -1;
    if (::close(fd) != 0)
        throw osError(QStringLiteral("Cannot write file"), QFile::decodeName(target), errno);
    written.complete = true;
}

void ZipReader::extractTo(const Entry &entry, const QByteArray &target) const
{
    PartFile part(QFile::decodeName(target));
    if (!part.open())
        throw osError(QStringLiteral("Cannot create file"), QFile::decodeName(part.temporaryPath()), errno);
    readEntry(m_archive, entry, target, [&part](QByteArrayView bytes) { return part.write(bytes); });
    // Replacing a file keeps its permissions, as writing into it would.
    struct stat existing;
    // Must come before the commit, after which target is the new file. lstat() keeps a link from
    // lending the mode of the file it points to, and 07777 drops the type bits.
    if (::lstat(target.constData(), &existing) == 0 && S_ISREG(existing.st_mode))
        ::fchmod(part.descriptor(), existing.st_mode & 07777);
    if (!part.commit())
        throw osError(QStringLiteral("Cannot write file"), QFile::decodeName(target), errno);
}
