/*
 * Sends websites from this computer to the service and records locally what went up. A full upload
 * packs the site's folder into a temporary archive, a partial one asks fileSync which paths
 * changed and passes them to the selected-files route, and an archive upload creates a website
 * through SiteFromArchive while a placeholder stands for it. A transfer that goes through ends in
 * SiteWorkflow::finishTransfer. One that throws keeps the error text and, after the catch block,
 * ends the progress, writes the log line and answers with a failure, because co_await is not
 * allowed inside a handler.
 */
#include "core/sites-manager/site-uploader.service.h"

#include "core/auth/auth.service.h"
#include "core/database/database.service.h"
#include "core/errors/app-exception.h"
#include "core/files/files.service.h"
#include "core/files/private-temporary-folder.h"
#include "core/logging/app-logger.h"
#include "core/logging/user-activity-log.service.h"
#include "core/sites-manager/site-from-archive.workflow.h"
#include "core/sites/sites.service.h"
#include "core/sync/file-sync.service.h"
#include "core/sync/site-folder-change.h"
#include "core/sync/snapshot-rows.h"
#include "core/threads/background-work.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace {

const QString kSitePid = QStringLiteral("sitePid");
const QString kSite = QStringLiteral("site");
const QString kError = QStringLiteral("error");

QString millisecondsNow()
{
    return QString::number(QDateTime::currentMSecsSinceEpoch());
}

// Without an auth service or a loaded profile the answer is false, so an upload is not held back
// merely because the usage is still unknown.
bool atWebsiteLimit(const AuthService *auth)
{
    if (!auth || !auth->userProfile())
        return false;
    const UserProfileModel &profile = *auth->userProfile();
    // Either the profile's own limit flag or the count decides: with a plan of 5 sites, usage 4
    // still passes and usage 5 is at the limit, since one more would exceed it.
    return profile.limit || profile.usage.sites >= profile.plan.sites;
}

QStringList htmlPathsOf(const QList<RemoteFileEntry> &remoteFiles)
{
    QStringList paths;
    for (const RemoteFileEntry &entry : remoteFiles) {
        const QString &path = entry.path;
        // Lower case serves the comparison only: "Docs/Index.HTML" is taken with its spelling
        // kept, as the paths later serve as keys for hashes and rows. A folder named "old.html" is
        // passed over.
        if (!entry.isDir && path.toLower().endsWith(QStringLiteral(".html")))
            paths << path;
    }
    return paths;
}

} // namespace

// The operations are coroutines that use m_services and m_callbacks after they resume, so the
// uploader has to outlive each task it hands out.
SiteUploader::SiteUploader(SiteWorkflowServices services, SiteOperationCallbacks callbacks)
    : m_services(services)
    , m_callbacks(std::move(callbacks))
{
}

QCoro::Task<OperationOutcome> SiteUploader::startUpload(SiteModel site, bool hasLocalChanges)
{
    if (!site.localPath() || site.localPath()->isEmpty())
        co_return OperationOutcome::failure(QStringLiteral("Site has no local folder"));
    auto uploading = hasLocalChanges ? startPartialUpload(site) : startFullUpload(site);
    co_return co_await std::move(uploading);
}

QCoro::Task<OperationOutcome> SiteUploader::startFullUpload(SiteModel site)
{
    const qint64 id = site.id();
    std::optional<QString> archivePath;
    PrivateTemporaryFolder scratch;
    QString failure;
    try {
        progress(id, 0.0);
        progress(id, 0.2);
        // The folder is taken from the stored row, not from the site passed in, while pid, slug
        // and title still come from the argument.
        auto reading = m_services.database->getSiteById(id);
        const std::optional<SiteModel> stored = co_await std::move(reading);
        if (!stored || !stored->localPath() || stored->localPath()->isEmpty())
            throw AppException::raised(QStringLiteral("Site local path not found in database"));
        auto checking = m_services.fileSync->checkedSiteFolder(*stored);
        const QString folder = co_await std::move(checking);

        progress(id, 0.4);
        archivePath = scratch.filePath(site.slug() + QLatin1Char('_') + millisecondsNow() + ".zip");

        progress(id, 0.6);
        // The snapshots describe what goes into the archive: an edit made while the service
        // unpacks must still show as a local change afterwards, not pass for synchronised.
        auto listing = m_services.files->getLocalFiles(folder);
        const QList<LocalFileEntry> localFiles = co_await std::move(listing);
        auto zipping = m_services.files->createZip(folder, *archivePath);
        co_await std::move(zipping);

        progress(id, 0.8);
        progress(id, 0.9);
        auto uploading = SiteWorkflow::uploadArchive(m_services, *archivePath, id);
        co_await std::move(uploading);
        // The archive is no longer needed once it is sent, so it goes before the wait for the
        // service instead of taking up disk space during it.
        QFile::remove(*archivePath);

        progress(id, 1.0);
        auto waiting = m_services.sites->getRemoteFilesWhenReadyAfterZipUpload(int(localFiles.size()), site.pid());
        const QList<RemoteFileEntry> remoteFiles = co_await std::move(waiting);
        // Saved before the check below, so the files the service does list keep their rows even
        // when others are missing and the upload ends as a failure.
        auto saving
            = m_services.database->saveFileSnapshots(id, SnapshotRows::ofUploadedArchive(localFiles, remoteFiles));
        co_await std::move(saving);
        // A file the service still does not list after the wait has no row (it is still to go
        // up), and the upload is not reported as done.
        const QStringList unconfirmed = SnapshotRows::unlisted(localFiles, remoteFiles);
        if (!unconfirmed.isEmpty())
            throw AppException::raised(
                QStringLiteral("The service did not confirm: ") + unconfirmed.join(QStringLiteral(", ")));
        auto stamping = m_services.database->updateSiteLastSync(id, QDateTime::currentDateTimeUtc());
        co_await std::move(stamping);

        auto finishing = SiteWorkflow::finishTransfer(m_services, m_callbacks, id,
            {.action = QStringLiteral("Full site upload"),
                .details = {{kSitePid, site.pid()}, {kSite, site.title()},
                    {QStringLiteral("flow"), QStringLiteral("full-upload")}, {QStringLiteral("sourcePath"), folder},
                    {QStringLiteral("archivePath"), *archivePath}},
                .successMessage = QStringLiteral("Site uploaded successfully!"),
                .event = QStringLiteral("site_uploaded"),
                .eventSiteId = id,
                .properties = {{QStringLiteral("site_pid"), site.pid()}, {QStringLiteral("site_slug"), site.slug()},
                    {QStringLiteral("upload_type"), QStringLiteral("full")}}});
        co_return co_await std::move(finishing);
    } catch (const std::exception &error) {
        failure = errorText(error);
    }

    // The archive is still there when the failure came between packing and the removal above, for
    // instance from the upload itself; after that removal exists() is false.
    if (archivePath && QFile::exists(*archivePath))
        QFile::remove(*archivePath);
    m_callbacks.onError(id);
    LogDetails details {
        {kSitePid, site.pid()}, {kSite, site.title()}, {QStringLiteral("flow"), QStringLiteral("full-upload")}};
    if (archivePath)
        details.append({QStringLiteral("archivePath"), *archivePath});
    details.append({kError, failure});
    auto logging = m_services.activityLog->logAction(QStringLiteral("Full site upload failed"), details);
    co_await std::move(logging);
    co_return OperationOutcome::failure(failure);
}

// The paths come from a fresh comparison, not from the caller's flag. If it finds none,
// uploadSelectedFiles answers "No files to upload".
QCoro::Task<OperationOutcome> SiteUploader::startPartialUpload(SiteModel site)
{
    auto detecting = m_services.fileSync->detectChanges(site);
    const SyncResult result = co_await std::move(detecting);
    LogDetails details {{QStringLiteral("flow"), QStringLiteral("partial-upload")}};
    auto uploading = uploadSelectedFiles(result.localPaths(), QStringLiteral("Upload changes"), details, site,
        QStringLiteral("Changes uploaded successfully!"), false);
    co_return co_await std::move(uploading);
}

QCoro::Task<OperationOutcome> SiteUploader::uploadSelectedFiles(QStringList paths, QString action, LogDetails details,
    SiteModel site, QString successMessage, bool updateOnlySelectedFiles, QHash<QString, QString> replacing)
{
    const qint64 id = site.id();
    progress(id, 0.0);
    // Progress 0.0 has just been reported for this id, so onError has to end it here. This case
    // writes no activity log line.
    if (paths.isEmpty()) {
        m_callbacks.onError(id);
        co_return OperationOutcome::failure(QStringLiteral("No files to upload"));
    }

    // The number of paths asked for, not of those that went up: with 5 paths of which 1 is
    // skipped, the event still says 5.
    const int filesCount = int(paths.size());
    QString failure;
    try {
        const auto onProgress = m_callbacks.onProgress;
        FileSyncService::Progress reporting = [onProgress, id](double value) { onProgress(id, value); };
        // uploadFiles gets a shared list to fill with the paths it leaves alone; it is read only
        // after the await, when it becomes the left entry of the finished transfer.
        const FileSyncService::Skipped skipped = std::make_shared<QList<LeftPath>>();
        auto uploading
            = m_services.fileSync->uploadFiles(paths, reporting, site, updateOnlySelectedFiles, replacing, skipped);
        co_await std::move(uploading);

        LogDetails entries = SiteWorkflow::selectedFilesDetails(site, paths, updateOnlySelectedFiles);
        entries.append(details);
        auto finishing = SiteWorkflow::finishTransfer(m_services, m_callbacks, id,
            {.action = action,
                .details = entries,
                .successMessage = successMessage,
                .event = QStringLiteral("site_uploaded"),
                .eventSiteId = id,
                .properties = {{QStringLiteral("site_pid"), site.pid()}, {QStringLiteral("site_slug"), site.slug()},
                    {QStringLiteral("upload_type"), QStringLiteral("partial")},
                    {QStringLiteral("files_count"), filesCount}},
                .paths = paths,
                .left = *skipped});
        co_return co_await std::move(finishing);
    } catch (const std::exception &error) {
        failure = errorText(error);
    }

    m_callbacks.onError(id);
    LogDetails entries {
        {kSitePid, site.pid()}, {kSite, site.title()}, {QStringLiteral("filesCount"), filesCount}, {kError, failure}};
    entries.append(details);
    auto logging = m_services.activityLog->logAction(action + QStringLiteral(" failed"), entries);
    co_await std::move(logging);
    co_return OperationOutcome::failure(failure);
}

QCoro::Task<OperationOutcome> SiteUploader::startArchiveUpload(QString zipPath)
{
    // Refused before anything is sent: the service would create no website anyway, and the
    // dialog tells the user how to make room.
    if (atWebsiteLimit(m_services.auth)) {
        m_callbacks.onLimitReached();
        OperationOutcome refused = OperationOutcome::refusal(QStringLiteral("Website Limit Reached"));
        // The limit dialog says it all; no toast besides it.
        refused.message.clear();
        co_return refused;
    }

    // The website has no id of its own until the service has answered, so progress, completion and
    // errors in this method all run under the placeholder's id.
    const qint64 id = SiteWorkflow::kPlaceholderId;
    m_callbacks.onSelectedSite(SiteWorkflow::uploadPlaceholder(QStringLiteral("Preparing upload...")));
    progress(id, 0.0);
    progress(id, 0.1);
    progress(id, 0.3);

    const auto onProgress = m_callbacks.onProgress;
    // Declared outside the try block because the failure branch still asks it for knownDetails().
    // It also has to stay alive while refreshHtmlFiles works through a pointer to it.
    SiteFromArchive archive(m_services, zipPath, [onProgress, id](double value) { onProgress(id, value); });
    QString failure;
    try {
        auto unpacking = archive.uploadAndUnpack(true);
        co_await std::move(unpacking);
        auto saving = archive.saveSnapshots(false);
        const QList<SnapshotEntry> rows = co_await std::move(saving);
        // The refresh needs the rows just saved, to know the hash each page had when it was
        // packed, and it logs its own exceptions, so a failed refresh does not stop the steps
        // after it.
        auto refreshing = refreshHtmlFiles(&archive, rows);
        co_await std::move(refreshing);

        progress(id, 0.9);
        auto inserting = archive.insertSite(QDateTime::currentDateTimeUtc());
        co_await std::move(inserting);
        progress(id, 1.0);
        auto stamping = m_services.database->updateSiteLastSync(archive.siteId(), QDateTime::currentDateTimeUtc());
        co_await std::move(stamping);
        // An exception from here turns the outcome into a failure, but the site and snapshot rows
        // stored above stay: the failure branch removes nothing.
        archive.requireConfirmed();

        // The account has one website more: the limit check of the next archive reads the
        // profile this refreshes.
        auto finishing = SiteWorkflow::finishTransfer(m_services, m_callbacks, id,
            {.action = QStringLiteral("Archive upload"),
                .details = archive.knownDetails(),
                .successMessage = QStringLiteral("The site was successfully uploaded."),
                .event = QStringLiteral("site_created_from_archive"),
                .eventSiteId = std::nullopt,
                .properties
                = {{QStringLiteral("site_pid"), archive.pid()}, {QStringLiteral("site_slug"), archive.slug()}},
                .deselect = true});
        co_return co_await std::move(finishing);
    } catch (const std::exception &error) {
        failure = errorText(error);
    }

    // The placeholder is deselected before the operation ends, the same order finishTransfer keeps
    // on success.
    m_callbacks.onSelectedSite(std::nullopt);
    m_callbacks.onError(id);
    LogDetails details = archive.knownDetails();
    details.append({kError, failure});
    auto logging = m_services.activityLog->logAction(QStringLiteral("Archive upload failed"), details);
    co_await std::move(logging);
    co_return OperationOutcome::failure(failure);
}

// Asks the service for its versions of the HTML pages, stages them, writes those whose local page
// is still as it was sent, and then brings the snapshot rows in line with what was written. Runs
// between saveSnapshots and insertSite.
QCoro::Task<void> SiteUploader::refreshHtmlFiles(SiteFromArchive *archive, QList<SnapshotEntry> savedRows)
{
    const QStringList htmlPaths = htmlPathsOf(archive->remoteFiles());
    if (htmlPaths.isEmpty())
        co_return;

    try {
        progress(SiteWorkflow::kPlaceholderId, 0.75);
        QHash<QString, QString> localByRemote;
        QHash<QString, QString> syncedByRemote;
        for (const SnapshotEntry &row : savedRows) {
            localByRemote.insert(row.remotePath, row.localPath);
            syncedByRemote.insert(row.remotePath, row.localHash);
        }
        QHash<QString, QString> remoteHashes;
        for (const RemoteFileEntry &entry : archive->remoteFiles())
            remoteHashes.insert(entry.path, entry.hash);

        auto asking = m_services.sites->downloadFiles(htmlPaths, archive->pid());
        const QString url = co_await std::move(asking);
        auto staging = SiteFolderChange::withArchive(m_services.files, archive->folder(),
            ReplacedFiles(ReplacedFiles::defaultDataFolder()), archive->pid(), url);
        const std::shared_ptr<SiteFolderChange> change = co_await std::move(staging);
        // A page edited since it was packed is left as it is, and stays a local change.
        QHash<QString, QString> remoteOf;
        for (const QString &path : htmlPaths) {
            // A page without a saved row falls back to its remote path as the local one, and its
            // empty hash then means that no last sync is given.
            const QString localPath = localByRemote.value(path, path);
            const QString synced = syncedByRemote.value(path);
            // The archive's bytes went up as they are: a page still holding them may take the
            // service's version of it.
            const std::optional<SiteFolderChange::LastSync> lastSync
                = synced.isEmpty() ? std::nullopt : std::optional(SiteFolderChange::LastSync {synced, synced});
            change->replace(localPath, change->incomingFolder() + QLatin1Char('/') + path, remoteHashes.value(path),
                lastSync, SiteFolderChange::Diverged::keep);
            // apply() reports local paths, so this reverse map finds the remote path, and through
            // it the hash, of each page written.
            remoteOf.insert(localPath, path);
        }
        auto applying = runInBackground([change] { return change->apply(); });
        const SiteFolderChange::Outcome outcome = co_await std::move(applying);

        QList<SnapshotEntry> rows;
        for (const QString &localPath : outcome.written) {
            const QString remotePath = remoteOf.value(localPath);
            const QString hash = remoteHashes.value(remotePath);
            // A written page now holds the service's bytes, so the service's hash fills both hash
            // fields and the page does not show as changed. Pages left alone are missing from
            // outcome.written and keep their earlier rows.
            rows << SnapshotEntry {localPath, remotePath, hash, hash};
        }
        auto saving = m_services.database->updateFileSnapshotsForPaths(archive->siteId(), outcome.written, rows);
        co_await std::move(saving);
    } catch (const std::exception &error) {
        // The website stands without the refresh: its local copies are those of the archive.
        AppLogger::log(QStringLiteral("SiteUploader.refreshHtmlFiles failed"), {{kError, errorText(error)}});
    }
}
