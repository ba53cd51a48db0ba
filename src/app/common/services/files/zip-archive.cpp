/*
 * Writes and reads ZIP archives through libzip, turning its failures into exceptions. The writer
 * only registers files in addFile() and produces the archive in close(); if it is destroyed before
 * that, the pending archive is discarded. The reader collects the facts about every entry when it
 * opens, and extractTo() then unpacks single entries through a PartFile.
 */
#include "services/files/zip-archive.h"

#include "errors/app-exception.h"
#include "services/files/os-error.h"
#include "services/files/part-file.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace {

constexpr zip_uint64_t kChunkSize = 256 * 1024;
// The directory bit of the DOS attribute byte, consulted for entries not marked as made on Unix.
constexpr zip_uint32_t kDosDirectoryAttribute = 0x10;
// zlib's default level; libzip's own "default" (0) would mean the slowest, level 9.
constexpr zip_uint32_t kDeflateLevel = 6;

QString libzipText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

// The archive of an empty folder: libzip writes no file at all for it.
void writeEmptyArchive(const QString &zipPath)
{
    PartFile file(zipPath);
    if (!file.open())
        throw osError(QStringLiteral("Cannot create file"), QFile::decodeName(file.temporaryPath()), errno);
    // An archive without entries is just its 22-byte end record: the four signature bytes, then
    // zeros for the counts, sizes and comment length.
    static const char endOfCentralDirectory[22] = {'P', 'K', 5, 6};
    if (!file.write(QByteArrayView(endOfCentralDirectory, sizeof endOfCentralDirectory)) || !file.commit())
        throw osError(QStringLiteral("Cannot write file"), zipPath, errno);
}

} // namespace

ZipWriter::ZipWriter(const QString &zipPath)
    : m_path(zipPath)
{
    int code = 0;
    m_archive = zip_open(QFile::encodeName(zipPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!m_archive)
        throw AppException::withText(QStringLiteral("%1, path = '%2'").arg(libzipText(code), zipPath));
}

ZipWriter::~ZipWriter()
{
    if (m_archive)
        zip_discard(m_archive);
}

void ZipWriter::addFile(const QString &entryName, const QByteArray &sourcePath, std::time_t modified)
{
    zip_source_t *source = zip_source_file(m_archive, sourcePath.constData(), 0, 0);
    if (!source)
        throw AppException::withText(QString::fromUtf8(zip_strerror(m_archive)));
    // On success the archive owns the source and frees it itself; only a failed call leaves that
    // to us.
    const zip_int64_t index = zip_file_add(m_archive, entryName.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        throw AppException::withText(QString::fromUtf8(zip_strerror(m_archive)));
    }
    // For Unix the file mode sits in the upper 16 bits of the attributes: S_IFREG | 0644 is
    // 0x81A4, stored as 0x81A40000. ZipReader shifts it back by 16 to find the type.
    if (zip_set_file_compression(m_archive, index, ZIP_CM_DEFLATE, kDeflateLevel) != 0
        || zip_file_set_external_attributes(m_archive, index, 0, ZIP_OPSYS_UNIX, zip_uint32_t(S_IFREG | 0644) << 16)
            != 0
        || zip_file_set_mtime(m_archive, index, modified, 0) != 0)
        throw AppException::withText(QString::fromUtf8(zip_strerror(m_archive)));
    ++m_count;
}

// Call it once, after the last addFile(): the handle is null afterwards. The source files must
// still exist here, as this is when they are read.
void ZipWriter::close()
{
    if (m_count == 0) {
        zip_discard(m_archive);
        m_archive = nullptr;
        writeEmptyArchive(m_path);
        return;
    }
    // On failure libzip leaves the archive open, so the handle is kept for the destructor to
    // discard.
    if (zip_close(m_archive) != 0)
        throw AppException::withText(QString::fromUtf8(zip_strerror(m_archive)));
    m_archive = nullptr;
}

ZipReader::ZipReader(const QString &zipPath, Opening opening)
{
    int code = 0;
    const int flags = opening == Opening::Strict ? ZIP_RDONLY | ZIP_CHECKCONS : ZIP_RDONLY;
    m_archive = zip_open(QFile::encodeName(zipPath).constData(), flags, &code);
    if (!m_archive)
        throw AppException::withText(QStringLiteral("%1, path = '%2'").arg(libzipText(code), zipPath));
    const zip_int64_t count = zip_get_num_entries(m_archive, 0);
    // The count is -1 on failure, which would turn into a huge size without the clamp.
    m_entries.reserve(size_t(std::max<zip_int64_t>(count, 0)));
    for (zip_int64_t i = 0; i < count; ++i) {
        // With this flag libzip converts names in the old DOS encoding to UTF-8, so one decoding
        // fits both kinds.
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
        // libzip flags the fields it could fill. Without a size, sizeKnown stays false and
        // extractTo() applies no size limit.
        if (stat.valid & ZIP_STAT_SIZE) {
            entry.uncompressedSize = stat.size;
            entry.sizeKnown = true;
        }
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(m_archive, zip_uint64_t(i), 0, &system, &attributes) == 0) {
            if (system == ZIP_OPSYS_UNIX) {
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

void ZipReader::extractTo(const Entry &entry, const QByteArray &target) const
{
    const auto entryError = [&entry](const QString &text) {
        return AppException::withText(QStringLiteral("%1, entry = '%2'").arg(text, entry.name));
    };
    // The deleter closes the entry on every way out, exceptions included.
    std::unique_ptr<zip_file_t, int (*)(zip_file_t *)> file(zip_fopen_index(m_archive, entry.index, 0), zip_fclose);
    if (!file)
        throw entryError(QString::fromUtf8(zip_strerror(m_archive)));

    PartFile part(QFile::decodeName(target));
    if (!part.open())
        throw osError(QStringLiteral("Cannot create file"), QFile::decodeName(part.temporaryPath()), errno);

    // One buffer per thread, reused from entry to entry.
    thread_local std::unique_ptr<char[]> buffer(new char[kChunkSize]);
    quint64 written = 0;
    for (;;) {
        const zip_int64_t count = zip_fread(file.get(), buffer.get(), kChunkSize);
        // A negative count also reports a checksum mismatch, found when the end of the entry is
        // reached, so commit() below runs only after a complete and matching read.
        if (count < 0)
            throw entryError(QString::fromUtf8(zip_file_strerror(file.get())));
        if (count == 0)
            break;
        // The free-space check trusted the claimed size: an entry that outgrows it is stopped at
        // once rather than filling the disk before its checksum is read.
        written += quint64(count);
        if (entry.sizeKnown && written > entry.uncompressedSize)
            throw entryError(QStringLiteral("The entry is larger than the archive claims"));
        if (!part.write(QByteArrayView(buffer.get(), count)))
            throw osError(QStringLiteral("Cannot write file"), QFile::decodeName(target), errno);
    }
    // Replacing a file keeps its permissions, as writing into it would.
    struct stat existing;
    // lstat() looks at a link itself, so a link at the target lends no permissions. This has to
    // happen before commit(), while the old file is still there; the mask 07777 drops the type
    // bits and keeps the mode bits.
    if (::lstat(target.constData(), &existing) == 0 && S_ISREG(existing.st_mode))
        ::fchmod(part.descriptor(), existing.st_mode & 07777);
    if (!part.commit())
        throw osError(QStringLiteral("Cannot write file"), QFile::decodeName(target), errno);
}
