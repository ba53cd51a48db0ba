#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <ctime>

// The byte layout of the records of a ZIP archive that we write: local headers, central
// directory headers and the end records, with the ZIP64 forms where a size or an offset does
// not fit in 32 bits. Everything is little-endian and nothing depends on the clock or the
// machine beyond the time stamp given, so the same entries always encode the same bytes.
namespace ZipRecords {

enum class Method : quint16 { Store = 0, Deflate = 8 };

struct EntryHeader {
    QByteArray name; // UTF-8
    Method method = Method::Deflate;
    std::time_t modified = 0;
    quint32 crc = 0;
    quint64 compressedSize = 0;
    quint64 uncompressedSize = 0;
    // Sizes in a ZIP64 field of the local header: chosen before the data is known, for an entry
    // that may reach 4 GiB.
    bool zip64Sizes = false;
    quint64 localHeaderOffset = 0;
};

// Whether the sizes of an entry of about this many bytes need the ZIP64 form (deflate may
// grow incompressible data a little).
bool needsZip64Sizes(quint64 uncompressedSize);
// The local header before the entry's data. Its length depends only on the name and
// zip64Sizes, so a header written with provisional sizes can be overwritten in place.
QByteArray localHeader(const EntryHeader &entry);
QByteArray centralHeader(const EntryHeader &entry);
// The end records after a central directory of `count` headers.
QByteArray endRecords(quint64 count, quint64 centralOffset, quint64 centralSize);

} // namespace ZipRecords
