/*
 * Keeps files at 0600 and folders at 0700. write() goes through open(), and open() through
 * makeFolder(), so the folder is narrowed first, then the temporary file, and only then does any
 * content arrive.
 */
#include "core/files/user-only-files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace UserOnlyFiles {

bool makeFolder(const QString &folder)
{
    // The loop climbs from the cleaned path to the nearest existing ancestor, and prepending puts
    // parents first: with only /a present, /a/b is made before /a/b/c.
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    QStringList missing;
    for (QString at = clean; !QFileInfo::exists(at) && at != QFileInfo(at).path(); at = QFileInfo(at).path())
        missing.prepend(at);
    // mkdir alone would leave a umask of 0 with nothing to narrow, and one like 0700 with no access.
    for (const QString &path : missing) {
        const QByteArray native = QFile::encodeName(path);
        // EEXIST is accepted because another process may make the same folder after the check
        // above; isDir() at the end still refuses a plain file.
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        ::chmod(native.constData(), 0700);
    }
    return QFileInfo(clean).isDir() && ::chmod(QFile::encodeName(clean).constData(), 0700) == 0;
}

bool open(QSaveFile &file)
{
    if (!makeFolder(QFileInfo(file.fileName()).absolutePath()) || !file.open(QIODevice::WriteOnly))
        return false;
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        return false;
    }
    return true;
}

bool write(const QString &path, const QByteArray &content)
{
    QSaveFile file(path);
    // A short or failed write skips the commit, so path keeps its old content.
    return open(file) && file.write(content) == content.size() && file.commit();
}

void restrict(const QString &path)
{
    ::chmod(QFile::encodeName(path).constData(), 0600);
}

void prepare(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    else if (errno == EEXIST)
        ::chmod(native.constData(), 0600);
}

} // namespace UserOnlyFiles
