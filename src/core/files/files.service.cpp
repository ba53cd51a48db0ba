/*
 * Lists, zips, unpacks, downloads and moves website folders. The coroutines of FilesService copy
 * their arguments into a lambda for runInBackground, where a blocking function of the anonymous
 * namespace does the disk work, and they put the name of the failed operation in front of what it
 * throws. Listing and zipping share the same walk under the same ignore patterns; the hash cache
 * is used by listing alone. downloadFile differs: it sends only the clean-up to a worker and then
 * writes the body from a sink that the HTTP client feeds. Work that fails part-way in unpack
 * leaves the files already written, so a caller who needs all or nothing unpacks elsewhere and
 * then calls renameFolder.
 */
#include "core/files/files.service.h"

#include "core/errors/app-exception.h"
#include "core/files/file-hash-cache.h"
#include "core/files/file-hasher.h"
#include "core/files/local-tree-walker.h"
#include "core/files/os-error.h"
#include "core/files/part-file.h"
#include "core/files/zip-archive.h"
#include "core/http/http.client.h"
#include "core/logging/app-logger.h"
#include "core/paths/path-guard.h"
#include "core/threads/background-work.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// A download that receives nothing for this long has stalled.

QList<LocalFileEntry> listLocalFiles(
    const QString &rootFolder, const IgnoreFileService &ignoreFiles, FileHashCache *cache)
{
    // Raising here means that an empty list stands for a folder without listed files, not for a
    // folder that is missing.
    if (!QFileInfo(rootFolder).isDir())
        throw AppException::raised(QStringLiteral("Folder not found: ") + rootFolder);
    const QStringList patterns = ignoreFiles.readIgnorePatternsNow(rootFolder);
    std::vector<WalkedFile> files = walkLocalTree(rootFolder, patterns, ignoreFiles);
    std::vector<QString> hashes = hashWalkedFiles(files, cache, QFile::encodeName(rootFolder));

    QList<LocalFileEntry> entries;
    entries.reserve(qsizetype(files.size()));
    for (size_t i = 0; i < files.size(); ++i) {
        // Hashes come back in walk order, so one index joins a file with its MD5. Strings are
        // moved out of both vectors, which must not be read after this loop.
        WalkedFile &file = files[i];
        entries.append({std::move(file.name), std::move(file.relativePath), false, file.stat.size,
            file.stat.mtimeMs() / 1000, std::move(hashes[i])});
    }
    // Hashing may have added and dropped cache entries; one save after the whole listing keeps
    // them. A listing that throws earlier skips it.
    if (cache)
        cache->save();
    return entries;
}

// Creates the missing parents too, and a folder that already exists is no error. The error_code
// overload is used so that a failure becomes an osError naming the path instead of a
// filesystem_error.
void makeFolders(const QString &folder)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(folder).toStdString()), error);
    if (error)
        throw osError(QStringLiteral("Creation failed"), folder, error.value());
}

// The service strips an archive's single common top folder ("site/index.html" is the website's
// index.html). When every file of a website sits in one folder, that folder would be lost on the
// way up, so the entries then go into one more folder, the one the service strips.
QString entryPrefix(const std::vector<WalkedFile> &files)
{
    QString common;
    for (const WalkedFile &file : files) {
        // Files "app/a.html" and "app/b.css" share "app", so they are stored as "site/app/a.html"
        // and "site/app/b.css". A file at the top level, or a second top folder, ends the search
        // with no prefix, because nothing would be stripped then.
        const qsizetype slash = file.relativePath.indexOf(QLatin1Char('/'));
        if (slash < 0 || (!common.isEmpty() && QStringView(file.relativePath).left(slash) != common))
            return {};
        common = file.relativePath.left(slash);
    }
    // Still empty here only when there are no files at all.
    return common.isEmpty() ? QString() : QStringLiteral("site/");
}

QString zipFolder(const QString &sourceFolder, const QString &zipPath, const IgnoreFileService &ignoreFiles)
{
    if (!QFileInfo(sourceFolder).isDir())
        throw AppException::raised(QStringLiteral("Source folder not found: ") + sourceFolder);
    // This may write a file into sourceFolder, so it comes before the patterns are read. The file
    // itself stays out of the archive, since the default patterns name it.
    ignoreFiles.ensureVantleignoreExistsNow(sourceFolder);
    const QStringList patterns = ignoreFiles.readIgnorePatternsNow(sourceFolder);
    const std::vector<WalkedFile> files = walkLocalTree(sourceFolder, patterns, ignoreFiles);
    // The folder must exist before the writer starts its file there. The walk is already over, so
    // an archive newly created below sourceFolder does not list itself.
    makeFolders(QFileInfo(zipPath).absolutePath());
    ZipWriter writer(zipPath);
    // Every entry is added at this moment; the work of writing them comes after.
    const std::time_t now = std::time(nullptr);
    const QString prefix = entryPrefix(files);
    for (const WalkedFile &file : files)
        writer.addFile(prefix + file.relativePath, file.absolutePath, now, file.stat.size);
    writer.close();
    return zipPath;
}

// ZIP stores a folder as a name ending in "/". An entry can also be flagged through
// markedDirectory, which this does not look at, so unpack tests both.
bool isDirectoryEntry(const ZipReader::Entry &entry)
{
    return entry.name.endsWith(QLatin1Char('/'));
}

// The one top folder of an archive that has no file at the top level.
std::optional<QString> commonTopFolder(const std::vector<ZipReader::Entry> &entries)
{
    QSet<QString> firstSegments;
    for (const ZipReader::Entry &entry : entries) {
        // Folder entries do not count: an empty "logs/" beside "site/index.html" still lets "site"
        // be stripped.
        if (isDirectoryEntry(entry))
            continue;
        const qsizetype slash = entry.name.indexOf(QLatin1Char('/'));
        if (slash < 0)
            return std::nullopt;
        firstSegments.insert(entry.name.left(slash));
    }
    // Zero segments, from an archive without files, give nothing just as two or more do.
    if (firstSegments.size() != 1)
        return std::nullopt;
    return *firstSegments.cbegin();
}

// The first segment shared by every entry that has one (directory entries included).
std::optional<QString> commonTopFolderOfNested(const std::vector<ZipReader::Entry> &entries)
{
    std::optional<QString> candidate;
    for (const ZipReader::Entry &entry : entries) {
        // Here "logs/" does count as a segment, so "logs/" beside "site/a.html" yields nothing,
        // while a top-level "readme.txt" is passed over.
        const qsizetype slash = entry.name.indexOf(QLatin1Char('/'));
        if (slash < 0)
            continue;
        const QString segment = entry.name.left(slash);
        if (!candidate)
            candidate = segment;
        else if (segment != *candidate)
            return std::nullopt;
    }
    return candidate;
}

// Refuses an archive whose files claim more than the destination's free space, before
// anything is written: running out half-way would leave a site half replaced.
void requireRoomFor(const std::vector<ZipReader::Entry> &entries, const QString &destinationFolder)
{
    quint64 needed = 0;
    for (const ZipReader::Entry &entry : entries) {
        // These entries are skipped by unpack as well, so their sizes take no room.
        if (entry.markedDirectory || entry.markedSymlink)
            continue;
        // The sum stops at the largest quint64 instead of wrapping. With needed at 2^64 - 10, an
        // entry of 20 bytes would wrap the sum to 10 and pass as tiny; here 20 > 9, so the maximum
        // is kept and the archive is refused.
        needed = entry.uncompressedSize > std::numeric_limits<quint64>::max() - needed
            ? std::numeric_limits<quint64>::max()
            : needed + entry.uncompressedSize;
    }
    struct statvfs volume;
    // When the free space cannot be read, the check is dropped and unpacking goes ahead.
    if (::statvfs(QFile::encodeName(destinationFolder).constData(), &volume) != 0)
        return;
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1000 blocks of 4096
    // bytes are 4096000 bytes. Space that overwritten files would give back is not counted.
    const quint64 available = quint64(volume.f_bavail) * quint64(volume.f_frsize);
    if (needed > available)
        throw AppException::raised(
            QStringLiteral("Not enough free space: the archive needs %1 bytes, %2 bytes are free")
                .arg(needed)
                .arg(available));
}

// Whether folder lies in a staging folder of ours: no one else sees what is written there, and
// the whole of it goes when the work fails.
bool insideStaging(const QString &folder)
{
    // Any part of the path may be the staging folder, so deeper destinations count too. The ending
    // alone is not enough, since a user may name a folder "x.stage".
    for (const QString &part : QDir::cleanPath(folder).split(QLatin1Char('/')))
        if (part.endsWith(QLatin1String(".stage")) && TemporaryNames::isOurs(part))
            return true;
    return false;
}

// Writes the archive's files below destinationFolder, over files of the same name; other files
// there stay. partial selects which rule finds the top folder to strip.
void unpack(const QString &destinationFolder, const QString &zipPath, bool partial)
{
    if (!QFileInfo(zipPath).isFile())
        throw AppException::raised(QStringLiteral("Zip file not found"));
    const ZipReader reader(zipPath);
    // The folder must exist before its volume can be measured, and stale leftovers go first so
    // that the space they held counts as free.
    makeFolders(destinationFolder);
    TemporaryNames::removeStale(destinationFolder, true);
    requireRoomFor(reader.entries(), destinationFolder);
    // For "readme.txt" and "site/a.html", partial finds "site" and writes "readme.txt" and
    // "a.html"; the other rule finds nothing and keeps "site/a.html".
    const std::optional<QString> top
        = partial ? commonTopFolderOfNested(reader.entries()) : commonTopFolder(reader.entries());
    // The "/" belongs to the prefix: with top "site", a top-level "sitemap.xml" must not lose its
    // first four letters.
    const QString topPrefix = top ? *top + QLatin1Char('/') : QString();

    // Depends on the destination alone, so it is worked out once, not for each entry.
    const bool staging = insideStaging(destinationFolder);
    QSet<QString> madeFolders;
    for (const ZipReader::Entry &entry : reader.entries()) {
        // Folders are made for the files in them, so an empty folder in the archive does not
        // appear on disk.
        if (isDirectoryEntry(entry) || entry.markedDirectory)
            continue;
        // No link is made from an entry, so a later entry cannot be written through a link that
        // the archive brought along.
        if (entry.markedSymlink) {
            AppLogger::log(QStringLiteral("FilesService.unpack: link entry skipped"), {{"name", entry.name}});
            continue;
        }
        // The top folder comes off the name as stored; only the target that results is
        // normalised and judged, so odd but harmless names ("a/../b", "a\\b", "c:d") are kept.
        const QString relative
            = top && entry.name.startsWith(topPrefix) ? entry.name.mid(topPrefix.size()) : entry.name;
        const std::optional<QString> target = PathGuard::targetInside(destinationFolder, relative);
        if (!target) {
            AppLogger::log(
                QStringLiteral("FilesService.unpack: entry outside the destination skipped"), {{"name", entry.name}});
            continue;
        }
        const QString folder = QFileInfo(*target).path();
        // Remembers the folders already made, so a thousand files in one folder cost a single
        // makeFolders call.
        if (!madeFolders.contains(folder)) {
            makeFolders(folder);
            madeFolders.insert(folder);
        }
        if (staging)
            reader.extractNewTo(entry, QFile::encodeName(*target));
        else
            reader.extractTo(entry, QFile::encodeName(*target));
    }
}

// Removes what stands at path: a link itself (never what it leads to), or a folder with its content.
void removeTree(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    // A missing path is nothing to remove, and any other lstat failure is treated the same way.
    if (::lstat(native.constData(), &st) != 0)
        return;
    if (!S_ISDIR(st.st_mode)) {
        if (::unlink(native.constData()) != 0)
            throw osError(QStringLiteral("Deletion failed"), path, errno);
        return;
    }
    if (!QDir(path).removeRecursively())
        throw AppException::withText(QStringLiteral("Deletion failed, path = '%1'").arg(path));
}

void moveFolder(const QString &newPath, const QString &existingPath)
{
    const QFileInfo existing(existingPath);
    if (!existing.isDir())
        throw AppException::raised(QStringLiteral("Source folder not found"));
    const QFileInfo replaced(newPath);
    // Both paths may lead to one folder, for instance through a link. Going on would set the
    // source itself aside and leave nothing to move.
    if (replaced.exists() && replaced.canonicalFilePath() == existing.canonicalFilePath())
        return;
    const QByteArray from = QFile::encodeName(existingPath);
    const QByteArray to = QFile::encodeName(newPath);

    // The folder being replaced steps aside first and is deleted only once the move has
    // worked, so a failed move (another volume, no permission) loses nothing.
    TemporaryNames::removeStale(QFileInfo(newPath).absolutePath(), false);
    std::optional<QByteArray> aside;
    // Lives to the end of the function, so it spans the first rename, a possible roll-back and the
    // deletion.
    std::optional<TemporaryNames::InUse> asideInUse;
    // isDir follows links, so a link to a folder is set aside too, and removeTree later unlinks
    // just the link. A plain file at newPath is not set aside; renaming a folder onto it fails
    // with ENOTDIR.
    if (replaced.isDir()) {
        aside = TemporaryNames::folderBeside(to);
        asideInUse.emplace(*aside);
        if (::rename(to.constData(), aside->constData()) != 0)
            throw osError(QStringLiteral("Rename failed"), newPath, errno);
    }
    if (::rename(from.constData(), to.constData()) != 0) {
        // Kept before the roll-back, whose own rename may overwrite errno.
        const int error = errno;
        if (aside)
            ::rename(aside->constData(), to.constData());
        throw osError(QStringLiteral("Rename failed"), existingPath, error);
    }
    if (aside) {
        // The new folder is in place by now, so a failed deletion is logged and not thrown: the
        // caller would otherwise take a finished move for a failed one.
        try {
            removeTree(QFile::decodeName(*aside));
        } catch (const std::exception &error) {
            AppLogger::log(QStringLiteral("FilesService.renameFolder: old folder left behind"),
                {{QStringLiteral("path"), QFile::decodeName(*aside)}, {QStringLiteral("error"), errorText(error)}});
        }
    }
}

} // namespace

FilesService::FilesService(IgnoreFileService ignoreFileService, std::shared_ptr<FileHashCache> hashCache)
    : m_ignoreFiles(std::move(ignoreFileService))
    , m_hashCache(std::move(hashCache))
{
}

FilesService::~FilesService() = default;

// Parameters are taken by value because the coroutine's frame must own them: a reference could
// dangle once the caller goes on during co_await.
QCoro::Task<QList<LocalFileEntry>> FilesService::getLocalFiles(QString rootFolder)
{
    try {
        // The lambda holds its own copy of the ignore service and a share of the cache, so the raw
        // pointer from cache.get() stays valid for the whole listing, even if this object goes
        // first.
        auto listing = runInBackground([ignoreFiles = m_ignoreFiles, cache = m_hashCache, rootFolder] {
            return listLocalFiles(rootFolder, ignoreFiles, cache.get());
        });
        co_return co_await listing;
    } catch (const std::exception &error) {
        throw AppException::wrapping(QStringLiteral("Failed to get local files: "), error);
    }
}

QCoro::Task<QString> FilesService::createZip(QString sourceFolder, QString zipPath)
{
    try {
        auto zipping = runInBackground([ignoreFiles = m_ignoreFiles, sourceFolder, zipPath] {
            return zipFolder(sourceFolder, zipPath, ignoreFiles);
        });
        co_return co_await zipping;
    } catch (const std::exception &error) {
        throw AppException::wrapping(QStringLiteral("Failed to create zip file: "), error);
    }
}

QCoro::Task<void> FilesService::extractZip(QString destinationFolder, QString zipPath)
{
    try {
        auto unpacking = runInBackground([destinationFolder, zipPath] { unpack(destinationFolder, zipPath, false); });
        co_await unpacking;
    } catch (const std::exception &error) {
        throw AppException::wrapping(QStringLiteral("Failed to extract zip file: "), error);
    }
}

QCoro::Task<void> FilesService::extractZipPartial(QString destinationFolder, QString zipPath)
{
    try {
        auto unpacking = runInBackground([destinationFolder, zipPath] { unpack(destinationFolder, zipPath, true); });
        co_await unpacking;
    } catch (const std::exception &error) {
        throw AppException::wrapping(QStringLiteral("Failed to extract zip file partially: "), error);
    }
}

// Both paths have the same type and the new one comes first, so swapped arguments compile and move
// the wrong folder.
QCoro::Task<void> FilesService::renameFolder(QString newPath, QString existingPath)
{
    try {
        auto moving = runInBackground([newPath, existingPath] { moveFolder(newPath, existingPath); });
        co_await moving;
    } catch (const std::exception &error) {
        throw AppException::wrapping(QStringLiteral("Failed to rename folder: "), error);
    }
}

QCoro::Task<void> FilesService::downloadFile(QString savePath, QString url)
{
    // The body goes to a temporary file beside savePath as it arrives and replaces savePath
    // only when complete; anything but status 200 writes nothing.
    const QString folder = QFileInfo(savePath).absolutePath();
    // Awaited before the PartFile is made, so the clean-up cannot meet this download's own
    // temporary file.
    auto cleaning = runInBackground([folder] { TemporaryNames::removeStale(folder, false); });
    co_await cleaning;
    // Shared with the sink, so the file and the error text live as long as any copy of the sink
    // does.
    auto file = std::make_shared<PartFile>(savePath);
    auto writeError = std::make_shared<QString>();
    const auto cannotWrite = [savePath](int error) {
        return QStringLiteral("Cannot write file, path = '%1' (%2)").arg(savePath, qt_error_string(error));
    };
    HttpOptions options;
    options.credentialed = false;
    options.sink = [file, writeError, cannotWrite](int status, QByteArrayView chunk) {
        // Bodies of other statuses are accepted and dropped, so the request runs to its end and
        // its status is judged below.
        if (status != 200)
            return true;
        // Opening waits for the first chunk of a 200 answer, so a refused request creates no
        // temporary file. If open fails, write is not tried and errno still belongs to open.
        if ((!file->isOpen() && !file->open()) || !file->write(chunk)) {
            *writeError = cannotWrite(errno);
            return false;
        }
        return true;
    };
    auto sending = HttpClient::send(QByteArrayLiteral("GET"), QNetworkRequest(QUrl(url)), {}, options);
    const HttpAnswer answer = co_await std::move(sending);

    // Checked before the status, so that the disk's own message wins over the general one.
    if (!writeError->isEmpty())
        throw AppException::withText(*writeError);
    if (answer.status != 200)
        throw AppException::raised(QStringLiteral("Failed to download file"));
    // An answer with an empty body may never have reached the sink. Opening here gives it an empty
    // file to commit, so savePath is still replaced.
    if ((!file->isOpen() && !file->open()) || !file->commit())
        throw AppException::withText(cannotWrite(errno));
}
