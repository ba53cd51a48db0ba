/*
 * Builds a complete website folder in a staging directory and swaps it in for the old one only
 * after checking it. place drives the fixed order: make the directory, download, unpack, verify,
 * set the old folder aside, rename. The object owns the directory, and place shares it through a
 * shared pointer so that it stays on disk while a background step still uses it. An error up to
 * and including the check leaves the destination as it was.
 */
#include "core/sync/staged-site-folder.h"

#include "core/errors/app-exception.h"
#include "core/files/file-hasher.h"
#include "core/files/files.service.h"
#include "core/files/os-error.h"
#include "core/files/part-file.h"
#include "core/paths/path-guard.h"
#include "core/sync/replaced-work.h"
#include "core/threads/background-work.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <sys/stat.h>

StagedSiteFolder::StagedSiteFolder(const QString &root)
{
    const QByteArray staging = TemporaryNames::stagingIn(QFile::encodeName(QDir::cleanPath(root)));
    // mkdir fails when the name exists, so a folder made by someone else is never adopted. A throw
    // here also means the destructor does not run, and nothing is removed.
    if (::mkdir(staging.constData(), 0700) != 0)
        throw osError(QStringLiteral("Creation failed"), QFile::decodeName(staging), errno);
    m_folder = QFile::decodeName(staging);
}

StagedSiteFolder::~StagedSiteFolder()
{
    // After a successful place the content has already moved out, so this removes the archive and
    // what is left around it.
    QDir(m_folder).removeRecursively();
}

void StagedSiteFolder::verify(const QList<RemoteFileEntry> &listing) const
{
    for (const RemoteFileEntry &entry : listing) {
        const QString &hash = entry.hash;
        // Without a listed hash there is nothing to compare, so such a file may even be absent
        // without failing the check.
        if (entry.isDir || hash.isEmpty())
            continue;
        const QString &path = entry.path;
        const std::optional<QString> file = PathGuard::resolveInside(contentFolder(), path);
        if (!file)
            continue;
        if (!QFileInfo(*file).isFile())
            throw AppException::raised(QStringLiteral("Missing from the service's archive: ") + path);
        if (md5OfFile(QFile::encodeName(*file)) != hash)
            throw AppException::raised(QStringLiteral("Does not match the service's file list: ") + path);
    }
}

// The arguments are taken by value because the coroutine suspends, and a reference could then
// dangle. files is a plain pointer and must live until the task ends.
QCoro::Task<std::optional<QString>> StagedSiteFolder::place(FilesService *files, QString root, QString url,
    QList<RemoteFileEntry> listing, QString destination, std::function<void(double)> progress)
{
    auto making = runInBackground([root] { return std::make_shared<StagedSiteFolder>(root); });
    const std::shared_ptr<StagedSiteFolder> staged = co_await std::move(making);
    // No clean-up of stale temporaries in the root folder takes it while this run uses it.
    const TemporaryNames::InUse inUse(QFile::encodeName(staged->m_folder));
    progress(0.4);
    auto downloading = files->downloadFile(staged->archivePath(), url);
    co_await std::move(downloading);
    progress(0.6);
    auto unpacking = files->extractZip(staged->contentFolder(), staged->archivePath());
    co_await std::move(unpacking);
    auto verifying = runInBackground([staged, listing] { staged->verify(listing); });
    co_await std::move(verifying);

    progress(0.8);
    // The folder may hold edits that were never uploaded: it goes to the trash (or stays beside
    // the new one), never to deletion, and comes back when the new one cannot take its place.
    auto settingAside = ReplacedWork::setAside(destination);
    const std::optional<QString> replaced = co_await std::move(settingAside);
    std::optional<QString> failure;
    try {
        auto moving = files->renameFolder(destination, staged->contentFolder());
        co_await std::move(moving);
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (failure) {
        // The old folder returns only to a free name, so whatever a failed move left at
        // destination is not touched. The error is raised in either case.
        if (replaced && !QFileInfo::exists(destination))
            QDir().rename(*replaced, destination);
        throw AppException::withText(*failure);
    }
    co_return replaced;
}
