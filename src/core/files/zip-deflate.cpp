#include "core/files/zip-deflate.h"

#include "core/errors/app-exception.h"
#include "core/files/os-error.h"

#include <QFile>
#include <QSet>
#include <cerrno>
#include <fcntl.h>
#include <libdeflate.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace ZipDeflate {

namespace {

constexpr qint64 kWindow = 32 * 1024;

class Descriptor {
public:
    explicit Descriptor(const QByteArray &path)
        // O_NONBLOCK: should the path have turned into a pipe since it was listed, never wait on it.
        : m_fd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK))
    {
        if (m_fd < 0)
            throw osError(QStringLiteral("Cannot open file"), QFile::decodeName(path), errno);
    }
    ~Descriptor() { ::close(m_fd); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// A file read whole for its entry may have changed since it was listed: its content as it is
// now is archived, as long as it still looks like a file archived whole.
constexpr qint64 kWholeFileLimit = 64 * 1024 * 1024;

AppException changedWhileArchived(const QByteArray &path)
{
    return AppException::withText(
        QStringLiteral("The file changed while it was archived, path = '%1'").arg(QFile::decodeName(path)));
}

// Up to length bytes at offset, fewer only at the end of the file.
qint64 readAt(const Descriptor &file, const QByteArray &path, char *into, qint64 offset, qint64 length)
{
    qint64 done = 0;
    while (done < length) {
        const ssize_t count = ::pread(file.fd(), into + done, size_t(length - done), off_t(offset + done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throw osError(QStringLiteral("Cannot read file"), QFile::decodeName(path), errno);
        if (count == 0)
            break;
        done += count;
    }
    return done;
}

// Exactly length bytes at offset: the pieces of a large file were cut by its listed size.
QByteArray readRange(const Descriptor &file, const QByteArray &path, qint64 offset, qint64 length)
{
    QByteArray bytes(length, Qt::Uninitialized);
    if (readAt(file, path, bytes.data(), offset, length) != length)
        throw changedWhileArchived(path);
    return bytes;
}

QByteArray readWhole(const Descriptor &file, const QByteArray &path, qint64 listedSize)
{
    // One byte more than listed, so a file that has not changed is read in one go.
    QByteArray bytes(listedSize + 1, Qt::Uninitialized);
    qint64 done = 0;
    for (;;) {
        done += readAt(file, path, bytes.data() + done, done, bytes.size() - done);
        if (done < bytes.size())
            break;
        if (bytes.size() > kWholeFileLimit)
            throw changedWhileArchived(path);
        bytes.resize(bytes.size() * 2);
    }
    bytes.truncate(done);
    return bytes;
}

// One deflate state per thread, reset for each piece: setting one up costs more than
// deflating a small file.
z_stream &threadStream()
{
    struct Stream {
        z_stream stream {};
        bool ready = false;
        ~Stream()
        {
            if (ready)
                deflateEnd(&stream);
        }
    };
    thread_local Stream state;
    if (!state.ready) {
        if (deflateInit2(&state.stream, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw AppException::withText(QStringLiteral("Cannot start deflate"));
        state.ready = true;
    } else {
        deflateReset(&state.stream);
    }
    return state.stream;
}

// A whole file in one deflate stream, with libdeflate: about twice as fast as zlib at the same
// level, and as small. Empty when it does not fit in maxSize.
QByteArray deflateWhole(const QByteArray &input, qsizetype maxSize)
{
    thread_local std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor *)> compressor(
        libdeflate_alloc_compressor(kLevel), libdeflate_free_compressor);
    if (!compressor)
        throw AppException::withText(QStringLiteral("Cannot start deflate"));
    QByteArray output(maxSize, Qt::Uninitialized);
    const size_t size = libdeflate_deflate_compress(
        compressor.get(), input.constData(), size_t(input.size()), output.data(), size_t(output.size()));
    output.truncate(qsizetype(size));
    return output;
}

// A piece of a stream with zlib, which (unlike libdeflate) can end it on a byte boundary
// without marking it final.
QByteArray deflateBytes(const QByteArray &input, const QByteArray &dictionary, bool last)
{
    z_stream &stream = threadStream();
    if (!dictionary.isEmpty())
        deflateSetDictionary(&stream, reinterpret_cast<const Bytef *>(dictionary.constData()), uInt(dictionary.size()));
    // The bound covers a finished stream; a sync flush adds at most a few bytes more.
    QByteArray output(qsizetype(deflateBound(&stream, uLong(input.size()))) + 16, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData()));
    stream.avail_in = uInt(input.size());
    stream.next_out = reinterpret_cast<Bytef *>(output.data());
    stream.avail_out = uInt(output.size());
    const int result = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
    if ((last && result != Z_STREAM_END) || (!last && result != Z_OK) || stream.avail_in != 0)
        throw AppException::withText(QStringLiteral("Deflate failed"));
    output.truncate(output.size() - qsizetype(stream.avail_out));
    return output;
}

} // namespace

Compressed compress(const Piece &piece)
{
    const Descriptor file(piece.sourcePath);
    const bool whole = piece.offset == 0 && piece.last;
    QByteArray input = whole ? readWhole(file, piece.sourcePath, piece.length)
                             : readRange(file, piece.sourcePath, piece.offset, piece.length);
    if (!whole && piece.last) {
        struct stat now;
        if (::fstat(file.fd(), &now) != 0 || now.st_size != piece.offset + piece.length)
            throw changedWhileArchived(piece.sourcePath);
    }
    Compressed result;
    result.length = input.size();
    result.crc = quint32(::crc32_z(0, reinterpret_cast<const Bytef *>(input.constData()), z_size_t(input.size())));
    if (piece.mode == Mode::Store) {
        result.data = std::move(input);
        return result;
    }
    if (whole) {
        // Smaller: only a result shorter than the file itself is worth having.
        const qsizetype room = piece.mode == Mode::Smaller
            ? input.size() - 1
            : qsizetype(libdeflate_deflate_compress_bound(nullptr, size_t(input.size())));
        QByteArray deflated = room > 0 ? deflateWhole(input, room) : QByteArray();
        if (deflated.isEmpty() && piece.mode == Mode::Smaller) {
            result.data = std::move(input);
            return result;
        }
        if (deflated.isEmpty())
            throw AppException::withText(QStringLiteral("Deflate failed"));
        result.data = std::move(deflated);
        result.deflated = true;
        return result;
    }
    const qint64 dictionaryStart = std::max<qint64>(0, piece.offset - kWindow);
    const QByteArray dictionary = readRange(file, piece.sourcePath, dictionaryStart, piece.offset - dictionaryStart);
    result.data = deflateBytes(input, dictionary, piece.last);
    result.deflated = true;
    return result;
}

bool isAlreadyCompressed(const QByteArray &name)
{
    static const QSet<QByteArray> extensions {"png", "jpg", "jpeg", "gif", "webp", "avif", "mp4", "webm", "mov", "mp3",
        "ogg", "woff", "woff2", "zip", "gz", "br", "7z", "pdf"};
    const qsizetype dot = name.lastIndexOf('.');
    if (dot < 0 || name.indexOf('/', dot) >= 0)
        return false;
    return extensions.contains(name.mid(dot + 1).toLower());
}

bool sampleShrinks(const QByteArray &sourcePath, qint64 size)
{
    const Descriptor file(sourcePath);
    const QByteArray sample = readRange(file, sourcePath, 0, std::min(size, kSampleSize));
    return sample.size() > 1 && !deflateWhole(sample, sample.size() - 1).isEmpty();
}

quint32 combineCrc(quint32 first, quint32 second, qint64 secondLength)
{
    return quint32(crc32_combine(first, second, z_off_t(secondLength)));
}

} // namespace ZipDeflate
