/*
 * Lays the body out as a chain of segments, each holding bytes in memory or naming a file, and
 * serves reads from whatever position the device is at. Parts are added in order, each going to
 * the end and growing m_size, so the full length is known before a file's content is read.
 * readData finds the segment at the position and either copies its bytes or passes the range to
 * readFile. m_open outlives a single call, so a file sent in many small reads is not reopened each
 * time.
 */
#include "core/http/multipart-body.h"

#include "core/errors/app-exception.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>

namespace {

// Characters that end a quoted multipart parameter are escaped the way browsers do it.
QByteArray quotedParameter(const QString &value)
{
    QByteArray bytes = value.toUtf8();
    bytes.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return '"' + bytes + '"';
}

QByteArray newBoundary()
{
    // Filled as six 32-bit words, giving 48 hex digits. The length must stay a multiple of 4: the
    // division would otherwise leave the last bytes uninitialized.
    QByteArray random(24, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(random.data()), random.size() / 4);
    return "vantle-" + random.toHex();
}

} // namespace

MultipartBody::MultipartBody(QObject *parent)
    : QIODevice(parent)
    , m_boundary(newBoundary())
{
    open(QIODevice::ReadOnly);
}

MultipartBody::~MultipartBody() = default;

QByteArray MultipartBody::contentType() const
{
    return "multipart/form-data; boundary=" + m_boundary;
}

void MultipartBody::append(Segment segment)
{
    // Offsets are set here and nowhere else, so segments stay in order without gaps, which the
    // binary search in readData relies on: sizes 100 and 50 get offsets 0 and 100.
    segment.offset = m_size;
    m_size += segment.size;
    m_segments.append(std::move(segment));
}

void MultipartBody::addText(const QString &name, const QString &value)
{
    QByteArray part = "--" + m_boundary + "\r\nContent-Disposition: form-data; name=" + quotedParameter(name)
        + "\r\n\r\n" + value.toUtf8() + "\r\n";
    append({0, part.size(), part, {}});
}

void MultipartBody::addFile(const QString &name, const QString &localPath)
{
    QFile file(localPath);
    // Opened only to prove that it can be read and to measure it, then closed, so adding many
    // files holds no descriptors.
    if (!file.open(QIODevice::ReadOnly))
        throw AppException::raised(QStringLiteral("Cannot read %1: %2").arg(localPath, file.errorString()));
    const qint64 length = file.size();
    file.close();
    const QByteArray header = "--" + m_boundary + "\r\nContent-Disposition: form-data; name=" + quotedParameter(name)
        + "; filename=" + quotedParameter(QFileInfo(localPath).fileName())
        + "\r\nContent-Type: application/octet-stream\r\n\r\n";
    append({0, header.size(), header, {}});
    append({0, length, {}, localPath});
    append({0, 2, QByteArrayLiteral("\r\n"), {}});
}

void MultipartBody::finish()
{
    const QByteArray end = "--" + m_boundary + "--\r\n";
    append({0, end.size(), end, {}});
}

bool MultipartBody::seek(qint64 position)
{
    if (position < 0 || position > m_size)
        return false;
    // Qt rewinds the body to send it again (a redirect, a lost keep-alive connection).
    m_open.reset();
    return QIODevice::seek(position);
}

qint64 MultipartBody::readData(char *data, qint64 maxSize)
{
    qint64 position = pos();
    qint64 written = 0;
    // Finds the first segment that ends after the position. With sizes 100 and 50, position 100 is
    // not below 100 but is below 150, so reading starts at byte 0 of the second. At the end of the
    // body nothing matches and 0 is returned.
    auto segment = std::upper_bound(m_segments.cbegin(), m_segments.cend(), position,
        [](qint64 at, const Segment &s) { return at < s.offset + s.size; });
    for (; segment != m_segments.cend() && written < maxSize; ++segment) {
        const qint64 from = position - segment->offset;
        const qint64 wanted = std::min(segment->size - from, maxSize - written);
        // An empty file leaves a segment of size 0, which is passed over.
        if (wanted <= 0)
            continue;
        qint64 got = wanted;
        if (segment->filePath.isEmpty()) {
            std::copy_n(segment->bytes.constData() + from, wanted, data + written);
        } else {
            got = readFile(*segment, from, data + written, wanted);
            // Bytes already copied are handed over first; -1 is returned only when this call has
            // copied nothing.
            if (got < 0)
                return written > 0 ? written : -1;
        }
        written += got;
        position += got;
        // After a short read the position is still inside this file, so the next segment's bytes
        // must not follow yet.
        if (got < wanted)
            break;
    }
    return written;
}

qint64 MultipartBody::readFile(const Segment &segment, qint64 from, char *data, qint64 maxSize)
{
    if (!m_open || m_open->fileName() != segment.filePath) {
        m_open = std::make_unique<QFile>(segment.filePath);
        if (!m_open->open(QIODevice::ReadOnly) || !m_open->seek(from)) {
            setErrorString(QStringLiteral("Cannot read %1: %2").arg(segment.filePath, m_open->errorString()));
            m_open.reset();
            return -1;
        }
    }
    // Consecutive reads find the file already in place and need no seek.
    if (m_open->pos() != from && !m_open->seek(from)) {
        setErrorString(QStringLiteral("Cannot read %1: %2").arg(segment.filePath, m_open->errorString()));
        m_open.reset();
        return -1;
    }
    const qint64 got = m_open->read(data, maxSize);
    // A file that shrank since the body was measured cannot fill its announced length.
    if (got <= 0) {
        setErrorString(QStringLiteral("Cannot read %1: the file changed during the upload").arg(segment.filePath));
        m_open.reset();
        return -1;
    }
    // The announced length has been delivered, so the descriptor is released now rather than at
    // the next file.
    if (from + got >= segment.size)
        m_open.reset();
    return got;
}
