/*
 * Removes a stored website from this computer, downloads it anew, or uploads its folder again as a
 * new website. Nothing here takes the transfer lock, so the caller must hold it. Removal and
 * restore share one order: first the folder or the service, then the database, then the flags in
 * the manager's SitesState, and last loadSites, so that the list is read from finished records.
 * Both turn an exception from their work into a logged failure outcome. Progress and flags are
 * kept by website id, which matters in a restore, where the id can change.
 */
#include "core/sites-manager/site-lifecycle.service.h"

#include "core/database/database.service.h"
#include "core/errors/app-exception.h"
#include "core/feedback/popup.service.h"
#include "core/files/files.service.h"
#include "core/files/ignore-file.service.h"
#include "core/files/private-temporary-folder.h"
#include "core/logging/app-logger.h"
#include "core/logging/user-activity-log.service.h"
#include "core/paths/path-guard.h"
#include "core/sites-manager/sites-manager.service.h"
#include "core/sites/sites.service.h"
#include "core/sync/snapshot-rows.h"
#include "core/threads/background-work.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>

namespace {

using Flag = SitesState::Flag;

QString withoutHttps(QString url)
{
    const qsizetype at = url.indexOf(QStringLiteral("https://"));
    if (at >= 0)
        url.remove(at, 8);
    return url;
}

} // namespace

// The manager is stored but not called here: SiteOperations builds this object in its own
// constructor, so manager->operations() may not be ready yet. Manager and popup are used later
// through these pointers and must outlive this object.
SiteLifecycle::SiteLifecycle(
    SitesManagerService *manager, SiteWorkflowServices services, PopupService *popup, ReplacedFiles replacedFiles)
    : m_manager(manager)
    , m_services(services)
    , m_popup(popup)
    , m_replacedFiles(std::move(replacedFiles))
{
}

QCoro::Task<OperationOutcome> SiteLifecycle::deleteSite(SiteModel site)
{
    // The question comes before any change, so a refusal leaves folder, record and flags as they
    // were.
    auto asking = m_popup->confirm(ConfirmPopupModel::removeWebsite());
    const bool confirmed = co_await std::move(asking);
    if (!confirmed)
        co_return OperationOutcome {.result = OperationOutcome::Result::refused, .error = "Not removed"};
    QString failure;
    try {
        // A website without a stored path, or whose folder is gone, skips the move and just loses
        // its record.
        if (site.localPath() && !site.localPath()->isEmpty() && QFileInfo(*site.localPath()).isDir()) {
            // It may hold work that never reached the service: it goes where every piece of
            // given-up work goes, never to deletion.
            const QString folder = *site.localPath();
            // Copies go to the background thread, so it does not reach into this object or the
            // coroutine's parameters while it moves the folder.
            const ReplacedFiles replaced = m_replacedFiles;
            const QString pid = site.pid();
            auto moving = runInBackground([replaced, folder, pid] { return replaced.setAsideFolder(folder, pid); });
            const QString place = co_await std::move(moving);
            AppLogger::log(QStringLiteral("SitesManagerService.deleteSite: folder set aside"),
                {{"siteId", site.id()}, {"setAside", place}});
        }
        // Reached once the folder has been set aside: if that throws, the record stays and the
        // website can still be found in the list.
        auto deleting = m_services.database->deleteSite(site.id());
        co_await std::move(deleting);
        auto tracking = SiteWorkflow::track(m_services.analytics, QStringLiteral("site_deleted"), site.id(),
            {{"site_pid", site.pid()}, {"site_slug", site.slug()}});
        co_await std::move(tracking);
        // The flags are kept by id apart from the record, so they are cleared here, or they would
        // remain for a website that is no longer stored.
        m_manager->state().setFlag(Flag::deletedOnServer, site.id(), false);
        m_manager->state().setFlag(Flag::localFolderMissing, site.id(), false);
        if (m_manager->state().selectedSite() && m_manager->state().selectedSite()->id() == site.id())
            m_manager->state().setSelectedSite(std::nullopt);
        auto loading = m_manager->loadSites();
        co_await std::move(loading);
        co_return OperationOutcome::doneWith(QStringLiteral("Website removed successfully"));
    } catch (const std::exception &error) {
        failure = errorText(error);
        AppLogger::log(QStringLiteral("SitesManagerService.deleteSite failed"), {{"error", failure}});
    }
    co_return OperationOutcome::failure(failure);
}

QCoro::Task<OperationOutcome> SiteLifecycle::reDownloadSite(SiteModel site)
{
    std::optional<QString> failure;
    try {
        m_manager->state().setSelectedSite(site);
        m_manager->state().safeUpdateUploads(site.id(), 0.0);
        // A stored path whose folder has vanished is made again before the download; mkpath
        // creates missing parent folders too.
        if (site.localPath() && !site.localPath()->isEmpty() && !QFileInfo::exists(*site.localPath()))
            if (!QDir().mkpath(*site.localPath()))
                throw AppException::raised(QStringLiteral("Could not create the local folder"));
    } catch (const std::exception &error) {
        failure = errorText(error);
        AppLogger::log(QStringLiteral("SitesManagerService.reDownloadSite failed"), {{"error", *failure}});
    }
    // This goes to the downloader itself. SiteOperations::startDownload would ask for the transfer
    // lock a second time and present an outcome of its own besides the one returned here. The last
    // argument forces the full download instead of leaving the choice to the downloader.
    auto downloading = m_manager->operations().siteDownloader().startDownload(site, true, true);
    OperationOutcome outcome = co_await std::move(downloading);
    m_manager->state().setFlag(Flag::localFolderMissing, site.id(), false);
    auto logging = m_services.activityLog->logAction(QStringLiteral("Re-download site"),
        {{"sitePid", site.pid()}, {"site", site.title()}, {"localPath", site.localPath().value_or(QString())}});
    co_await std::move(logging);
    co_return outcome;
}

QCoro::Task<OperationOutcome> SiteLifecycle::reloadDeletedSite(SiteModel site)
{
    // Both folder checks answer before the selection or the progress is touched, so a restore that
    // cannot start leaves no progress entry behind.
    if (!site.localPath() || site.localPath()->isEmpty())
        co_return OperationOutcome::failure(
            QStringLiteral("No local files found"), QStringLiteral("No local files found"));
    const QString folder = *site.localPath();
    if (!QFileInfo(folder).isDir())
        co_return OperationOutcome::failure(
            QStringLiteral("Local folder not found"), QStringLiteral("Local folder not found"));
    const qint64 id = site.id();
    QString failure;
    // A private folder made for this restore alone; the archive goes with it, whatever happens.
    PrivateTemporaryFolder scratch;
    try {
        m_manager->state().setSelectedSite(site);
        m_manager->state().safeUpdateUploads(id, 0.0);
        // The service names the new website after the archive; a stored slug that is no plain
        // name (kept from before such slugs were refused) gives way to a neutral one.
        const QString name = PathGuard::isPlainName(site.slug()) ? site.slug() : QStringLiteral("site");
        // The time in milliseconds keeps the names of repeated restores apart: slug "shop" gives a
        // name such as "shop_restore_1700000000000.zip".
        const QString archive = scratch.filePath(
            name + QStringLiteral("_restore_") + QString::number(QDateTime::currentMSecsSinceEpoch()) + ".zip");
        m_manager->state().safeUpdateUploads(id, 0.1);
        // The snapshots describe what goes into the archive: an edit made while the service
        // unpacks must still show as a local change afterwards, not pass for synchronised.
        auto listing = m_services.files->getLocalFiles(folder);
        const QList<LocalFileEntry> localFiles = co_await std::move(listing);
        auto zipping = m_services.files->createZip(folder, archive);
        co_await std::move(zipping);

        m_manager->state().safeUpdateUploads(id, 0.3);
        auto uploading = SiteWorkflow::uploadArchive(m_services, archive);
        const ArchiveReceipt answer = co_await std::move(uploading);
        const QString pid = answer.pid;
        const QString answeredSlug = answer.slug;
        // An answered slug that is no plain name is not taken over; the record then keeps the slug
        // it had.
        const QString slug = PathGuard::isPlainName(answeredSlug) ? answeredSlug : site.slug();
        const QString url = answer.url;
        // The service made a new website with an id of its own; the record follows it, or later
        // full uploads would name a website that no longer exists.
        const qint64 newId = answer.siteId.value_or(id);

        m_manager->state().safeUpdateUploads(id, 0.7);
        // The wait gets the number of files listed before zipping, and the new pid, since the old
        // one belongs to the deleted website.
        auto waiting = m_services.sites->getRemoteFilesWhenReadyAfterZipUpload(int(localFiles.size()), pid);
        const QList<RemoteFileEntry> remoteFiles = co_await std::move(waiting);

        m_manager->state().safeUpdateUploads(id, 0.8);
        const IgnoreFileService ignoreFiles;
        // Runs after the listing and the zipping on purpose of order: an ignore file created now
        // is in neither, so it is not counted in the wait nor reported as unconfirmed below.
        auto ensuring = ignoreFiles.ensureVantleignoreExists(folder);
        co_await std::move(ensuring);
        // Saved under the old id, because the stored record still carries it; the new id enters
        // the database with replaceSiteId further down.
        auto saving
            = m_services.database->saveFileSnapshots(id, SnapshotRows::ofUploadedArchive(localFiles, remoteFiles));
        co_await std::move(saving);

        m_manager->state().safeUpdateUploads(id, 0.9);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        SiteModel::Fields fields = site.copyWith({.pid = pid,
                                                     .slug = slug,
                                                     .url = withoutHttps(url),
                                                     .fullUrl = url,
                                                     .updatedAt = now,
                                                     .lastSyncAt = now})
                                       .fields();
        // copyWith was given no id, so the new one is set on the copied fields. If the service
        // answered none, newId equals id and the record keeps its key.
        fields.id = newId;
        auto rekeying = m_services.database->replaceSiteId(id, SiteModel(fields));
        co_await std::move(rekeying);

        // Cleared for both ids: the old one so that no mark is left behind, the new one so that
        // the restored website is not shown as deleted.
        m_manager->state().setFlag(Flag::deletedOnServer, id, false);
        m_manager->state().setFlag(Flag::deletedOnServer, newId, false);
        // Progress stays under the old id to the end, since it was started there;
        // onOperationComplete and onOperationError below must name the same id to close it.
        m_manager->state().safeUpdateUploads(id, 1.0);
        auto loading = m_manager->loadSites();
        co_await std::move(loading);
        // The website is back, but a file the service still does not list did not arrive: no row
        // says it is in step, and the restore is not reported as done.
        const QStringList unconfirmed = SnapshotRows::unlisted(localFiles, remoteFiles);
        // Thrown after the record, snapshots and list have been updated, and the handler undoes
        // none of them. The user gets a failure naming the files, while the website stays
        // restored.
        if (!unconfirmed.isEmpty())
            throw AppException::raised(
                QStringLiteral("The service did not confirm: ") + unconfirmed.join(QStringLiteral(", ")));
        auto pausing = SiteWorkflow::settlePause(500);
        co_await std::move(pausing);
        m_manager->onOperationComplete(id);
        auto logging = m_services.activityLog->logAction(QStringLiteral("Restore deleted site"),
            {{"oldPid", site.pid()}, {"newPid", pid}, {"slug", slug}, {"localPath", folder}});
        co_await std::move(logging);
        co_return OperationOutcome::doneWith(QStringLiteral("Site restored successfully"));
    } catch (const std::exception &error) {
        // A throw before replaceSiteId leaves the stored record with its old id, pid and address.
        // Ending the operation through onOperationError closes the progress begun at 0.0.
        failure = errorText(error);
        AppLogger::log(QStringLiteral("SitesManagerService.reloadDeletedSite failed"), {{"error", failure}});
        m_manager->state().onOperationError(id);
    }
    co_return OperationOutcome::failure(failure);
}
