/*
 * Names, recognises and removes temporaries, and writes files through them. The process id inside
 * a name tells whether another process may still own it; for this process the set g_inUse decides,
 * filled and emptied by InUse. PartFile registers its name on construction and is then used in the
 * order open, write, commit; its destructor removes whatever was not committed.
 */
#include "core/files/part-file.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace TemporaryNames {

namespace {

// Guards g_inUse, which all threads share. Paths are compared byte for byte, so a clean-up must
// spell a path as InUse was given it.
QMutex g_inUseLock;
QSet<QByteArray> g_inUse;

// ".vantle-<pid>-<random>.part|.old|.stage"; earlier versions wrote ".vantle-<random>.part" and
// "<folder>.vantle-replaced-<random>".
const QRegularExpression &pattern()
{
    // Group 1 is the process id: "123" for ".vantle-123-ab.part", empty for ".vantle-ab.part".
    static const QRegularExpression ours(
        QStringLiteral(R"(^(?:\.vantle-(?:(\d+)-)?[0-9a-z]+\.(?:part|old|stage)|.*\.vantle-replaced-[0-9a-z]+)$)"));
    return ours;
}

QByteArray uniqueName(const QByteArray &target, const char *suffix)
{
    // "/a/b.txt" keeps "/a/", and a target without "/" gives a name relative to the current
    // folder. Base 36 yields only the digits and lowercase letters that pattern() accepts.
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash >= 0 ? target.left(slash + 1) : QByteArray();
    // Short, so that long target names still fit.
    return folder + ".vantle-" + QByteArray::number(qint64(::getpid())) + '-'
        + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + suffix;
}

bool isStale(const QString &name, const QByteArray &path)
{
    const QRegularExpressionMatch match = pattern().match(name);
    if (!match.hasMatch())
        return false;
    const QString pid = match.captured(1);
    // Without an id there is no owner to ask about.
    if (pid.isEmpty())
        return true;
    bool valid = false;
    const qint64 owner = pid.toLongLong(&valid);
    // Keeps the cast to pid_t in range, and keeps out 0, which kill would take as the whole
    // process group.
    if (!valid || owner <= 0 || owner > std::numeric_limits<pid_t>::max())
        return true;
    // The process is plainly running, so the set decides. This also finds leftovers of a finished
    // process that had the same id.
    if (owner == qint64(::getpid())) {
        const QMutexLocker locker(&g_inUseLock);
        return !g_inUse.contains(path);
    }
    // Another process of ours may still be writing it; only a finished one leaves it stale.
    return ::kill(pid_t(owner), 0) != 0 && errno == ESRCH;
}

void removeEntry(const QByteArray &path)
{
    // lstat, so a link to a folder is unlinked and the folder's contents stay.
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return;
    std::error_code ignored;
    if (S_ISDIR(st.st_mode))
        std::filesystem::remove_all(std::filesystem::path(path.toStdString()), ignored);
    else
        ::unlink(path.constData());
}

} // namespace

bool isOurs(QStringView name)
{
    return name.contains(QLatin1String(".vantle-")) && pattern().match(name.toString()).hasMatch();
}

QByteArray fileBeside(const QByteArray &target)
{
    return uniqueName(target, ".part");
}

QByteArray folderBeside(const QByteArray &target)
{
    return uniqueName(target, ".old");
}

QByteArray stagingIn(const QByteArray &folder)
{
    // The added "/" makes uniqueName treat all of folder as the place: "/a/b" gives a name inside
    // "/a/b", not beside it.
    return uniqueName(folder + '/', ".stage");
}

bool isLeftBehind(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    return isStale(clean.mid(clean.lastIndexOf(QLatin1Char('/')) + 1), QFile::encodeName(clean));
}

void removeStale(const QString &folder, bool wholeTree)
{
    const QDirIterator::IteratorFlags flags = wholeTree ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, flags);
    // Collected first, so nothing is deleted under the running iterator. An entry inside a stale
    // folder already removed is no longer found by removeEntry, which then returns.
    QList<QByteArray> stale;
    while (it.hasNext()) {
        it.next();
        const QString name = it.fileName();
        if (!name.contains(QLatin1String(".vantle-")))
            continue;
        const QByteArray path = QFile::encodeName(it.filePath());
        if (isStale(name, path))
            stale.append(path);
    }
    for (const QByteArray &path : stale)
        removeEntry(path);
}

InUse::InUse(QByteArray path)
    : m_path(std::move(path))
{
    const QMutexLocker locker(&g_inUseLock);
    g_inUse.insert(m_path);
}

InUse::~InUse()
{
    const QMutexLocker locker(&g_inUseLock);
    g_inUse.remove(m_path);
}

} // namespace TemporaryNames

// The members are initialised in their declared order: the name derives from m_target and is
// registered before open() can create the file.
PartFile::PartFile(const QString &target, int mode)
    : m_target(QFile::encodeName(target))
    , m_temporary(TemporaryNames::fileBeside(m_target))
    , m_inUse(m_temporary)
    , m_mode(mode)
{
}

PartFile::~PartFile()
{
    // m_inUse is destroyed after this body, so the name stays registered until the file is gone.
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_committed)
        ::unlink(m_temporary.constData());
}

bool PartFile::open()
{
    m_fd = ::open(m_temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode_t(m_mode));
    return m_fd >= 0;
}

bool PartFile::write(QByteArrayView data)
{
    const char *bytes = data.data();
    qsizetype left = data.size();
    // One call may take only part of the data, so the rest is offered again; empty data succeeds
    // without a call.
    while (left > 0) {
        const ssize_t written = ::write(m_fd, bytes, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return false;
        if (written == 0) {
            // A return of 0 sets no errno, which the caller is promised on failure.
            errno = EIO;
            return false;
        }
        bytes += written;
        left -= written;
    }
    return true;
}

bool PartFile::commit()
{
    const int fd = m_fd;
    // Cleared first, so the destructor can't close the descriptor a second time. A failing close
    // may report a late write error, so the target is then left alone and the destructor removes
    // the temporary.
    m_fd = -1;
    if (::close(fd) != 0)
        return false;
    if (::rename(m_temporary.constData(), m_target.constData()) != 0)
        return false;
    m_committed = true;
    return true;
}
