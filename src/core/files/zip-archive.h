#pragma once

#include "core/files/zip-deflate.h"
#include "core/files/zip-records.h"

#include <QByteArray>
#include <QString>
#include <ctime>
#include <vector>

struct zip;
class PiecePipeline;

// Builds a ZIP archive. Entries are compressed on several threads at once, each file on its
// own (a large one in pieces), and written in the order they were added: the same files give
// the same bytes whatever the number of threads. Formats that are compressed already, and
// files whose start does not shrink, are stored as they are. Memory stays bounded whatever
// the size of the files. The archive is written to a temporary file beside zipPath that
// replaces it only when complete, so a failure leaves nothing behind; it is its user's alone (0600).
class ZipWriter {
public:
    // threads: how many compress at once; 0 is one per core.
    explicit ZipWriter(const QString &zipPath, int threads = 0);
    ~ZipWriter();
    ZipWriter(const ZipWriter &) = delete;
    ZipWriter &operator=(const ZipWriter &) = delete;

    // A file entry: UTF-8 name, rw-r--r--. size: the file's length as listed (read from the
    // file when negative). A file small enough to be read whole is archived as it is when read;
    // a large one whose length is no longer the listed one fails the archive, which is never
    // left with a truncated entry.
    void addFile(const QString &entryName, const QByteArray &sourcePath, std::time_t modified, qint64 size = -1);
    // Compresses and writes everything; nothing is read before.
    void close();

private:
    struct Source {
        QByteArray name;
        QByteArray path;
        std::time_t modified = 0;
        qint64 size = -1;
    };
    class ArchiveOutput;
    static std::vector<ZipDeflate::Piece> piecesOf(Source &source);
    static ZipRecords::EntryHeader writeEntry(
        const Source &source, size_t pieceCount, PiecePipeline &pipeline, ArchiveOutput &output);

    QString m_path;
    int m_threads = 0;
    std::vector<Source> m_sources;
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
    // The same into a folder nobody else sees (our staging folder, removed whole on failure):
    // a new target is written under its own name, which saves a rename per file; one that
    // already exists (a name repeated in the archive) is replaced as extractTo does.
    void extractNewTo(const Entry &entry, const QByteArray &target) const;

private:
    zip *m_archive = nullptr;
    std::vector<Entry> m_entries;
};
