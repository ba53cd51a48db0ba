/*
 * Moves files into the user's desktop trash and reads back where they came from. The state is all
 * on disk, in folders that other programs may use at the same time: put gets a usable trash from
 * folder(), claims a name by creating its info file, and only then moves the bytes to the same
 * name under "files/". If that move cannot be made, the claim is withdrawn again. originalPathOf
 * reverses the encoding that put gives the path.
 */
#include "core/files/home-trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace HomeTrash {

namespace {

// A real folder we may write into, made 0700 when it is missing; an existing one keeps its mode.
bool usableFolder(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    // Creating first and accepting EEXIST leaves no gap between a test and the creation. What
    // already exists is judged by lstat, which sees a link as a link, so a link to a folder is
    // refused.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    return ::lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(native.constData(), W_OK) == 0;
}

// "index.html", then "index.2.html", "index.3.html"…; ".htaccess", then ".htaccess.2"…
QString candidate(const QString &name, int attempt)
{
    if (attempt == 1)
        return name;
    // The last dot counts: "archive.tar.gz" becomes "archive.tar.2.gz". No dot gives -1 and a
    // leading dot 0, and both put the counter at the end.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return name + QLatin1Char('.') + QString::number(attempt);
    return name.left(dot) + QLatin1Char('.') + QString::number(attempt) + name.mid(dot);
}

// Room for ".trashinfo" and a counter within the 255 bytes a name may have.
QString shortened(QString name)
{
    // Measured in encoded bytes, since "é" is one QChar but two bytes in UTF-8. The longest result
    // is 200 + 5 for ".9999" + 10 for ".trashinfo" = 215 bytes.
    while (QFile::encodeName(name).size() > 200)
        name.chop(1);
    return name.isEmpty() ? QStringLiteral("file") : name;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype written = 0;
    // write may take fewer bytes than offered, so the rest is offered again. A result of 0 counts
    // as failure, or the loop might never end.
    while (written < bytes.size()) {
        const ssize_t step = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0)
            return false;
        written += step;
    }
    return true;
}

// Moves file to target, or copies it across file systems and removes it.
bool moveInto(const QString &file, const QString &target)
{
    const QByteArray from = QFile::encodeName(file);
    const QByteArray to = QFile::encodeName(target);
    // rename would replace a file already at target, so put makes sure beforehand that the name is
    // free.
    if (::rename(from.constData(), to.constData()) == 0)
        return true;
    if (errno != EXDEV)
        return false;
    if (!QFile::copy(file, target)) {
        ::unlink(to.constData());
        return false;
    }
    ::unlink(from.constData());
    return true;
}

} // namespace

std::optional<QString> folder()
{
#if defined(Q_OS_MACOS)
    return std::nullopt;
#else
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty() || !QDir::isAbsolutePath(data) || !QDir().mkpath(data))
        return std::nullopt;
    const QString trash = QDir::cleanPath(data + QStringLiteral("/Trash"));
    // Tested from left to right, so "Trash" exists before its two subfolders are made.
    if (!usableFolder(trash) || !usableFolder(trash + QStringLiteral("/files"))
        || !usableFolder(trash + QStringLiteral("/info")))
        return std::nullopt;
    return trash;
#endif
}

std::optional<QString> put(const QString &file, const QString &originalPath, const QDateTime &at)
{
    const std::optional<QString> trash = folder();
    if (!trash)
        return std::nullopt;
    const QString name = shortened(QFileInfo(originalPath).fileName());
    // Percent-encoding turns "/srv/a b.txt" into "/srv/a%20b.txt" and a line break into "%0A", so
    // an odd name cannot add a line to the info file.
    const QByteArray info = QByteArrayLiteral("[Trash Info]\nPath=")
        + QUrl::toPercentEncoding(QFile::encodeName(QDir::cleanPath(originalPath)), "/")
        + QByteArrayLiteral("\nDeletionDate=") + at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() + '\n';
    for (int attempt = 1; attempt < 10000; ++attempt) {
        const QString entry = candidate(name, attempt);
        const QString infoPath = *trash + QStringLiteral("/info/") + entry + QStringLiteral(".trashinfo");
        const QString target = *trash + QStringLiteral("/files/") + entry;
        // The info file is the claim on the name: whoever creates it first owns files/<name>.
        const QByteArray infoNative = QFile::encodeName(infoPath);
        const int fd = ::open(infoNative.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            // A claimed name leads to the next candidate; another error would likely meet that one
            // too, so the search ends.
            if (errno == EEXIST)
                continue;
            return std::nullopt;
        }
        const bool written = writeAll(fd, info);
        const bool closed = ::close(fd) == 0;
        struct stat st;
        const bool taken = ::lstat(QFile::encodeName(target).constData(), &st) == 0;
        // errno is read straight after lstat. Only ENOENT proves the name free; any other failure
        // gives up without moving.
        const bool free = !taken && errno == ENOENT;
        if (written && closed && free && moveInto(file, target))
            return target;
        ::unlink(infoNative.constData());
        if (taken)
            continue; // a file without its info entry holds that name
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> originalPathOf(const QString &infoFile)
{
    QFile in(infoFile);
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The first "Path=" line wins. Trimming comes before decoding, so it removes a "\r" but keeps
    // spaces that were written as "%20".
    for (const QByteArray &line : in.readAll().split('\n'))
        if (line.startsWith("Path="))
            return QFile::decodeName(QByteArray::fromPercentEncoding(line.mid(5).trimmed()));
    return std::nullopt;
}

} // namespace HomeTrash
