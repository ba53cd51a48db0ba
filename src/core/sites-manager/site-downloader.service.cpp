/*
 * Downloads a website into its local folder, either whole or only the paths that changed on the
 * service. startDownload() chooses the way. The full one runs in runFullDownload(), which notes
 * what it learns in a state object that startFullDownload() reads for the log, whether the run
 * succeeded or threw. The partial one asks the sync engine for the changes and hands their paths
 * to downloadSelectedFiles(). A transfer that succeeds ends in SiteWorkflow::finishTransfer(); one
 * that throws is reported through onError and the activity log and becomes a failure outcome.
 */
#include "core/sites-manager/site-downloader.service.h"

#include "core/auth/auth.service.h"
#include "core/database/database.service.h"
#include "core/errors/app-exception.h"
#include "core/files/files.service.h"
#include "core/files/ignore-file.service.h"
#include "core/logging/app-logger.h"
#include "core/logging/user-activity-log.service.h"
#include "core/paths/path-guard.h"
#include "core/sites/sites.service.h"
#include "core/sync/file-sync.service.h"
#include "core/sync/replaced-work.h"
#include "core/sync/snapshot-rows.h"
#include "core/sync/staged-site-folder.h"
#include "core/threads/background-work.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace DownloadNames {

QString inRoot(const QString &root, const QString &name)
{
    // The name must pass the plain-name check and also resolve inside the root. A refusal by
    // either one throws, so the caller gets a usable path or an exception and has no empty result
    // to handle.
    const std::optional<QString> path
        = PathGuard::isPlainName(name) ? PathGuard::targetInside(root, name) : std::nullopt;
    if (!path)
        throw AppException::raised(QStringLiteral("Invalid name: ") + name);
    return *path;
}

QString siteFolderIn(const QString &root, const SiteModel &site)
{
    // inRoot() would refuse such a slug too, but its message shows only the bad name; testing here
    // first lets the error name the website by its title.
    if (!PathGuard::isPlainName(site.slug()))
        throw AppException::raised(
            QStringLiteral("The service gave the website \"%1\" no name that can be a folder name").arg(site.title()));
    return inRoot(root, site.slug());
}

QString linkForLog(const QString &url)
{
    const QUrl link(url);
    const QString hidden = QStringLiteral("[hidden]");
    // Without a host there is no part worth showing, so the whole link is hidden.
    if (!link.isValid() || link.host().isEmpty())
        return hidden;
    // The shown link is built up from chosen parts instead of cutting down the original, so user
    // info, query and fragment never reach the log. The path keeps its folders only: for
    // /files/a.zip the last slash is at index 6, left(7) gives /files/ and the log reads
    // /files/[hidden]. A path without a slash gives -1 + 1 = 0 characters.
    QUrl shown;
    shown.setScheme(link.scheme());
    shown.setHost(link.host());
    shown.setPort(link.port());
    shown.setPath(link.path().left(link.path().lastIndexOf(QLatin1Char('/')) + 1));
    return shown.toString() + hidden;
}

} // namespace DownloadNames

namespace {

const QString kFullDownload = QStringLiteral("Full site download");

// Clean-ups after a failure: what they cannot remove is left behind, never reported.
void removeQuietly(const std::optional<QString> &archive, const std::optional<QString> &folder)
{
    if (archive && QFileInfo(*archive).isFile())
        QFile::remove(*archive);
    if (folder && QFileInfo(*folder).isDir())
        QDir(*folder).removeRecursively();
}

} // namespace

SiteDownloader::SiteDownloader(SiteWorkflowServices services, SiteOperationCallbacks callbacks)
    : m_services(services)
    , m_callbacks(std::move(callbacks))
{
}

QCoro::Task<OperationOutcome> SiteDownloader::startDownload(
    SiteModel site, bool hasRemoteChanges, bool forceFullDownload)
{
    const bool hasLocalPath = site.localPath() && !site.localPath()->isEmpty();
    // The partial way needs a local copy and known remote changes. Every other case takes the full
    // download, including a downloaded website for which no remote changes were reported.
    if (!forceFullDownload && site.isDownloaded() && hasLocalPath && hasRemoteChanges) {
        auto partial = startPartialDownload(site);
        co_return co_await std::move(partial);
    }
    auto full = startFullDownload(site);
    co_return co_await std::move(full);
}

QCoro::Task<OperationOutcome> SiteDownloader::startFullDownload(SiteModel site)
{
    // Lives in this coroutine's frame and is filled through a pointer. That is valid because
    // runFullDownload() is awaited here, and it keeps the facts gathered before an exception.
    FullDownloadState state;
    std::optional<QString> failure;
    try {
        auto running = runFullDownload(site, &state);
        co_await std::move(running);
    } catch (const std::exception &error) {
        // C++ allows no co_await inside a catch handler, so only the text is kept here and the
        // clean-up and logging, which both wait, follow after the block.
        failure = errorText(error);
    }

    if (failure) {
        // The paths are captured by value, so the background work does not depend on this frame's
        // state.
        auto cleaning = runInBackground(
            [archive = state.archive, folder = state.temporaryFolder] { removeQuietly(archive, folder); });
        co_await std::move(cleaning);
        m_callbacks.onError(site.id());
        LogDetails details {{QStringLiteral("sitePid"), site.pid()}, {QStringLiteral("site"), site.title()}};
        // Only what the run had reached is logged: when asking for the download link fails, both
        // the destination and the link are still unset.
        if (state.destination)
            details.append({QStringLiteral("destination"), *state.destination});
        if (state.downloadUrl)
            details.append({QStringLiteral("downloadUrl"), DownloadNames::linkForLog(*state.downloadUrl)});
        details.append({QStringLiteral("error"), *failure});
        // This is assigned only after place() has returned, so a value here means that a later
        // step failed, such as listing the files or saving the snapshots, with the new folder
        // already placed.
        if (state.replacedFolder)
            details.append({QStringLiteral("replacedFolder"), *state.replacedFolder});
        auto logging = m_services.activityLog->logAction(kFullDownload + QStringLiteral(" failed"), details);
        co_await std::move(logging);
        co_return OperationOutcome::failure(*failure);
    }

    m_callbacks.onProgress(site.id(), 1.0);
    LogDetails details {{QStringLiteral("sitePid"), site.pid()}, {QStringLiteral("site"), site.title()},
        {QStringLiteral("destination"), state.destination.value_or(QString())},
        {QStringLiteral("downloadUrl"), DownloadNames::linkForLog(state.downloadUrl.value_or(QString()))}};
    if (state.replacedFolder)
        details.append({QStringLiteral("replacedFolder"), *state.replacedFolder});
    auto finishing = SiteWorkflow::finishTransfer(m_services, m_callbacks, site.id(),
        {.action = kFullDownload,
            .details = details,
            .successMessage = QStringLiteral("The site was successfully downloaded."),
            .event = QStringLiteral("site_downloaded"),
            .eventSiteId = site.id(),
            .properties = {{QStringLiteral("site_pid"), site.pid()}, {QStringLiteral("site_slug"), site.slug()},
                {QStringLiteral("download_type"), QStringLiteral("full")}}});
    co_return co_await std::move(finishing);
}

QCoro::Task<void> SiteDownloader::runFullDownload(SiteModel site, FullDownloadState *state)
{
    const qint64 id = site.id();
    m_callbacks.onProgress(id, 0.0);
    m_callbacks.onProgress(id, 0.1);
    auto askingUrl = m_services.sites->getDownloadUrl(site.pid());
    state->downloadUrl = co_await std::move(askingUrl);

    m_callbacks.onProgress(id, 0.2);
    auto readingRoot = SiteWorkflow::requireRootFolder(m_services.preferences);
    // The root folder is needed even when the website has its own local path, because place()
    // takes it below. Without one the download ends here, before anything is written.
    const QString root = co_await std::move(readingRoot);

    m_callbacks.onProgress(id, 0.3);
    const bool hasLocalPath = site.localPath() && !site.localPath()->isEmpty();
    // A website that already has a folder keeps it, wherever it is; only one without a path gets a
    // folder named by its slug under the root.
    state->destination = hasLocalPath ? *site.localPath() : DownloadNames::siteFolderIn(root, site);
    const QString destination = *state->destination;
    // The listing the archive is checked against, and the snapshots are made from.
    auto fetchingRemote = m_services.sites->getRemoteFiles(site.pid());
    const QList<RemoteFileEntry> remoteFiles = co_await std::move(fetchingRemote);

    // The progress lambda takes its own copy of the callback and the id, so it does not reach back
    // into this object.
    const auto onProgress = m_callbacks.onProgress;
    auto placing = StagedSiteFolder::place(m_services.files, root, *state->downloadUrl, remoteFiles, destination,
        [onProgress, id](double value) { onProgress(id, value); });
    state->replacedFolder = co_await std::move(placing);
    // Done before the folder is listed, so that the listing is taken with the ignore file already
    // there.
    auto ensuringIgnoreFile = IgnoreFileService().ensureVantleignoreExists(destination);
    co_await std::move(ensuringIgnoreFile);

    m_callbacks.onProgress(id, 0.9);
    auto listing = m_services.files->getLocalFiles(destination);
    const QList<LocalFileEntry> localFiles = co_await std::move(listing);
    // The local side is listed after placing, so the snapshots pair the files really on disk with
    // the service's listing by path. Later checks for changes compare against them.
    auto saving = m_services.database->saveFileSnapshots(id, SnapshotRows::byPath(localFiles, remoteFiles));
    co_await std::move(saving);

    // One time serves both the sync stamp and the website's row, so the two cannot differ.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto stampingSync = m_services.database->updateSiteLastSync(id, now);
    co_await std::move(stampingSync);
    // The row is marked as downloaded last: if an earlier step throws, this function has not yet
    // written the local path or the downloaded flag.
    const SiteModel downloaded = site.copyWith({.localPath = destination, .isDownloaded = true, .lastSyncAt = now});
    auto updating = m_services.database->updateSite(downloaded);
    co_await std::move(updating);
}

QCoro::Task<OperationOutcome> SiteDownloader::startPartialDownload(SiteModel site)
{
    // A detection that fails must not read as "no changes": the user would be told all is
    // in step while nothing was compared.
    QStringList paths;
    std::optional<QString> failure;
    try {
        auto detecting = m_services.fileSync->detectChangesChecked(site);
        const SyncResult changes = co_await std::move(detecting);
        // Only the remote paths go on to the download. An empty list is no failure:
        // downloadSelectedFiles() answers it with "No changes to download."
        paths = changes.remotePaths();
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (failure) {
        m_callbacks.onError(site.id());
        const LogDetails details {{QStringLiteral("sitePid"), site.pid()}, {QStringLiteral("site"), site.title()},
            {QStringLiteral("error"), *failure}, {QStringLiteral("flow"), QStringLiteral("partial-download")}};
        auto logging = m_services.activityLog->logAction(QStringLiteral("Download changes failed"), details);
        co_await std::move(logging);
        co_return OperationOutcome::failure(*failure);
    }

    const LogDetails flow {{QStringLiteral("flow"), QStringLiteral("partial-download")}};
    auto downloading = downloadSelectedFiles(
        paths, QStringLiteral("Download changes"), flow, site, QStringLiteral("Changes downloaded successfully."));
    co_return co_await std::move(downloading);
}

QCoro::Task<OperationOutcome> SiteDownloader::downloadSelectedFiles(QStringList paths, QString action,
    LogDetails details, SiteModel site, QString successMessage, bool updateOnlySelectedFiles)
{
    const qint64 id = site.id();
    m_callbacks.onProgress(id, 0.0);
    if (paths.isEmpty()) {
        // Nothing moved: the progress ends, and nothing failed.
        m_callbacks.onError(id);
        co_return OperationOutcome::nothing(QStringLiteral("No changes to download."));
    }

    std::optional<QString> failure;
    // Both lists are shared with downloadFiles(), which fills them as it goes: copies of the
    // user's versions it set aside, and paths it left alone. They are read only once it has
    // finished.
    const FileSyncService::Places setAside = std::make_shared<QList<SetAsideCopy>>();
    const FileSyncService::Skipped skipped = std::make_shared<QList<LeftPath>>();
    try {
        const auto onProgress = m_callbacks.onProgress;
        auto downloading = m_services.fileSync->downloadFiles(
            paths, [onProgress, id](double progress) { onProgress(id, progress); }, site, updateOnlySelectedFiles,
            setAside, skipped);
        co_await std::move(downloading);
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (failure) {
        m_callbacks.onError(id);
        LogDetails failed {{QStringLiteral("sitePid"), site.pid()}, {QStringLiteral("site"), site.title()},
            {QStringLiteral("filesCount"), paths.size()}, {QStringLiteral("error"), *failure}};
        // The caller's details follow the common ones, so an entry such as the flow tells which
        // way led here.
        failed.append(details);
        auto logging = m_services.activityLog->logAction(action + QStringLiteral(" failed"), failed);
        co_await std::move(logging);
        co_return OperationOutcome::failure(*failure);
    }

    LogDetails done = SiteWorkflow::selectedFilesDetails(site, paths, updateOnlySelectedFiles);
    done.append(details);
    // The entry is added only when something was set aside, so its presence in the log already
    // says that local versions were moved.
    if (!setAside->isEmpty())
        done.append({QStringLiteral("setAside"), placesOf(*setAside)});
    // paths and files_count hold what was asked for, not what was written: with five paths chosen
    // and two skipped the count is still 5, and the two are named in left.
    auto finishing = SiteWorkflow::finishTransfer(m_services, m_callbacks, id,
        {.action = action,
            .details = done,
            .successMessage = successMessage,
            .event = QStringLiteral("site_downloaded"),
            .eventSiteId = id,
            .properties = {{QStringLiteral("site_pid"), site.pid()}, {QStringLiteral("site_slug"), site.slug()},
                {QStringLiteral("download_type"), QStringLiteral("partial")},
                {QStringLiteral("files_count"), paths.size()}},
            .paths = paths,
            .setAside = *setAside,
            .left = *skipped});
    co_return co_await std::move(finishing);
}
