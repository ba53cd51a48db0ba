/*
 * Streams a multipart body into a list of parts, writing file parts to scratch files and gathering
 * text fields in memory. The reader announces a part through the first callback and then delivers
 * its bytes through the second, which adds them to the last part in the list. Scratch files still
 * listed at destruction are deleted, so a caller that moves one away must release it.
 */
#include "multipart-upload.h"

#include "site-files.store.h"

#include <QFile>
#include <memory>

namespace devserver {

namespace {
// Limit for one text field, 1,048,576 bytes; a longer field fails the whole upload.
constexpr qsizetype maxFieldBytes = 1 << 20;
}

MultipartUpload::~MultipartUpload()
{
    for (const Part &part : m_parts)
        if (part.isFile && !part.tempPath.isEmpty())
            QFile::remove(part.tempPath);
}

bool MultipartUpload::read(const httplib::Request &req, const httplib::ContentReader &reader)
{
    if (!req.is_multipart_form_data())
        return false;
    std::unique_ptr<QFile> current;
    bool failed = false;
    const bool ok = reader(
        [&](const httplib::MultipartFormData &header) {
            // Closes the previous part's file before the next part begins.
            current.reset();
            Part part;
            part.name = QString::fromStdString(header.name);
            part.fileName = QString::fromStdString(header.filename);
            // Parts called "archive" or starting with "files[" go to disk even when the client
            // sent no file name.
            part.isFile = !header.filename.empty() || part.name == QLatin1String("archive")
                || part.name.startsWith(QLatin1String("files["));
            if (part.isFile) {
                part.tempPath = m_files.newScratchPath(QStringLiteral(".part"));
                current = std::make_unique<QFile>(part.tempPath);
                if (!current->open(QIODevice::WriteOnly)) {
                    failed = true;
                    return false;
                }
            }
            m_parts.append(part);
            return true;
        },
        [&](const char *data, size_t length) {
            Part &part = m_parts.last();
            part.size += qint64(length);
            if (part.isFile) {
                if (current->write(data, qint64(length)) != qint64(length)) {
                    failed = true;
                    return false;
                }
            } else {
                if (part.text.size() + qsizetype(length) > maxFieldBytes) {
                    failed = true;
                    return false;
                }
                part.text.append(data, qsizetype(length));
            }
            return true;
        });
    // Closes the last file, so its buffered bytes are written out before the caller uses it by
    // path.
    current.reset();
    return ok && !failed;
}

// With repeated names the first part in the body is returned. The pointer refers into this upload
// and must not outlive it.
const MultipartUpload::Part *MultipartUpload::find(const QString &name) const
{
    for (const Part &part : m_parts)
        if (part.name == name)
            return &part;
    return nullptr;
}

void MultipartUpload::release(const QString &name)
{
    for (Part &part : m_parts)
        if (part.name == name)
            part.tempPath.clear();
}

} // namespace devserver
