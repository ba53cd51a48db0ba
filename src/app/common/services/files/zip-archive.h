#pragma once

#include <QByteArray>
#include <QString>
#include <ctime>
#include <vector>

struct zip;

// Builds a ZIP archive through libzip. Contents are streamed from disk when the archive is
// written, into a temporary file beside it that replaces the target only when complete.
class ZipWriter {
public:
    explicit ZipWriter(const QString &zipPath);
    ~ZipWriter();
    ZipWriter(const ZipWriter &) = delete;
    ZipWriter &operator=(const ZipWriter &) = delete;

    // A file entry: deflate at the default level, UTF-8 name, rw-r--r--.
    void addFile(const QString &entryName, const QByteArray &sourcePath, std::time_t modified);
    void close();

private:
    QString m_path;
    zip *m_archive = nullptr;
    int m_count = 0;
};

// Reads a ZIP archive through libzip, one entry at a time.
class ZipReader {
public:
    struct Entry {
        quint64 index = 0;
        QString name;
        bool markedDirectory = false; // by its attributes, whatever its name
        bool markedSymlink = false;
        quint64 uncompressedSize = 0; // as the archive claims it, for limits checked before extracting
        bool sizeKnown = false;
    };

    // Strict also compares every entry's local header with the central directory on opening,
    // for callers that must judge an archive before reading any of it: libzip otherwise trusts
    // the central directory alone.
    enum class Opening { Lenient, Strict };

    explicit ZipReader(const QString &zipPath, Opening opening = Opening::Lenient);
    ~ZipReader();
    ZipReader(const ZipReader &) = delete;
    ZipReader &operator=(const ZipReader &) = delete;

    const std::vector<Entry> &entries() const { return m_entries; }
    // Decompresses the entry into a temporary file beside target and renames it into place
    // once the whole entry is read and its checksum holds; target itself is never written
    // through (an existing link there is replaced, not followed).
    void extractTo(const Entry &entry, const QByteArray &target) const;

private:
    zip *m_archive = nullptr;
    std::vector<Entry> m_entries;
};
