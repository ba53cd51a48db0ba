#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <httplib.h>

namespace devserver {

class SiteFilesStore;

// A multipart/form-data body read as it arrives: file parts go straight to scratch
// files on disk, text fields are kept in memory (they are small). Scratch files that
// nobody took over are removed with the upload.
class MultipartUpload {
public:
    struct Part {
        QString name;
        QString fileName;
        bool isFile = false;
        QString tempPath; // file parts
        qint64 size = 0;
        QByteArray text; // text fields
    };

    explicit MultipartUpload(SiteFilesStore &files)
        : m_files(files)
    {
    }
    ~MultipartUpload();
    MultipartUpload(const MultipartUpload &) = delete;
    MultipartUpload &operator=(const MultipartUpload &) = delete;

    // False when the body is not multipart or could not be read or stored.
    bool read(const httplib::Request &req, const httplib::ContentReader &reader);

    const QList<Part> &parts() const { return m_parts; }
    const Part *find(const QString &name) const;
    // The caller now owns the part's scratch file (it was moved elsewhere).
    void release(const QString &name);

private:
    SiteFilesStore &m_files;
    QList<Part> m_parts;
};

} // namespace devserver
