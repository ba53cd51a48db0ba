#pragma once

#include "core/errors/app-exception.h"
#include "test-environment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTest>
#include <cstdio>
#include <fcntl.h>
#include <qcoro/qcorotask.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

// Small helpers shared by the files tests: real files, real archives.
namespace fixture {

// errorOf comes from the shared test support.
using ::errorOf;

inline void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(content);
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QString md5(const QByteArray &content)
{
    return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
}

inline void setModifiedNs(const QString &path, qint64 nanoseconds)
{
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(nanoseconds / 1000000000), long(nanoseconds % 1000000000)}};
    if (::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) != 0)
        qFatal("utimensat failed for %s", qPrintable(path));
}

// Every file below root, relative and sorted, links and folders excluded.
inline QStringList filesBelow(const QString &root)
{
    QStringList found;
    QDir dir(root);
    const QFileInfoList entries
        = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    for (const QFileInfo &info : entries) {
        if (info.isSymLink())
            found << info.fileName() + QStringLiteral("@");
        else if (info.isDir())
            for (const QString &below : filesBelow(info.filePath()))
                found << info.fileName() + QLatin1Char('/') + below;
        else
            found << info.fileName();
    }
    found.sort();
    return found;
}

// Root can read anything, so tests that need an unreadable file run their listing as
// "nobody" for a moment (the effective user of the whole process, threads included).
class Unprivileged {
public:
    Unprivileged()
    {
        if (::geteuid() == 0)
            m_switched = ::setegid(65534) == 0 && ::seteuid(65534) == 0;
    }
    ~Unprivileged()
    {
        if (m_switched && (::seteuid(0) != 0 || ::setegid(0) != 0))
            qFatal("cannot return to root");
    }

private:
    bool m_switched = false;
};

// What the process writes to its standard output (the console log) while this lives.
class CapturedStdout {
public:
    CapturedStdout()
    {
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        m_fd = ::memfd_create("captured-stdout", 0);
        if (m_saved < 0 || m_fd < 0 || ::dup2(m_fd, STDOUT_FILENO) < 0)
            qFatal("cannot capture stdout");
    }
    ~CapturedStdout()
    {
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
        ::close(m_fd);
    }
    CapturedStdout(const CapturedStdout &) = delete;
    CapturedStdout &operator=(const CapturedStdout &) = delete;

    QString text() const
    {
        std::fflush(stdout);
        QByteArray content;
        char buffer[4096];
        ssize_t count;
        for (off_t at = 0; (count = ::pread(m_fd, buffer, sizeof buffer, at)) > 0; at += count)
            content.append(buffer, count);
        return QString::fromUtf8(content);
    }

private:
    int m_saved = -1;
    int m_fd = -1;
};

// The pid of a process that has ended (and been reaped).
inline qint64 endedProcessId()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// Temporaries of ours that nobody writes any more, as a crash would leave them (relative to a
// folder), and one that another running process of ours may still be writing.
inline QStringList staleTemporaries()
{
    const QString dead = QString::number(endedProcessId());
    const QString self = QString::number(::getpid());
    return {".vantle-3k9x2.part", ".vantle-" + dead + "-a1b2.part", ".vantle-" + self + "-zz9.part",
        "site.vantle-replaced-q7w8", ".vantle-" + dead + "-c3d4.old/index.html"};
}
inline const QString liveTemporary = QStringLiteral(".vantle-1-k2j3.part"); // pid 1 always runs

struct ZipEntrySpec {
    QByteArray name;
    QByteArray content;
    quint32 unixMode = 0; // 0: leave libzip's default attributes
};

// An archive holding exactly the given entries, names stored as given.
inline void writeZip(const QString &path, const QList<ZipEntrySpec> &entries, bool stored = false)
{
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        qFatal("zip_open failed");
    for (const ZipEntrySpec &entry : entries) {
        zip_int64_t index;
        if (entry.name.endsWith('/')) {
            index = zip_dir_add(archive, entry.name.constData(), ZIP_FL_ENC_RAW);
        } else {
            void *copy = nullptr;
            if (!entry.content.isEmpty()) {
                copy = ::malloc(size_t(entry.content.size()));
                ::memcpy(copy, entry.content.constData(), size_t(entry.content.size()));
            }
            zip_source_t *source = zip_source_buffer(archive, copy, zip_uint64_t(entry.content.size()), copy ? 1 : 0);
            index = zip_file_add(archive, entry.name.constData(), source, ZIP_FL_ENC_RAW);
            if (stored)
                zip_set_file_compression(archive, index, ZIP_CM_STORE, 0);
        }
        if (index < 0)
            qFatal("zip_file_add failed for %s: %s", entry.name.constData(), zip_strerror(archive));
        if (entry.unixMode)
            zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX, entry.unixMode << 16);
    }
    if (zip_close(archive) != 0)
        qFatal("zip_close failed");
}

} // namespace fixture
