/*
 * Keeps each site's files in a folder of its own under "sites" and answers listings, sizes and
 * hashes from what is on disk. New content is first completed in a scratch folder and then renamed
 * into place, so readers do not meet half-written files. Changes to site folders run one at a time
 * under m_writeMutex; listings and size queries take no such lock. MD5 digests are cached by path
 * under m_hashMutex, which is taken after the write lock where both are held.
 */
#include "site-files.store.h"

#include "core/paths/path-guard.h"
#include "json-text.h"
#include "secrets.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>

namespace devserver {

namespace {
// The data folder may be one the user also keeps other things in: the server deletes only
// scratch folders it made, known by their name and the marker file it puts in each.
const QString scratchPrefix = QStringLiteral(".scratch-");
// The constructor writes this file and removeStaleScratch() looks for it. If either name changes,
// folders left by an earlier run are no longer recognised.
const QString scratchMarker = QStringLiteral(".vantle-devserver-scratch");
} // namespace

SiteFilesStore::SiteFilesStore(const QString &dataDir, bool normalizeNames)
    : m_sitesDir(dataDir + QStringLiteral("/sites"))
    , m_normalizeNames(normalizeNames)
{
    QDir().mkpath(m_sitesDir);
    // Has to run before the new scratch folder is made, since that one carries the same prefix.
    removeStaleScratch(dataDir);
    // Lies inside the data folder so that it shares a file system with the sites: rename(2), which
    // put() relies on, does not work across file systems.
    m_scratch = std::make_unique<QTemporaryDir>(dataDir + QLatin1Char('/') + scratchPrefix + QStringLiteral("XXXXXX"));
    QFile marker(m_scratch->filePath(scratchMarker));
    if (!m_scratch->isValid() || !marker.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot create a scratch folder in the data folder");
    m_scratchDir = m_scratch->path();
}

void SiteFilesStore::removeStaleScratch(const QString &dataDir)
{
    // Only one server runs on a data folder (server.lock), so no scratch folder here is in use.
    const QFileInfoList candidates = QDir(dataDir).entryInfoList(
        {scratchPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo &folder : candidates) {
        const QFileInfo marker(folder.absoluteFilePath() + QLatin1Char('/') + scratchMarker);
        if (marker.isFile() && !marker.isSymLink())
            QDir(folder.absoluteFilePath()).removeRecursively();
    }
}

QString SiteFilesStore::contentDir(const QString &pid) const
{
    // Pids are made by this server ([a-z0-9]), but the folder name still must not climb.
    const auto clean = PathGuard::cleanRelative(pid);
    // A pid that is refused or contains a slash is sent to the folder "_", so the result stays one
    // level below the sites folder.
    return m_sitesDir + QLatin1Char('/') + (clean && !clean->contains(QLatin1Char('/')) ? *clean : QStringLiteral("_"));
}

// Only makes up a name; the caller creates the file or folder, and removes it if it is not moved
// away.
QString SiteFilesStore::newScratchPath(const QString &suffix) const
{
    return m_scratchDir + QLatin1Char('/') + Secrets::randomLowerToken(16) + suffix;
}

// "My Photos/IMG 1.JPG" becomes "my-photos/img-1.jpg". Different names can meet: "A b.txt" and
// "a-b.txt" are then the same file.
QString SiteFilesStore::normalizeName(const QString &path)
{
    QString normalized = path.toLower();
    normalized.replace(QLatin1Char(' '), QLatin1Char('-'));
    return normalized;
}

// Gives nothing for a path that PathGuard refuses. Normalizing comes after cleaning, so it works
// on the path that will be used.
std::optional<QString> SiteFilesStore::storedPath(const QString &requested) const
{
    auto clean = PathGuard::cleanRelative(requested);
    if (clean && m_normalizeNames)
        clean = normalizeName(*clean);
    return clean;
}

QByteArray SiteFilesStore::listJson(const QString &pid)
{
    QList<ListedEntry> entries;
    walk(QFile::encodeName(contentDir(pid)), QString(), entries);
    // The file system returns entries in no fixed order, so sorting keeps the listing stable. The
    // whole path is compared, and "-" sorts before "/": folder "a" can be followed by "a-b.txt"
    // and only then by "a/x.css".
    std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.path < b.path; });
    // The keys in the order QJsonDocument writes them, so the text is what it would have written.
    QByteArray out;
    // 160 bytes per entry is just an estimate that saves reallocations; longer entries still fit,
    // as the array grows.
    out.reserve(entries.size() * 160 + 2);
    out.append('[');
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const ListedEntry &entry = entries.at(i);
        if (i > 0)
            out.append(',');
        out.append("{\"hash\":");
        if (entry.isDir)
            out.append("null");
        else
            JsonText::appendString(out, entry.hash);
        out.append(",\"is_dir\":").append(entry.isDir ? "true" : "false");
        out.append(",\"modified\":").append(QByteArray::number(entry.modified));
        out.append(",\"name\":");
        JsonText::appendString(out, entry.name);
        out.append(",\"path\":");
        JsonText::appendString(out, entry.path);
        out.append(",\"size\":").append(QByteArray::number(entry.size)).append('}');
    }
    out.append(']');
    return out;
}

// Appends each folder before its contents and then descends into it. The parent stays open
// meanwhile, so a deep tree holds one descriptor per level. A folder that cannot be opened, such
// as that of a site without files, adds nothing.
void SiteFilesStore::walk(const QByteArray &absoluteDir, const QString &relativeDir, QList<ListedEntry> &entries)
{
    DIR *dir = ::opendir(absoluteDir.constData());
    if (!dir)
        return;
    const int descriptor = ::dirfd(dir);
    while (const dirent *item = ::readdir(dir)) {
        const char *rawName = item->d_name;
        if (std::strcmp(rawName, ".") == 0 || std::strcmp(rawName, "..") == 0)
            continue;
        struct stat status { };
        // Looks the name up relative to the open folder and describes a symbolic link itself, not
        // its target. The type check below then drops links, along with sockets and devices. An
        // entry deleted since readdir() is skipped.
        if (::fstatat(descriptor, rawName, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const bool isDir = S_ISDIR(status.st_mode);
        if (!isDir && !S_ISREG(status.st_mode))
            continue;
        const QString name = QFile::decodeName(rawName);
        const QString relative = relativeDir.isEmpty() ? name : relativeDir + QLatin1Char('/') + name;
        const QByteArray absolute = absoluteDir + '/' + rawName;
        ListedEntry entry;
        entry.path = relative;
        entry.name = name;
        entry.isDir = isDir;
        entry.modified = qint64(status.st_mtim.tv_sec);
        entry.size = isDir ? 0 : qint64(status.st_size);
        // Passes on the status just read, which spares md5() a second stat for every file.
        if (!isDir)
            entry.hash = md5(QFile::decodeName(absolute), status);
        entries.append(std::move(entry));
        if (isDir)
            walk(absolute, relative, entries);
    }
    ::closedir(dir);
}

QList<QPair<QString, QString>> SiteFilesStore::files(const QString &pid)
{
    const QString root = contentDir(pid);
    QList<QPair<QString, QString>> found;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString absolute = it.next();
        // Cuts off the root and the slash after it: with root "/d/sites/ab",
        // "/d/sites/ab/css/a.css" becomes "css/a.css".
        found.append({absolute.mid(root.size() + 1), absolute});
    }
    std::sort(found.begin(), found.end());
    return found;
}

qint64 SiteFilesStore::totalSize(const QString &pid)
{
    qint64 total = 0;
    // Uses the same filters as files(), so hidden files count towards the size and symbolic links
    // do not.
    QDirIterator it(
        contentDir(pid), QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

bool SiteFilesStore::hasFile(const QString &pid, const QString &relative)
{
    const auto target = PathGuard::resolveInside(contentDir(pid), relative);
    if (!target)
        return false;
    const QFileInfo info(*target);
    return info.isFile() && !info.isSymLink();
}

qint64 SiteFilesStore::sizeOf(const QString &pid, const QString &relative)
{
    const auto target = PathGuard::resolveInside(contentDir(pid), relative);
    const QFileInfo info(target.value_or(QString()));
    // Zero can mean an empty file, a missing one or a refused path; hasFile() tells these apart.
    return target && info.isFile() && !info.isSymLink() ? info.size() : 0;
}

// Moves sourceFile into the site, so on success it no longer exists under its old name. On failure
// it stays where it was and the caller has to remove it. The source must be on the same file
// system as the sites.
std::optional<StoredFile> SiteFilesStore::put(const QString &pid, const QString &relative, const QString &sourceFile)
{
    std::lock_guard lock(m_writeMutex);
    const QString root = contentDir(pid);
    QDir().mkpath(root);
    const auto target = PathGuard::resolveInside(root, relative);
    if (!target)
        return std::nullopt;
    const QFileInfo targetInfo(*target);
    // A file cannot take the place of a folder, and mkpath fails when a parent is itself a file,
    // as for "a/b.css" when "a" is a file.
    if (targetInfo.isDir() || !QDir().mkpath(targetInfo.path()))
        return std::nullopt;
    // rename(2) replaces the old file in one step; a reader sees the old or the new content.
    if (::rename(QFile::encodeName(sourceFile).constData(), QFile::encodeName(*target).constData()) != 0)
        return std::nullopt;
    // Still under the write lock, so no other put() can replace the file between the rename and
    // the hashing.
    return StoredFile {relative, md5(*target), QFileInfo(*target).size()};
}

std::optional<StoredFile> SiteFilesStore::write(const QString &pid, const QString &relative, const QByteArray &bytes)
{
    // The bytes go to a scratch file first, so a full disk or a failed write leaves the site's
    // current file alone.
    const QString scratch = newScratchPath(QString());
    QFile file(scratch);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        file.remove();
        return std::nullopt;
    }
    // Closing flushes what QFile still buffers; the file must be complete before it is renamed.
    file.close();
    // put() takes m_writeMutex itself, so it is not held here.
    auto stored = put(pid, relative, scratch);
    if (!stored)
        QFile::remove(scratch);
    return stored;
}

// Returns just the paths that were deleted, spelled as they came in. Folders, symbolic links,
// missing files and refused paths are passed over without an error.
QStringList SiteFilesStore::remove(const QString &pid, const QStringList &relatives)
{
    std::lock_guard lock(m_writeMutex);
    const QString root = contentDir(pid);
    QStringList removed;
    for (const QString &relative : relatives) {
        const auto target = PathGuard::resolveInside(root, relative);
        if (!target)
            continue;
        const QFileInfo info(*target);
        if (!info.isFile() || info.isSymLink() || !QFile::remove(*target))
            continue;
        removed << relative;
        pruneEmptyParents(root, *target);
    }
    return removed;
}

void SiteFilesStore::pruneEmptyParents(const QString &root, const QString &absolutePath)
{
    QString folder = QFileInfo(absolutePath).path();
    // Climbs from the deleted file's folder towards the root: removing "css/img/a.png" can remove
    // "css/img" and then "css". The length test stops it at the root, which stays even when empty.
    while (folder.size() > root.size() && folder.startsWith(root + QLatin1Char('/'))) {
        if (!QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            break;
        // rmdir removes only empty folders, so a file added since the check above is kept and ends
        // the climb.
        if (!QDir().rmdir(folder))
            break;
        folder = QFileInfo(folder).path();
    }
}

void SiteFilesStore::clear(const QString &pid)
{
    std::lock_guard lock(m_writeMutex);
    const QString root = contentDir(pid);
    const QString trash = newScratchPath(QStringLiteral(".old"));
    // One rename empties the site at once; the slower recursive delete then works outside the
    // sites folder. The rename fails harmlessly when the site has no folder yet.
    if (QDir().rename(root, trash))
        QDir(trash).removeRecursively();
    QDir().mkpath(root);
    forgetHashesUnder(root);
}

bool SiteFilesStore::swapIn(const QString &pid, const QString &stagingDir)
{
    std::lock_guard lock(m_writeMutex);
    const QString root = contentDir(pid);
    const QString trash = newScratchPath(QStringLiteral(".old"));
    // The old folder has to move away first, because QDir::rename does not replace an existing
    // destination. Between the two renames the site has no folder for a moment.
    const bool hadOld = QFileInfo::exists(root) && QDir().rename(root, trash);
    const bool ok = QDir().rename(stagingDir, root);
    if (!ok)
        QDir().mkpath(root);
    if (hadOld)
        QDir(trash).removeRecursively();
    // The same paths may now hold other files or none. md5() would notice a changed file by
    // itself; this also drops entries for paths that are gone.
    forgetHashesUnder(root);
    return ok;
}

void SiteFilesStore::forgetHashesUnder(const QString &root)
{
    // The closing slash keeps other sites out: clearing "ab" must not touch the entries of "abc".
    const QString prefix = root + QLatin1Char('/');
    std::lock_guard lock(m_hashMutex);
    m_hashes.removeIf([&](const auto &entry) { return entry.key().startsWith(prefix); });
}

QString SiteFilesStore::md5(const QString &absolutePath)
{
    struct stat status { };
    // A file that cannot be examined gives an empty digest.
    if (::stat(QFile::encodeName(absolutePath).constData(), &status) != 0)
        return {};
    return md5(absolutePath, status);
}

QString SiteFilesStore::md5(const QString &absolutePath, const struct stat &status)
{
    // Size, change time and inode: a file replaced by rename is a new inode even when
    // it has the same size and was written in the same tick.
    const qint64 size = status.st_size;
    // Nanoseconds tell apart two writes within one second. Present-day times come to about 1.7e18,
    // well within the 9.2e18 that a qint64 holds.
    const qint64 modified = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    const quint64 inode = status.st_ino;
    {
        // The lock covers only the lookup, so hashing a large file does not hold up other threads.
        // Two threads may hash the same file at once; the later insert simply replaces the
        // earlier.
        std::lock_guard lock(m_hashMutex);
        const auto cached = m_hashes.constFind(absolutePath);
        if (cached != m_hashes.cend() && cached->size == size && cached->modifiedNs == modified
            && cached->inode == inode)
            return cached->md5;
    }
    QFile file(absolutePath);
    // Returns before the insert below, so a failure to open is not cached and the next call tries
    // again.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(&file);
    const QString digest = QString::fromLatin1(hash.result().toHex());
    std::lock_guard lock(m_hashMutex);
    // Stored with the status taken before the file was read. If the file changes during the read,
    // its next status differs from this one and the digest is computed again.
    m_hashes.insert(absolutePath, {size, modified, inode, digest});
    return digest;
}

} // namespace devserver
