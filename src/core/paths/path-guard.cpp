#include "core/paths/path-guard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <sys/stat.h>

namespace PathGuard {

bool isPlainName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar character : name)
        if (character == QLatin1Char('/') || character == QLatin1Char('\\')
            || character.category() == QChar::Other_Control)
            return false;
    return true;
}

std::optional<QString> cleanRelative(const QString &path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\'))
        || path.contains(QChar(u'\0')))
        return std::nullopt;
    // "C:" or "C:/…": a drive letter is absolute on Windows even without a leading slash.
    if (path.size() >= 2 && path.at(1) == QLatin1Char(':') && path.at(0).isLetter())
        return std::nullopt;
    QStringList kept;
    for (const QString &segment : path.split(QLatin1Char('/'))) {
        if (segment.isEmpty() || segment == QLatin1String("."))
            continue;
        if (segment == QLatin1String(".."))
            return std::nullopt;
        kept << segment;
    }
    if (kept.isEmpty())
        return std::nullopt;
    return kept.join(QLatin1Char('/'));
}

namespace {

// Whether target, below cleanRoot, stays inside it when the links that already exist on the
// way are followed.
bool resolvesInside(const QString &cleanRoot, const QString &target)
{
    const QString canonicalRoot = QFileInfo(cleanRoot).canonicalFilePath();
    if (canonicalRoot.isEmpty())
        return true; // nothing exists yet, so nothing can point elsewhere
    // Walk up to the deepest part that exists and make sure links do not lead out of root.
    QString probe = target;
    while (probe.size() > cleanRoot.size()) {
        const QFileInfo info(probe);
        if (info.exists() || info.isSymLink()) {
            const QString canonical = info.canonicalFilePath();
            if (canonical.isEmpty()) // a dangling link: refuse rather than write through it
                return false;
            return canonical == canonicalRoot || canonical.startsWith(canonicalRoot + QLatin1Char('/'));
        }
        probe = QFileInfo(probe).path();
    }
    return true;
}

// The same answer for the common case at a few lstat calls: a path that crosses no link below
// the root cannot lead out of it (its parts are clean, without "..") — resolving every part from
// the top of the file system, twice, costs a transfer of thousands of files dearly. A link, or
// any part that cannot be looked at, takes the full resolution.
bool staysInsideThroughLinks(const QString &cleanRoot, const QString &target)
{
    const QByteArray native = QFile::encodeName(target);
    const qsizetype rootLength = QFile::encodeName(cleanRoot).size();
    for (qsizetype end = rootLength + 1; end <= native.size(); ++end) {
        if (end < native.size() && native.at(end) != '/')
            continue;
        const QByteArray part = native.left(end);
        struct stat status;
        if (::lstat(part.constData(), &status) != 0)
            return errno == ENOENT ? true : resolvesInside(cleanRoot, target); // nothing further exists
        if (S_ISLNK(status.st_mode))
            return resolvesInside(cleanRoot, target);
    }
    return true;
}

} // namespace

std::optional<QString> resolveInside(const QString &root, const QString &relativePath)
{
    const auto relative = cleanRelative(relativePath);
    if (!relative)
        return std::nullopt;
    const QString cleanRoot = QDir::cleanPath(QDir(root).absolutePath());
    const QString target = cleanRoot + QLatin1Char('/') + *relative;
    if (!staysInsideThroughLinks(cleanRoot, target))
        return std::nullopt;
    return target;
}

std::optional<QString> targetInside(const QString &root, const QString &name)
{
    if (name.contains(QChar(u'\0')))
        return std::nullopt;
    const QString cleanRoot = QDir::cleanPath(QDir(root).absolutePath());
    // The whole joined path is normalised, so "a/../../<root's name>/x" comes back in.
    QStringList kept;
    const QString joined = cleanRoot + QLatin1Char('/') + name;
    for (const QString &segment : joined.split(QLatin1Char('/'))) {
        if (segment.isEmpty() || segment == QLatin1String("."))
            continue;
        if (segment == QLatin1String("..")) {
            if (!kept.isEmpty())
                kept.removeLast();
            continue;
        }
        kept << segment;
    }
    const QString target = QLatin1Char('/') + kept.join(QLatin1Char('/'));
    const QString rootPrefix = cleanRoot == QLatin1String("/") ? cleanRoot : cleanRoot + QLatin1Char('/');
    if (!target.startsWith(rootPrefix) || target.size() <= rootPrefix.size())
        return std::nullopt;
    if (!staysInsideThroughLinks(cleanRoot, target))
        return std::nullopt;
    return target;
}

} // namespace PathGuard
