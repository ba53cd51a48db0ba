/*
 * Turns entry descriptions and directory totals into the bytes of ZIP records; nothing is written
 * to disk here, so the caller places the results and supplies the offsets. Each record is put
 * together with the chained writer Bytes, which breaks wide integers down to 16-bit steps, low
 * half first. Local and central headers share the helpers for version, flags and time stamp. A
 * value too large for its 32-bit field is replaced there by 0xffffffff and written in full in a
 * ZIP64 structure.
 */
#include "core/files/zip-records.h"

#include <limits>
#include <sys/stat.h>

namespace ZipRecords {

namespace {

constexpr quint32 kLocalSignature = 0x04034b50;
constexpr quint32 kCentralSignature = 0x02014b50;
constexpr quint32 kEndSignature = 0x06054b50;
constexpr quint32 kZip64EndSignature = 0x06064b50;
constexpr quint32 kZip64LocatorSignature = 0x07064b50;
constexpr quint16 kZip64ExtraId = 0x0001;
constexpr quint16 kUtf8NameFlag = 0x0800;
constexpr quint16 kMadeByUnix = 3 << 8;
constexpr quint32 kMax32 = std::numeric_limits<quint32>::max();
constexpr quint16 kMax16 = std::numeric_limits<quint16>::max();

// take() moves the buffer out, so it comes last in a chain.
class Bytes {
public:
    Bytes &u16(quint16 value)
    {
        m_bytes.append(char(value & 0xff)).append(char(value >> 8));
        return *this;
    }
    Bytes &u32(quint32 value) { return u16(quint16(value & 0xffff)).u16(quint16(value >> 16)); }
    Bytes &u64(quint64 value) { return u32(quint32(value & kMax32)).u32(quint32(value >> 32)); }
    Bytes &raw(const QByteArray &bytes)
    {
        m_bytes.append(bytes);
        return *this;
    }
    QByteArray take() { return std::move(m_bytes); }

private:
    QByteArray m_bytes;
};

// The lowest ZIP version a reader must support, times ten: 4.5 for ZIP64, 2.0 for deflate, 1.0 for
// stored data.
quint16 versionNeeded(const EntryHeader &entry, bool zip64)
{
    if (zip64)
        return 45;
    return entry.method == Method::Deflate ? 20 : 10;
}

// The flag is set only for a name with a non-ASCII byte; a plain ASCII name reads the same either
// way.
quint16 flags(const EntryHeader &entry)
{
    for (const char c : entry.name) {
        if (uchar(c) >= 0x80)
            return kUtf8NameFlag;
    }
    return 0;
}

// MS-DOS time and date in local time, as archivers show it; before 1980 it cannot be told.
std::pair<quint16, quint16> dosTimeAndDate(std::time_t modified)
{
    std::tm local {};
    // The fallback date is 1 January 1980: day and month count from 1, so an all-zero date would
    // not be valid.
    if (!::localtime_r(&modified, &local) || local.tm_year < 80)
        return {0, (1 << 5) | 1};
    // Seconds are stored halved: 13:45:31 becomes 13<<11 | 45<<5 | 15 = 28079 and reads back as
    // 13:45:30.
    const quint16 time = quint16((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    const quint16 date = quint16(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    return {time, date};
}

// A value equal to kMax32 needs ZIP64 too, because that number is the marker for "look in the
// extra field".
bool centralNeedsZip64(const EntryHeader &entry)
{
    return entry.zip64Sizes || entry.compressedSize >= kMax32 || entry.uncompressedSize >= kMax32
        || entry.localHeaderOffset >= kMax32;
}

} // namespace

bool needsZip64Sizes(quint64 uncompressedSize)
{
    // The margin is 1/256 of the size plus 1 MiB, so the ZIP64 form starts at about 4.277 billion
    // bytes, some 17.8 million below the limit.
    return uncompressedSize + uncompressedSize / 256 + (1 << 20) >= kMax32;
}

QByteArray localHeader(const EntryHeader &entry)
{
    const auto [time, date] = dosTimeAndDate(entry.modified);
    Bytes bytes;
    bytes.u32(kLocalSignature)
        .u16(versionNeeded(entry, entry.zip64Sizes))
        .u16(flags(entry))
        .u16(quint16(entry.method))
        .u16(time)
        .u16(date)
        .u32(entry.crc);
    if (entry.zip64Sizes)
        bytes.u32(kMax32).u32(kMax32);
    else
        bytes.u32(quint32(entry.compressedSize)).u32(quint32(entry.uncompressedSize));
    // The extra field takes 20 bytes: id and length (2 + 2), then two 8-byte sizes. There the
    // uncompressed size comes first, the reverse of the 32-bit fields.
    bytes.u16(quint16(entry.name.size())).u16(entry.zip64Sizes ? 20 : 0).raw(entry.name);
    if (entry.zip64Sizes)
        bytes.u16(kZip64ExtraId).u16(16).u64(entry.uncompressedSize).u64(entry.compressedSize);
    return bytes.take();
}

QByteArray centralHeader(const EntryHeader &entry)
{
    const bool zip64 = centralNeedsZip64(entry);
    const auto [time, date] = dosTimeAndDate(entry.modified);
    // The ZIP64 field holds, in this order, just the values whose 32-bit field is full.
    Bytes extra;
    const auto field32 = [&](quint64 value) -> quint32 {
        if (!zip64 || (value < kMax32 && !entry.zip64Sizes))
            return quint32(value);
        extra.u64(value);
        return kMax32;
    };
    // These calls append to extra, so the uncompressed size must be handled before the compressed
    // one, and the offset last. An entry with only a large offset keeps its sizes in the 32-bit
    // fields and gets 8 bytes of extra data.
    const quint32 uncompressed = field32(entry.uncompressedSize);
    const quint32 compressed = field32(entry.compressedSize);
    quint32 offset = quint32(entry.localHeaderOffset);
    if (entry.localHeaderOffset >= kMax32) {
        extra.u64(entry.localHeaderOffset);
        offset = kMax32;
    }
    QByteArray extraBytes = extra.take();
    if (!extraBytes.isEmpty())
        extraBytes = Bytes().u16(kZip64ExtraId).u16(quint16(extraBytes.size())).raw(extraBytes).take();

    // Marked as made on Unix, so readers take the upper half of the external attributes as a file
    // mode, here a regular file with 0644.
    return Bytes()
        .u32(kCentralSignature)
        .u16(kMadeByUnix | 63)
        .u16(versionNeeded(entry, zip64))
        .u16(flags(entry))
        .u16(quint16(entry.method))
        .u16(time)
        .u16(date)
        .u32(entry.crc)
        .u32(compressed)
        .u32(uncompressed)
        .u16(quint16(entry.name.size()))
        .u16(quint16(extraBytes.size()))
        .u16(0) // comment
        .u16(0) // disk
        .u16(0) // internal attributes
        .u32(quint32(S_IFREG | 0644) << 16)
        .u32(offset)
        .raw(entry.name)
        .raw(extraBytes)
        .take();
}

QByteArray endRecords(quint64 count, quint64 centralOffset, quint64 centralSize)
{
    Bytes bytes;
    const bool zip64 = count >= kMax16 || centralOffset >= kMax32 || centralSize >= kMax32;
    if (zip64) {
        // The ZIP64 end record directly follows the central directory; the locator after it
        // carries this offset so that a reader coming from the end can find it.
        const quint64 zip64EndOffset = centralOffset + centralSize;
        bytes.u32(kZip64EndSignature)
            .u64(44) // the size of the rest of this record
            .u16(kMadeByUnix | 63)
            .u16(45)
            .u32(0)
            .u32(0)
            .u64(count)
            .u64(count)
            .u64(centralSize)
            .u64(centralOffset);
        bytes.u32(kZip64LocatorSignature).u32(0).u64(zip64EndOffset).u32(1);
    }
    // Once one value reaches its limit, count, size and offset all get their markers, and the
    // ZIP64 record holds the real ones.
    const quint16 count16 = zip64 ? kMax16 : quint16(count);
    bytes.u32(kEndSignature)
        .u16(0)
        .u16(0)
        .u16(count16)
        .u16(count16)
        .u32(zip64 ? kMax32 : quint32(centralSize))
        .u32(zip64 ? kMax32 : quint32(centralOffset))
        .u16(0);
    return bytes.take();
}

} // namespace ZipRecords
