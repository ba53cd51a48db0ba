/*
 * Makes ZIP archives as byte arrays for tests and reads such bytes back into a map. Ordinary
 * archives are written by libzip through a temporary file, while archives with false sizes are put
 * together byte by byte, since their headers must disagree with their content. Reading works
 * straight from memory. When libzip cannot create, write or open an archive, the result is empty
 * and no test failure is raised here.
 */
#include "zip-fixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <zip.h>

QByteArray makeZip(const QList<ZipEntry> &entries)
{
    // The folder is deleted with its content when the function returns, so the file has to be read
    // back before that.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fixture.zip"));
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return {};
    QList<QByteArray> keep; // libzip reads the buffers at close time
    for (const ZipEntry &entry : entries) {
        if (entry.folder) {
            // libzip adds the closing slash to a folder name that lacks one, and readZip knows
            // folders by that slash.
            zip_dir_add(archive, entry.name.toUtf8().constData(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        // The list may move its elements as it grows, but the bytes of each array stay where they
        // are on the heap, so pointers handed out earlier remain valid. The final 0 below tells
        // libzip not to free them.
        keep.append(entry.content);
        zip_source_t *source = zip_source_buffer(archive, keep.last().constData(), zip_uint64_t(keep.last().size()), 0);
        const zip_int64_t index = zip_file_add(archive, entry.name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        // Unix keeps the file mode in the upper 16 bits of the attributes: S_IFLNK | 0777 is
        // 0xA1FF, stored as 0xA1FF0000.
        if (entry.symlink)
            zip_file_set_external_attributes(
                archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, zip_uint32_t(S_IFLNK | 0777) << 16);
    }
    // The file is written only here. A failed close leaves the archive open, so it still has to be
    // discarded.
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        return {};
    }
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray makeZipClaiming(const QList<quint64> &claimedSizes)
{
    // Appends the lowest bytes of the value, least significant first, as ZIP wants them:
    // 0x04034b50 in 4 bytes becomes 50 4b 03 04.
    auto put = [](QByteArray &out, quint64 value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.append(char((value >> (8 * i)) & 0xff));
    };
    // A 32-bit size field with all bits set sends the reader to the ZIP64 extra field for the real
    // number.
    constexpr quint64 inZip64 = 0xffffffff;
    constexpr quint16 zip64Version = 45;
    // Day in bits 0 to 4, month from bit 5, years since 1980 from bit 9: 33 in all. Zero would
    // mean month 0 and day 0, which is no date.
    constexpr quint16 jan1st1980 = (1 << 5) | 1;
    QByteArray local;
    QByteArray central;
    for (int i = 0; i < claimedSizes.size(); ++i) {
        const QByteArray name = "big" + QByteArray::number(i) + ".bin";
        QByteArray extra; // ZIP64: uncompressed size, then compressed size (nothing: the entry is empty)
        put(extra, 0x0001, 2);
        // Counts only the two 8-byte sizes that follow, not the 4 bytes of id and length, so the
        // whole field takes 20 bytes.
        put(extra, 16, 2);
        put(extra, claimedSizes[i], 8);
        put(extra, 0, 8);
        // Taken before this entry adds anything, so it points at its own local header. The first
        // is at 0, the second at 58: 30 bytes of header, 8 of name, 20 of extra field.
        const quint64 offset = quint64(local.size());
        // signature, version needed, flags, method (stored), time, date, CRC, sizes, name and extra lengths
        put(local, 0x04034b50, 4);
        put(local, zip64Version, 2);
        put(local, 0, 2);
        put(local, 0, 2);
        put(local, 0, 2);
        put(local, jan1st1980, 2);
        // Zero is the true CRC of empty content.
        put(local, 0, 4);
        put(local, inZip64, 4);
        put(local, inZip64, 4);
        put(local, quint64(name.size()), 2);
        put(local, quint64(extra.size()), 2);
        local += name + extra;
        // the same, after "version made by", then comment length, disk, attributes and the offset
        put(central, 0x02014b50, 4);
        put(central, zip64Version, 2);
        put(central, zip64Version, 2);
        put(central, 0, 2);
        put(central, 0, 2);
        put(central, 0, 2);
        put(central, jan1st1980, 2);
        put(central, 0, 4);
        put(central, inZip64, 4);
        put(central, inZip64, 4);
        put(central, quint64(name.size()), 2);
        put(central, quint64(extra.size()), 2);
        put(central, 0, 2);
        put(central, 0, 2);
        put(central, 0, 2);
        put(central, 0, 4);
        put(central, offset, 4);
        central += name + extra;
    }
    QByteArray end;
    put(end, 0x06054b50, 4);
    put(end, 0, 2);
    put(end, 0, 2);
    // The entry count appears twice, for this disk and for the whole archive, which are the same
    // here.
    put(end, quint64(claimedSizes.size()), 2);
    put(end, quint64(claimedSizes.size()), 2);
    put(end, quint64(central.size()), 4);
    // The central directory starts where the local records end, which holds only while the parts
    // are joined in the order below.
    put(end, quint64(local.size()), 4);
    put(end, 0, 2);
    return local + central + end;
}

QMap<QString, QByteArray> readZip(const QByteArray &bytes)
{
    QMap<QString, QByteArray> files;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    zip_t *archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    // A source that was not taken over by an archive is still ours to free; after a successful
    // open the archive owns it.
    if (!archive) {
        if (source)
            zip_source_free(source);
        return files;
    }
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const QString name = QString::fromUtf8(zip_get_name(archive, zip_uint64_t(i), 0));
        if (name.endsWith(QLatin1Char('/')))
            continue;
        zip_file_t *file = zip_fopen_index(archive, zip_uint64_t(i), 0);
        QByteArray content;
        char buffer[8192];
        zip_int64_t n = 0;
        // Stops at the end of the entry or at a read error. An entry that cannot be opened is
        // still listed, with empty content.
        while (file && (n = zip_fread(file, buffer, sizeof buffer)) > 0)
            content.append(buffer, qsizetype(n));
        if (file)
            zip_fclose(file);
        files.insert(name, content);
    }
    // Nothing was changed, so the archive is dropped without writing, while the caller's bytes it
    // reads from still exist.
    zip_discard(archive);
    return files;
}
