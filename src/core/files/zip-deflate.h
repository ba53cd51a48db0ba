#pragma once

#include <QByteArray>
#include <QtGlobal>

// The compression side of archiving, one piece of one file at a time so pieces can be made on
// any thread in any order. A large file is cut into pieces at fixed offsets; each deflated
// piece is a run of complete deflate blocks that ends on a byte boundary (not marked final,
// except the file's last), so the pieces, joined in order, are one valid deflate stream.
// Every piece starts from the 32 KiB before it as its dictionary, so cutting costs almost
// nothing in size. Pieces depend only on the file and the offsets: the same input always
// gives the same bytes, whatever the number of threads.
namespace ZipDeflate {

// zlib's default level, the one archivers use by default.
constexpr int kLevel = 6;
// The size of a piece of a large file; a file of at most this size is one piece.
constexpr qint64 kPieceSize = 1024 * 1024;
// How much of a large file is deflated to judge whether deflate pays at all.
constexpr qint64 kSampleSize = 64 * 1024;

enum class Mode {
    Store, // copied as it is
    Deflate, // deflated
    Smaller, // deflated, or stored when deflate does not make it smaller (a whole file in one piece)
};

struct Piece {
    QByteArray sourcePath;
    qint64 offset = 0;
    qint64 length = 0;
    Mode mode = Mode::Deflate;
    bool last = true; // the file's last piece: its deflate stream ends here
};

struct Compressed {
    QByteArray data;
    qint64 length = 0; // of the piece's own bytes
    quint32 crc = 0; // of the piece's own bytes
    bool deflated = false;
};

// Reads and compresses one piece. A file in one piece is read whole as it is now, whatever its
// listed length (up to a limit); the pieces of a larger file must find it at its listed length.
// A file that cannot be read, or has changed in a way its pieces cannot follow, throws.
Compressed compress(const Piece &piece);

// Formats whose content is already compressed: deflating them again costs time and saves
// next to nothing, so archivers store them.
bool isAlreadyCompressed(const QByteArray &name);

// Whether the start of a file becomes smaller when deflated (it is read to find out).
bool sampleShrinks(const QByteArray &sourcePath, qint64 size);

// The CRC of two runs joined, from the CRC of each and the length of the second.
quint32 combineCrc(quint32 first, quint32 second, qint64 secondLength);

} // namespace ZipDeflate
