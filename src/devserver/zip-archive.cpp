/*
 * Reads, unpacks and writes ZIP files through libzip. Reading goes through a handle that closes
 * itself, and entry names pass PathGuard before anything reaches the disk. Unpacking makes two
 * passes, because the shared top folder can be known only after all usable names have been
 * collected. Writing manages its archive by hand, since closing is what produces the file and can
 * fail.
 */
#include "zip-archive.h"

#include "services/path-guard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <memory>
#include <sys/stat.h>
#include <zip.h>

namespace ZipArchive {

namespace {

// zip_discard() closes without writing anything back, which suits archives opened only for
// reading.
struct ZipCloser {
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;

ZipHandle openForReading(const QString &zipPath)
{
    // QFileInfo gives size 0 for a missing file as well as an empty one, so neither yields a
    // handle.
    if (QFileInfo(zipPath).size() == 0)
        return nullptr;
    int error = 0;
    return ZipHandle(zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
}

// The Unix file mode sits in the upper 16 bits of the external attributes: 0xA1FF0000 shifted by
// 16 is 0xA1FF, whose type bits 0xA000 mean a symlink. An entry whose attributes cannot be read
// counts as no link.
bool isSymlink(zip_t *archive, zip_uint64_t index)
{
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
        return false;
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

} // namespace

// Adds up the sizes recorded in the archive without decompressing anything. One entry that cannot
// be queried voids the whole result, while an entry with no recorded size just adds nothing.
Inspection inspect(const QString &zipPath)
{
    ZipHandle archive = openForReading(zipPath);
    if (!archive)
        return {};
    Inspection result {true, 0};
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive.get(), zip_uint64_t(i), 0, &stat) != 0)
            return {};
        if (stat.valid & ZIP_STAT_SIZE)
            result.uncompressedSize += qint64(stat.size);
    }
    return result;
}

// Returns the number of files written, or -1 if the archive cannot be opened. Entries that are
// refused or fail are skipped, so callers see them only as a lower count.
int unpack(const QString &zipPath, const QString &destDir, const PathMapper &mapPath)
{
    ZipHandle archive = openForReading(zipPath);
    if (!archive)
        return -1;

    // The entries worth unpacking, with their clean paths.
    QList<QPair<zip_uint64_t, QString>> entries;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char *rawName = zip_get_name(archive.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!rawName)
            continue;
        const QString name = QString::fromUtf8(rawName);
        if (name.endsWith(QLatin1Char('/')) || isSymlink(archive.get(), zip_uint64_t(i)))
            continue;
        if (const auto clean = PathGuard::cleanRelative(name))
            entries.append({zip_uint64_t(i), *clean});
    }

    // "site/index.html", "site/css/a.css": the archive's own top folder is not part of the site.
    QString commonTop;
    for (const auto &[index, path] : entries) {
        const int slash = path.indexOf(QLatin1Char('/'));
        const QString top = slash < 0 ? QString() : path.left(slash);
        // One file outside the common folder cancels the stripping: "site/a.css" with "readme.txt"
        // leaves both paths whole.
        if (top.isEmpty() || (!commonTop.isEmpty() && top != commonTop)) {
            commonTop.clear();
            break;
        }
        commonTop = top;
    }

    QDir().mkpath(destDir);
    int written = 0;
    char buffer[64 * 1024];
    for (const auto &[index, path] : entries) {
        // With "site" as the common top, mid(5) turns "site/css/a.css" into "css/a.css"; the extra
        // 1 drops the slash.
        const QString inside = commonTop.isEmpty() ? path : path.mid(commonTop.size() + 1);
        const auto stored = mapPath(inside);
        if (!stored)
            continue;
        // Resolved after mapPath, because the earlier cleaning saw only the entry's own name and
        // not what the mapper made of it.
        const auto target = PathGuard::resolveInside(destDir, *stored);
        if (!target || QFileInfo(*target).isDir() || !QDir().mkpath(QFileInfo(*target).path()))
            continue;
        std::unique_ptr<zip_file_t, decltype(&zip_fclose)> entry(zip_fopen_index(archive.get(), index, 0), &zip_fclose);
        QFile out(*target);
        if (!entry || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            continue;
        bool ok = true;
        for (;;) {
            const zip_int64_t n = zip_fread(entry.get(), buffer, sizeof buffer);
            if (n < 0) {
                ok = false;
                break;
            }
            if (n == 0)
                break;
            if (out.write(buffer, n) != n) {
                ok = false;
                break;
            }
        }
        out.close();
        if (!ok) {
            // A file cut short by a read or write error is removed, so it cannot pass for a whole
            // one.
            out.remove();
            continue;
        }
        ++written;
    }
    return written;
}

bool write(const QString &zipPath, const QList<QPair<QString, QString>> &entries)
{
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(zipPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    for (const auto &[name, file] : entries) {
        // The source only names the file; libzip reads its content in zip_close(), so the files
        // must stay in place until then.
        zip_source_t *source = zip_source_file(archive, QFile::encodeName(file).constData(), 0, -1);
        if (!source
            || zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            // A source belongs to the archive once it is added, so it is freed by hand only when
            // adding failed.
            if (source)
                zip_source_free(source);
            zip_discard(archive);
            return false;
        }
    }
    if (entries.isEmpty()) {
        // libzip writes nothing for an empty archive; a valid empty ZIP is 22 bytes.
        zip_discard(archive);
        QFile out(zipPath);
        static const char emptyArchive[22] = {'P', 'K', 5, 6};
        return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(emptyArchive, 22) == 22;
    }
    // The ZIP is written here. A failed zip_close() leaves the archive open, so it still has to be
    // discarded.
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        return false;
    }
    return true;
}

} // namespace ZipArchive
