#include "core/sync/stopped-transfer-recovery.h"

#include "core/database/database.service.h"
#include "core/errors/app-exception.h"
#include "core/files/part-file.h"
#include "core/logging/app-logger.h"
#include "core/shared-preferences/shared-preferences.service.h"
#include "core/sync/site-folder-change.h"
#include "core/threads/background-work.h"

#include <QFileInfo>
#include <QList>

namespace StoppedTransferRecovery {

namespace {

// A real folder: one that is a link is not ours to clean.
bool isRealFolder(const QString &folder)
{
    const QFileInfo info(folder);
    return !folder.isEmpty() && info.isDir() && !info.isSymLink();
}

} // namespace

QCoro::Task<void> recover(
    DatabaseService *database, SharedPreferencesService *preferences, bool wholeTrees, ReplacedFiles replacedFiles)
{
    struct Folder {
        QString path;
        QString pid;
    };
    QList<Folder> sites;
    QString root;
    try {
        auto readingRoot = preferences->getString(SharedPreferencesConstants::localFolderPath);
        const std::optional<QString> stored = co_await std::move(readingRoot);
        root = stored.value_or(QString());
        auto loading = database->getAllSites();
        const QList<SiteModel> known = co_await std::move(loading);
        for (const SiteModel &site : known)
            if (site.localPath() && !site.localPath()->isEmpty())
                sites.append({*site.localPath(), site.pid()});
    } catch (const std::exception &error) {
        AppLogger::log(QStringLiteral("StoppedTransferRecovery: folders not read"), {{"error", errorText(error)}});
    }

    auto recovering = runInBackground([sites, root, wholeTrees, replacedFiles] {
        for (const Folder &site : sites) {
            if (!isRealFolder(site.path))
                continue;
            // A folder whose versions could not be kept is the only place they are: it stays.
            if (SiteFolderChange::recoverLeftBehind(site.path, replacedFiles, site.pid))
                TemporaryNames::removeStale(site.path, wholeTrees);
        }
        // The root holds archives and whole sites being assembled, never a version set aside.
        if (isRealFolder(root))
            TemporaryNames::removeStale(root, false);
    });
    co_await std::move(recovering);
}

} // namespace StoppedTransferRecovery
