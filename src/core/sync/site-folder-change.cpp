#include "core/sync/site-folder-change.h"

#include "core/errors/app-exception.h"
#include "core/files/file-hasher.h"
#include "core/files/files.service.h"
#include "core/files/os-error.h"
#include "core/logging/app-logger.h"
#include "core/paths/path-guard.h"
#include "core/sync/file-sync.service.h"
#include "core/threads/background-work.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

std::optional<ino_t> inodeOf(const QString &path)
{
    struct stat st;
    if (::lstat(encoded(path).constData(), &st) != 0)
        return std::nullopt;
    return st.st_ino;
}

// Device and inode: one file, whatever name (or letter case) it is reached by.
using FileId = std::pair<dev_t, ino_t>;

std::optional<FileId> fileIdOf(const QString &path)
{
    struct stat st;
    if (::lstat(encoded(path).constData(), &st) != 0)
        return std::nullopt;
    return FileId {st.st_dev, st.st_ino};
}

// A second name for the file's bytes: a hard link where the file system has them, else a copy.
bool linkOrCopy(const QString &file, const QString &to)
{
    if (!QDir().mkpath(QFileInfo(to).absolutePath()))
        return false;
    return ::link(encoded(file).constData(), encoded(to).constData()) == 0 || QFile::copy(file, to);
}

// Creates the missing folders of path's parent, remembering each one made.
void makeParents(const QString &path, const QString &siteFolder, QStringList &created)
{
    QStringList missing;
    for (QString folder = QFileInfo(path).absolutePath();
         folder.size() > siteFolder.size() && !QFileInfo::exists(folder); folder = QFileInfo(folder).absolutePath())
        missing.prepend(folder);
    for (const QString &folder : std::as_const(missing)) {
        if (!QDir().mkdir(folder))
            throw osError(QStringLiteral("Creation failed"), folder, errno);
        created << folder;
    }
}

// Writes what the file or folder at path holds to the disk. A file system that cannot (EINVAL)
// counts as done.
bool flushToDisk(const QString &path, bool folder)
{
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : O_NOFOLLOW));
    if (fd < 0)
        return false;
    int result;
    do
        result = ::fsync(fd);
    while (result != 0 && errno == EINTR);
    const bool flushed = result == 0 || errno == EINVAL;
    ::close(fd);
    return flushed;
}

// Writes every staged file's bytes to the disk before any of them takes its place. On Linux one
// syncfs of the staging folder's file system does it for all of them at once (a thousand fsyncs
// one after the other cost seconds); elsewhere each file is flushed on its own.
bool flushStaged(const QString &staging, const QStringList &stagedFiles)
{
#if defined(Q_OS_LINUX)
    Q_UNUSED(stagedFiles);
    const int fd = ::open(encoded(staging).constData(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
    if (fd < 0)
        return false;
    const bool flushed = ::syncfs(fd) == 0;
    ::close(fd);
    return flushed;
#else
    Q_UNUSED(staging);
    for (const QString &file : stagedFiles)
        if (!flushToDisk(file, false))
            return false;
    return true;
#endif
}

const QString kKeptList = QStringLiteral("/kept.list");

} // namespace

std::function<void(const QString &localPath)> SiteFolderChange::beforeEachMove;

SiteFolderChange::SiteFolderChange(QString siteFolder, ReplacedFiles replacedFiles, QString pid)
    : m_siteFolder(QDir::cleanPath(siteFolder))
    , m_replacedFiles(std::move(replacedFiles))
    , m_pid(std::move(pid))
{
    const QByteArray staging = TemporaryNames::stagingIn(encoded(m_siteFolder));
    m_inUse = std::make_unique<TemporaryNames::InUse>(staging);
    // Exclusive: a folder of that name that someone else made is never used, nor removed.
    if (::mkdir(staging.constData(), 0700) != 0)
        throw osError(QStringLiteral("Creation failed"), QFile::decodeName(staging), errno);
    m_staging = QFile::decodeName(staging);
    if (!QDir().mkdir(incomingFolder())) {
        QDir().rmdir(m_staging);
        throw osError(QStringLiteral("Creation failed"), incomingFolder(), errno);
    }
}

QCoro::Task<std::shared_ptr<SiteFolderChange>> SiteFolderChange::withArchive(
    FilesService *files, QString siteFolder, ReplacedFiles replacedFiles, QString pid, QString url)
{
    auto making = runInBackground([siteFolder, replacedFiles, pid] {
        return std::make_shared<SiteFolderChange>(siteFolder, replacedFiles, pid);
    });
    const std::shared_ptr<SiteFolderChange> change = co_await std::move(making);
    const QString zipPath = change->incomingFolder() + QStringLiteral(".zip");
    auto downloading = files->downloadFile(zipPath, url);
    co_await std::move(downloading);
    auto unpacking = files->extractZipPartial(change->incomingFolder(), zipPath);
    co_await std::move(unpacking);
    co_return change;
}

SiteFolderChange::~SiteFolderChange()
{
    if (!m_staging.isEmpty())
        QDir(m_staging).removeRecursively();
}

void SiteFolderChange::replace(
    QString localPath, QString stagedFile, QString expectedHash, std::optional<LastSync> lastSync, Diverged diverged)
{
    m_steps.append(
        {std::move(localPath), std::move(stagedFile), std::move(expectedHash), std::move(lastSync), diverged});
}

void SiteFolderChange::remove(QString localPath, std::optional<LastSync> lastSync, Diverged diverged)
{
    m_steps.append({std::move(localPath), std::nullopt, QString(), std::move(lastSync), diverged});
}

QString SiteFolderChange::keepOriginal(const QString &target)
{
    const QString original = m_staging + QStringLiteral("/old/") + QString::number(++m_originals);
    if (!linkOrCopy(target, original))
        throw osError(QStringLiteral("Cannot keep a copy of"), target, errno);
    return original;
}

void SiteFolderChange::listKept(const QString &original, const QString &hash, const QString &localPath)
{
    // "<name in old/> <hash> <path, percent-encoded>": one line, whatever the path holds.
    const QByteArray line = QFileInfo(original).fileName().toLatin1() + ' ' + hash.toLatin1() + ' '
        + QUrl::toPercentEncoding(localPath, "/") + '\n';
    QFile list(m_staging + kKeptList);
    if (!list.open(QIODevice::WriteOnly | QIODevice::Append) || list.write(line) != line.size())
        throw osError(QStringLiteral("Cannot keep a copy of"), localPath, errno);
}

QString SiteFolderChange::setAside(const QString &original, const QString &localPath, const QString &why)
{
    // Under its own path while it goes, so that a stop half-way still knows where it belongs.
    const std::optional<QString> aside = PathGuard::resolveInside(m_staging + QStringLiteral("/aside"), localPath);
    if (!aside)
        throw AppException::raised(QStringLiteral("Could not set aside ") + localPath);
    ::unlink(encoded(*aside).constData()); // an earlier version of the path, already kept
    if (!linkOrCopy(original, *aside))
        throw AppException::raised(QStringLiteral("Could not set aside ") + localPath);
    const QString place = m_replacedFiles.keep(*aside, m_siteFolder, localPath, m_pid, why);
    ::unlink(encoded(*aside).constData()); // still here when replaced/ took a copy
    return place;
}

void SiteFolderChange::rollBack(const QList<Done> &done, const QStringList &createdFolders) const
{
    for (auto it = done.crbegin(); it != done.crend(); ++it) {
        const bool restored = it->original
            ? ::rename(encoded(*it->original).constData(), encoded(it->target).constData()) == 0
            : ::unlink(encoded(it->target).constData()) == 0;
        if (!restored)
            AppLogger::log(
                QStringLiteral("SiteFolderChange: could not put back"), {{QStringLiteral("path"), it->target}});
    }
    for (auto it = createdFolders.crbegin(); it != createdFolders.crend(); ++it)
        QDir().rmdir(*it);
}

SiteFolderChange::Outcome SiteFolderChange::apply()
{
    Outcome outcome;
    for (const Step &step : std::as_const(m_steps)) {
        if (!step.stagedFile)
            continue;
        if (!QFileInfo(*step.stagedFile).isFile())
            throw AppException::raised(QStringLiteral("Missing from the service's archive: ") + step.localPath);
        if (md5OfFile(encoded(*step.stagedFile)) != step.expectedHash)
            throw AppException::raised(QStringLiteral("Does not match the service's file list: ") + step.localPath);
    }

    struct Planned {
        Step step;
        QString target;
        std::optional<QString> original;
        std::optional<ino_t> inode;
        QString hashed; // what the original held when it was looked at
        bool watchSaves = false; // whether a save into the original after that is set aside
    };
    QList<Planned> planned;
    QList<Done> done;
    QStringList created;
    QSet<QString> emptied;
    QSet<QString> touchedFolders;
    QSet<FileId> writtenFiles;
    try {
        for (const Step &step : std::as_const(m_steps)) {
            const std::optional<QString> target = PathGuard::resolveInside(m_siteFolder, step.localPath);
            if (!target) {
                AppLogger::log(QStringLiteral("SiteFolderChange: path outside the site folder skipped"),
                    {{QStringLiteral("path"), step.localPath}});
                outcome.skipped << LeftPath {step.localPath, QStringLiteral("leads out of the site folder")};
                continue;
            }
            const QFileInfo info(*target);
            if (info.isDir() && !info.isSymLink()) {
                if (step.stagedFile)
                    throw AppException::raised(QStringLiteral("A folder stands where a file goes: ") + step.localPath);
                continue; // only files are deleted
            }
            Planned plan {step, *target, std::nullopt, inodeOf(*target), QString(), false};
            if (plan.inode) {
                // The bytes that will be replaced, read through a name of ours: an editor saving
                // now lands on a new file, which the check before the rename notices, or in this
                // one, which the check after it notices.
                plan.original = keepOriginal(*target);
                const bool link = info.isSymLink();
                plan.hashed = link ? QString() : md5OfFile(encoded(*plan.original));
                plan.watchSaves = !link;
                if (plan.watchSaves)
                    listKept(*plan.original, plan.hashed, step.localPath);
                if (step.stagedFile && plan.hashed == step.expectedHash) {
                    outcome.written << step.localPath;
                    continue;
                }
                // Bytes that are not the last sync's on both sides may exist nowhere else.
                const bool inStep = step.lastSync && !plan.hashed.isEmpty() && plan.hashed == step.lastSync->local
                    && plan.hashed == step.lastSync->remote;
                if (!inStep) {
                    if (step.diverged == Diverged::keep) {
                        outcome.kept << step.localPath;
                        continue;
                    }
                    const QString why = QStringLiteral("not in step with the service");
                    const QString place = setAside(*plan.original, step.localPath, why);
                    outcome.setAside << SetAsideCopy {step.localPath, place, why};
                    // A link in the trash to the file itself already holds whatever is saved into it.
                    if (inodeOf(place) == plan.inode)
                        plan.watchSaves = false;
                }
            } else if (!step.stagedFile) {
                continue;
            }
            planned << plan;
        }

        QStringList staged;
        for (const Planned &plan : std::as_const(planned))
            if (plan.step.stagedFile)
                staged << *plan.step.stagedFile;
        if (!staged.isEmpty() && !flushStaged(m_staging, staged))
            throw osError(QStringLiteral("Flush failed"), m_staging, errno);

        for (const Planned &plan : std::as_const(planned)) {
            if (beforeEachMove)
                beforeEachMove(plan.step.localPath);
            if (!plan.step.stagedFile) {
                // On a volume that ignores letter case, "About.html" may be the "about.html" just
                // written: deleting it would delete the new file.
                const std::optional<FileId> file = fileIdOf(plan.target);
                if (file && writtenFiles.contains(*file)) {
                    AppLogger::log(QStringLiteral("SiteFolderChange: the same file as one just written, kept"),
                        {{QStringLiteral("path"), plan.step.localPath}});
                    outcome.skipped << LeftPath {plan.step.localPath, QStringLiteral("the same file as one written")};
                    continue;
                }
            }
            if (inodeOf(plan.target) != plan.inode)
                throw AppException::raised(QStringLiteral("Changed while being replaced: ") + plan.step.localPath);
            if (plan.step.stagedFile) {
                makeParents(plan.target, m_siteFolder, created);
                if (::rename(encoded(*plan.step.stagedFile).constData(), encoded(plan.target).constData()) != 0)
                    throw osError(QStringLiteral("Rename failed"), plan.target, errno);
                outcome.written << plan.step.localPath;
                if (const std::optional<FileId> file = fileIdOf(plan.target))
                    writtenFiles.insert(*file);
            } else {
                if (::unlink(encoded(plan.target).constData()) != 0)
                    throw osError(QStringLiteral("Deletion failed"), plan.target, errno);
                outcome.removed << plan.step.localPath;
                emptied.insert(QFileInfo(plan.target).absolutePath());
            }
            touchedFolders.insert(QFileInfo(plan.target).absolutePath());
            done << Done {plan.target, plan.original};
            if (plan.watchSaves && md5OfFile(encoded(*plan.original)) != plan.hashed) {
                const QString why = QStringLiteral("saved during the replace");
                outcome.setAside << SetAsideCopy {
                    plan.step.localPath, setAside(*plan.original, plan.step.localPath, why), why};
            }
        }
    } catch (...) {
        rollBack(done, created);
        throw;
    }

    // The names now lead to the new files: the folders that hold the names go to the disk too,
    // so a power cut never leaves a name whose row says it is in step on an empty file.
    for (const QString &folder : std::as_const(created))
        touchedFolders.insert(QFileInfo(folder).absolutePath());
    for (const QString &folder : std::as_const(touchedFolders))
        if (!flushToDisk(folder, true))
            AppLogger::log(QStringLiteral("SiteFolderChange: folder not flushed"),
                {{QStringLiteral("folder"), folder}, {QStringLiteral("errno"), errno}});

    QStringList folders(emptied.cbegin(), emptied.cend());
    std::sort(folders.begin(), folders.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &folder : std::as_const(folders))
        FileSyncService::removeEmptyParentDirectories(folder, m_siteFolder);
    return outcome;
}

bool SiteFolderChange::recoverLeftBehind(
    const QString &siteFolder, const ReplacedFiles &replacedFiles, const QString &pid)
{
    bool allKept = true;
    const QString folder = QDir::cleanPath(siteFolder);
    const QStringList names = QDir(folder).entryList(
        {QStringLiteral(".vantle-*.stage")}, QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const QString staging = folder + QLatin1Char('/') + name;
        if (!TemporaryNames::isLeftBehind(staging))
            continue;
        try {
            const QString aside = staging + QStringLiteral("/aside");
            QDirIterator waiting(aside, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
            while (waiting.hasNext()) {
                const QString file = waiting.next();
                const QString localPath = file.mid(aside.size() + 1);
                replacedFiles.keep(file, folder, localPath, pid, QStringLiteral("left by a stopped transfer"));
            }
            QFile list(staging + kKeptList);
            if (list.open(QIODevice::ReadOnly)) {
                for (const QByteArray &line : list.readAll().split('\n')) {
                    const QList<QByteArray> fields = line.split(' ');
                    if (fields.size() != 3)
                        continue;
                    const QString original = staging + QStringLiteral("/old/") + QString::fromLatin1(fields[0]);
                    const QString localPath = QString::fromUtf8(QByteArray::fromPercentEncoding(fields[2]));
                    const std::optional<QString> place = PathGuard::resolveInside(folder, localPath);
                    // Still in its place, or as it was when hashed: nothing of it exists only here.
                    if (!place || !QFileInfo(original).isFile() || inodeOf(original) == inodeOf(*place)
                        || md5OfFile(encoded(original)) == QString::fromLatin1(fields[1]))
                        continue;
                    replacedFiles.keep(original, folder, localPath, pid, QStringLiteral("saved during the replace"));
                }
            }
        } catch (const std::exception &error) {
            AppLogger::log(QStringLiteral("SiteFolderChange: a stopped transfer's versions could not be kept"),
                {{QStringLiteral("folder"), staging}, {QStringLiteral("error"), errorText(error)}});
            allKept = false;
            continue;
        }
        QDir(staging).removeRecursively();
    }
    return allKept;
}
