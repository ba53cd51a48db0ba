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
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <cerrno>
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

} // namespace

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
    QString localPath, QString stagedFile, QString expectedHash, std::optional<QString> lastSynced, Diverged diverged)
{
    m_steps.append(
        {std::move(localPath), std::move(stagedFile), std::move(expectedHash), std::move(lastSynced), diverged});
}

void SiteFolderChange::remove(QString localPath, std::optional<QString> lastSynced, Diverged diverged)
{
    m_steps.append({std::move(localPath), std::nullopt, QString(), std::move(lastSynced), diverged});
}

QString SiteFolderChange::keepOriginal(const QString &target)
{
    const QString original = m_staging + QStringLiteral("/old/") + QString::number(++m_originals);
    if (!linkOrCopy(target, original))
        throw osError(QStringLiteral("Cannot keep a copy of"), target, errno);
    return original;
}

QString SiteFolderChange::setAside(const QString &original, const QString &localPath)
{
    // Under its own name, so the trash and replaced/ show what it was.
    const QString aside = m_staging + QStringLiteral("/aside");
    if (!linkOrCopy(original, aside + QLatin1Char('/') + localPath))
        throw AppException::raised(QStringLiteral("Could not set aside ") + localPath);
    const QStringList places = m_replacedFiles.setAside(aside, {localPath}, m_pid);
    if (places.isEmpty())
        throw AppException::raised(QStringLiteral("Could not set aside ") + localPath);
    return places.first();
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
    };
    QList<Planned> planned;
    QList<Done> done;
    QStringList created;
    QSet<QString> emptied;
    try {
        for (const Step &step : std::as_const(m_steps)) {
            const std::optional<QString> target = PathGuard::resolveInside(m_siteFolder, step.localPath);
            if (!target) {
                AppLogger::log(QStringLiteral("SiteFolderChange: path outside the site folder skipped"),
                    {{QStringLiteral("path"), step.localPath}});
                continue;
            }
            const QFileInfo info(*target);
            if (info.isDir() && !info.isSymLink()) {
                if (step.stagedFile)
                    throw AppException::raised(QStringLiteral("A folder stands where a file goes: ") + step.localPath);
                continue; // only files are deleted
            }
            Planned plan {step, *target, std::nullopt, inodeOf(*target)};
            if (plan.inode) {
                // The bytes that will be replaced, read through a name of ours: an editor saving
                // now lands on a new file, which the check before the rename notices.
                plan.original = keepOriginal(*target);
                const QString current = info.isSymLink() ? QString() : md5OfFile(encoded(*plan.original));
                if (step.stagedFile && current == step.expectedHash) {
                    outcome.written << step.localPath;
                    continue;
                }
                if (!step.lastSynced || current != *step.lastSynced) {
                    if (step.diverged == Diverged::keep) {
                        outcome.kept << step.localPath;
                        continue;
                    }
                    outcome.setAside << SetAsideCopy {step.localPath, setAside(*plan.original, step.localPath)};
                }
            } else if (!step.stagedFile) {
                continue;
            }
            planned << plan;
        }

        for (const Planned &plan : std::as_const(planned)) {
            if (inodeOf(plan.target) != plan.inode)
                throw AppException::raised(QStringLiteral("Changed while being replaced: ") + plan.step.localPath);
            if (plan.step.stagedFile) {
                makeParents(plan.target, m_siteFolder, created);
                if (::rename(encoded(*plan.step.stagedFile).constData(), encoded(plan.target).constData()) != 0)
                    throw osError(QStringLiteral("Rename failed"), plan.target, errno);
                outcome.written << plan.step.localPath;
            } else {
                if (::unlink(encoded(plan.target).constData()) != 0)
                    throw osError(QStringLiteral("Deletion failed"), plan.target, errno);
                outcome.removed << plan.step.localPath;
                emptied.insert(QFileInfo(plan.target).absolutePath());
            }
            done << Done {plan.target, plan.original};
        }
    } catch (...) {
        rollBack(done, created);
        throw;
    }

    QStringList folders(emptied.cbegin(), emptied.cend());
    std::sort(folders.begin(), folders.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &folder : std::as_const(folders))
        FileSyncService::removeEmptyParentDirectories(folder, m_siteFolder);
    return outcome;
}
