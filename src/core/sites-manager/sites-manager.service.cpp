#include "core/sites-manager/sites-manager.service.h"

#include "core/auth/auth.service.h"
#include "core/database/database.service.h"
#include "core/errors/app-exception.h"
#include "core/feedback/navigation.service.h"
#include "core/feedback/popup.service.h"
#include "core/feedback/toast.service.h"
#include "core/feedback/url-launcher.service.h"
#include "core/files/files.service.h"
#include "core/files/site-transfer-lock.h"
#include "core/logging/app-logger.h"
#include "core/logging/user-activity-log.service.h"
#include "core/paths/path-guard.h"
#include "core/registry/service-registry.h"
#include "core/shared-preferences/shared-preferences.service.h"
#include "core/sync/file-sync.service.h"

#include <QFileInfo>
#include <QSet>
#include <QTimer>
#include <qcoro/qcorosignal.h>

namespace {

bool sameSite(const std::optional<SiteModel> &a, const std::optional<SiteModel> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || a->toJson() == b->toJson();
}

bool sameSites(const QList<SiteModel> &a, const QList<SiteModel> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].toJson() != b[i].toJson())
            return false;
    return true;
}

QStringList pidsOf(const QList<SiteModel> &sites)
{
    QStringList pids;
    for (const SiteModel &site : sites)
        pids << site.pid();
    return pids;
}

// The slug names the website's folder and our temporaries: one that cannot be a plain file
// name (the sites client leaves it empty) never replaces the stored one.
QString slugToKeep(const SiteModel &site, const RemoteSiteMetadata &remote)
{
    return PathGuard::isPlainName(remote.slug) ? remote.slug : site.slug();
}

bool sameMetadata(const SiteModel &site, const RemoteSiteMetadata &remote)
{
    return site.title() == remote.title && site.url() == remote.url && site.fullUrl() == remote.fullUrl
        && site.slug() == slugToKeep(site, remote);
}

// Runs the operation while this process holds the website's transfer lock; while another
// process holds it, says so and does nothing. The operation starts only once the lock is held.
QCoro::Task<void> underTransferLock(ToastService *toast, qint64 siteId, std::function<QCoro::Task<void>()> operation)
{
    const std::shared_ptr<SiteTransferLock> lock = SiteTransferLock::tryAcquire(siteId);
    if (!lock) {
        if (toast)
            toast->showErrorToast(SiteTransferLock::busyText());
        co_return;
    }
    auto running = operation();
    co_await std::move(running);
}

} // namespace

SitesManagerService::SitesManagerService(SiteWorkflowServices services, PopupService *popup,
    UrlLauncherService *urlLauncher, FolderService *folder, Periods periods, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_popup(popup)
    , m_urlLauncher(urlLauncher)
    , m_folder(folder)
    , m_periods(periods)
    , m_folderWatchers(
          {.enabled = periods.watchFolders && periods.localCheck.count() > 0, .safetyNet = 12 * periods.localCheck})
    , m_siteUploader(services,
          {.onProgress = [this](qint64 id, double progress) { _safeUpdateUploads(id, progress); },
              .onComplete = [this](qint64 id) { _onOperationComplete(id); },
              .onError = [this](qint64 id) { _onOperationError(id); },
              .onSelectedSite = [this](std::optional<SiteModel> site) { _safeUpdateSelectedSite(std::move(site)); },
              .onLimitReached = [this] { launch(openLimitReachedPopup()); }})
    , m_siteDownloader(services,
          {.onProgress = [this](qint64 id, double progress) { _safeUpdateUploads(id, progress); },
              .onComplete = [this](qint64 id) { _onOperationComplete(id); },
              .onError = [this](qint64 id) { _onOperationError(id); }})
    , m_review(this, services, popup, ReplacedFiles(ReplacedFiles::defaultDataFolder()))
{
    m_review.navigation = [] {
        ServiceRegistry &registry = ServiceRegistry::instance();
        return registry.isRegistered<NavigationService>() ? registry.find<NavigationService>() : nullptr;
    };
}

SitesManagerService::~SitesManagerService()
{
    m_localSyncTimer.reset();
    m_remoteSyncTimer.reset();
    m_profileRefreshTimer.reset();
}

SitesManagerService *SitesManagerService::init()
{
    connect(m_services.database, &DatabaseService::sitesChanged, this, [this] { launch(refreshSites()); });
    if (m_services.auth)
        connect(m_services.auth, &AuthService::userProfileChanged, this, [this] { _updateSpaceErrors(); });
    m_localSyncTimer = startTimer(m_periods.localCheck, Pass::local);
    connect(&m_folderWatchers, &SiteFolderWatchers::siteChanged, this, [this] { tick(Pass::local); });
    m_remoteSyncTimer = startTimer(m_periods.remoteCheck, Pass::remote);
    m_profileRefreshTimer = startTimer(m_periods.profileRefresh, Pass::profile);
    launch(startAfterSignInRead());
    return this;
}

QCoro::Task<void> SitesManagerService::startAfterSignInRead()
{
    if (m_services.auth) {
        auto reading = m_services.auth->whenLoaded();
        co_await std::move(reading);
    }
    m_signInRead = true;
    if (m_services.auth)
        launch(m_services.auth->refreshUserProfile());
    // The first load checks every site in full, so a change already waiting on the service
    // shows at once rather than at the first tick of the remote timer.
    auto loading = loadSites();
    co_await std::move(loading);
}

// ---- observable state ----

void SitesManagerService::setSites(QList<SiteModel> sites)
{
    if (sameSites(m_sites, sites))
        return;
    m_sites = std::move(sites);
    m_folderWatchers.watch(m_sites);
    Q_EMIT sitesChanged();
}

void SitesManagerService::setSelectedSite(std::optional<SiteModel> site)
{
    if (sameSite(m_selectedSite, site))
        return;
    m_selectedSite = std::move(site);
    Q_EMIT selectedSiteChanged();
}

std::optional<bool> SitesManagerService::selectedAction(qint64 id) const
{
    const auto found = m_selectedAction.constFind(id);
    return found == m_selectedAction.constEnd() ? std::nullopt : std::optional<bool>(*found);
}

void SitesManagerService::setSelectedAction(qint64 id, bool download)
{
    if (selectedAction(id) == download)
        return;
    m_selectedAction.insert(id, download);
    Q_EMIT selectedActionChanged(id);
}

void SitesManagerService::_setFlag(Flag flag, qint64 id, bool value)
{
    QHash<qint64, bool> &values = m_flags[int(flag)];
    if (values.value(id, false) == value)
        return;
    values.insert(id, value);
    Q_EMIT flagChanged(flag, id);
}

void SitesManagerService::_setCount(Count count, qint64 id, int value)
{
    QHash<qint64, int> &values = m_counts[int(count)];
    if (values.value(id, 0) == value)
        return;
    values.insert(id, value);
    Q_EMIT countChanged(count, id);
}

void SitesManagerService::_clearChangeIndicators(qint64 id)
{
    m_conflictPaths.remove(id);
    _setFlag(Flag::hasLocalChanges, id, false);
    _setFlag(Flag::hasRemoteChanges, id, false);
    _setFlag(Flag::hasConflicts, id, false);
    _setCount(Count::localChanges, id, 0);
    _setCount(Count::remoteChanges, id, 0);
    _setCount(Count::conflicts, id, 0);
}

void SitesManagerService::replaceRemoteFilesCache(QHash<QString, QList<RemoteFileEntry>> files)
{
    if (m_remoteFilesCache == files)
        return;
    m_remoteFilesCache = std::move(files);
    Q_EMIT remoteFilesCacheChanged();
}

bool SitesManagerService::isDownloadedSite(const SiteModel &site)
{
    return site.isDownloaded() && site.localPath() && !site.localPath()->isEmpty();
}

// ---- operation callbacks ----

void SitesManagerService::_safeUpdateUploads(qint64 id, double progress)
{
    const auto found = m_uploads.constFind(id);
    if (found != m_uploads.constEnd() && *found == progress)
        return;
    m_uploads.insert(id, progress);
    Q_EMIT uploadsChanged(id);
}

void SitesManagerService::_safeRemoveUploads(qint64 id)
{
    if (m_uploads.remove(id))
        Q_EMIT uploadsChanged(id);
}

void SitesManagerService::_safeUpdateSelectedSite(std::optional<SiteModel> site)
{
    setSelectedSite(std::move(site));
}

void SitesManagerService::_safeRemoveSelectedAction(qint64 id)
{
    if (m_selectedAction.remove(id))
        Q_EMIT selectedActionChanged(id);
}

void SitesManagerService::_onOperationError(qint64 id)
{
    _safeRemoveUploads(id);
    _safeRemoveSelectedAction(id);
    if (m_selectedSite && m_selectedSite->id() == id)
        setSelectedSite(std::nullopt);
}

void SitesManagerService::_onOperationComplete(qint64 id)
{
    _onOperationError(id);
    launch(refreshSites());
}

// ---- loading the list ----

QCoro::Task<void> SitesManagerService::loadSites()
{
    auto loading = reload(Reload::withMetadata);
    co_await std::move(loading);
}

QCoro::Task<void> SitesManagerService::refreshSites()
{
    auto loading = reload(Reload::withoutMetadata);
    co_await std::move(loading);
}

QCoro::Task<void> SitesManagerService::reload(Reload kind)
{
    try {
        QList<SiteModel> sites;
        if (kind == Reload::withMetadata) {
            auto reading = m_services.database->getAllSites();
            sites = co_await std::move(reading);
        } else {
            auto reading = m_services.sites->refreshSites();
            sites = co_await std::move(reading);
        }

        std::optional<qint64> selectedId;
        if (m_selectedSite)
            selectedId = m_selectedSite->id();
        setSites(sites);
        if (selectedId) {
            std::optional<SiteModel> reselected;
            for (const SiteModel &site : std::as_const(m_sites))
                if (site.id() == *selectedId)
                    reselected = site;
            // The upload placeholder is not in the database: it stays selected while its upload runs.
            if (reselected || *selectedId != SiteWorkflow::kPlaceholderId)
                setSelectedSite(reselected);
        }
        _updateSpaceErrors();

        QList<SiteModel> downloaded;
        for (const SiteModel &site : std::as_const(m_sites))
            if (isDownloadedSite(site))
                downloaded << site;
        if (!downloaded.isEmpty()) {
            try {
                auto fetching = m_services.sites->getRemoteFilesByPids(pidsOf(downloaded));
                const RemoteFilesByPids answer = co_await std::move(fetching);
                replaceRemoteFilesCache(answer.files);
                markDeletedOnServer(downloaded, answer.errors);
            } catch (const std::exception &error) {
                AppLogger::log(
                    QStringLiteral("SitesManagerService: file lists not loaded"), {{"error", errorText(error)}});
            }
            _checkLocalFoldersExistence(downloaded);
            if (kind == Reload::withMetadata) {
                auto updating = _updateSitesMetadataFromRemote(downloaded);
                co_await std::move(updating);
            }
        }

        const QList<SiteModel> all = m_sites;
        for (const SiteModel &site : all) {
            if (flag(Flag::deletedOnServer, site.id()) || flag(Flag::localFolderMissing, site.id()))
                continue;
            auto checking = _checkSiteChanges(site);
            co_await std::move(checking);
        }
    } catch (const std::exception &error) {
        AppLogger::log(QStringLiteral("SitesManagerService: loading the sites failed"), {{"error", errorText(error)}});
        m_services.toast->showErrorToast();
    }
}

void SitesManagerService::markDeletedOnServer(const QList<SiteModel> &sites, const QHash<QString, QString> &errors)
{
    for (const SiteModel &site : sites) {
        const auto error = errors.constFind(site.pid());
        // The service's wording is matched exactly: only its "not found" means the website is gone.
        if (error != errors.constEnd() && error->contains(QStringLiteral("not found"))) {
            _setFlag(Flag::deletedOnServer, site.id(), true);
            _setFlag(Flag::localFolderMissing, site.id(), false);
        }
    }
}

QCoro::Task<void> SitesManagerService::updateSitesOrder(QList<SiteModel> sites)
{
    setSites(sites);
    try {
        auto storing = m_services.database->updateSitesSort(sites);
        co_await std::move(storing);
    } catch (const std::exception &error) {
        AppLogger::log(QStringLiteral("SitesManagerService: order not stored"), {{"error", errorText(error)}});
        m_services.toast->showErrorToast();
    }
}

// ---- the checks ----

QCoro::Task<void> SitesManagerService::_checkAllSitesForRemoteChanges()
{
    QList<SiteModel> downloaded;
    for (const SiteModel &site : std::as_const(m_sites))
        if (isDownloadedSite(site))
            downloaded << site;
    if (downloaded.isEmpty())
        co_return;
    try {
        auto fetching = m_services.sites->getRemoteFilesByPids(pidsOf(downloaded));
        const RemoteFilesByPids answer = co_await std::move(fetching);
        replaceRemoteFilesCache(answer.files);
        markDeletedOnServer(downloaded, answer.errors);
        for (const SiteModel &site : std::as_const(downloaded))
            if (!answer.errors.contains(site.pid()))
                _setFlag(Flag::deletedOnServer, site.id(), false);
        _checkLocalFoldersExistence(downloaded);
        auto updating = _updateSitesMetadataFromRemote(downloaded);
        co_await std::move(updating);
    } catch (const std::exception &error) {
        AppLogger::log(QStringLiteral("SitesManagerService: remote check failed"), {{"error", errorText(error)}});
    }
    for (const SiteModel &site : std::as_const(downloaded)) {
        if (flag(Flag::deletedOnServer, site.id()))
            continue;
        passStep(Pass::remote, QStringLiteral("the full check of site ") + site.pid());
        auto checking = _checkSiteChanges(site);
        co_await std::move(checking);
    }
}

QCoro::Task<void> SitesManagerService::_checkSiteChanges(SiteModel site)
{
    if (!isDownloadedSite(site)) {
        _clearChangeIndicators(site.id());
        co_return;
    }
    try {
        std::optional<QList<RemoteFileEntry>> remoteFiles;
        const auto cached = m_remoteFilesCache.constFind(site.pid());
        if (cached != m_remoteFilesCache.constEnd()) {
            remoteFiles = *cached;
        } else {
            auto fetching = m_services.sites->getRemoteFiles(site.pid());
            remoteFiles = co_await std::move(fetching);
        }
        // A failed detection must not read as "no changes": it clears the indicators below
        // but keeps the last logged state, so a passing hiccup logs nothing new.
        auto detecting = m_services.fileSync->detectChangesChecked(site, remoteFiles);
        const SyncResult result = co_await std::move(detecting);
        const qint64 id = site.id();
        const QStringList conflicts = result.conflictPaths();
        m_conflictPaths.insert(id, QSet<QString>(conflicts.begin(), conflicts.end()));
        _setFlag(Flag::hasLocalChanges, id, result.localCount() > 0);
        _setCount(Count::localChanges, id, int(result.localCount()));
        _setFlag(Flag::hasRemoteChanges, id, result.remoteCount() > 0);
        _setCount(Count::remoteChanges, id, int(result.remoteCount()));
        _setFlag(Flag::hasConflicts, id, result.conflictCount() > 0);
        _setCount(Count::conflicts, id, int(result.conflictCount()));
        auto logging = logStateChange(site, result);
        co_await std::move(logging);
    } catch (const std::exception &error) {
        AppLogger::log(QStringLiteral("SitesManagerService: check failed"),
            {{"sitePid", site.pid()}, {"error", errorText(error)}});
        _clearChangeIndicators(site.id());
    }
}

QString SitesManagerService::_buildStateChangeSignature(
    const QStringList &localPaths, const QStringList &remotePaths, const QStringList &conflictPaths)
{
    const QString bar = QStringLiteral("|");
    return localPaths.join(bar) + QStringLiteral("::") + remotePaths.join(bar) + QStringLiteral("::")
        + conflictPaths.join(bar);
}

QCoro::Task<void> SitesManagerService::logStateChange(SiteModel site, SyncResult result)
{
    if (result.isEmpty()) {
        m_lastStateSignatures.remove(site.id());
        co_return;
    }
    const QStringList local = result.localPaths();
    const QStringList remote = result.remotePaths();
    const QStringList conflicts = result.conflictPaths();
    const QString signature = _buildStateChangeSignature(local, remote, conflicts);
    const auto stored = m_lastStateSignatures.constFind(site.id());
    if (stored != m_lastStateSignatures.constEnd() && *stored == signature)
        co_return;
    m_lastStateSignatures.insert(site.id(), signature);
    LogDetails details {{"sitePid", site.pid()}, {"site", site.title()}, {"localChanges", int(local.size())},
        {"remoteChanges", int(remote.size())}, {"conflicts", int(conflicts.size())}};
    if (!local.isEmpty())
        details.append({QStringLiteral("localFiles"), local});
    if (!remote.isEmpty())
        details.append({QStringLiteral("remoteFiles"), remote});
    if (!conflicts.isEmpty())
        details.append({QStringLiteral("conflictFiles"), conflicts});
    auto logging = m_services.activityLog->logAction(QStringLiteral("State update"), details);
    co_await std::move(logging);
}

QCoro::Task<void> SitesManagerService::_checkAllSitesForLocalChanges()
{
    const QList<SiteModel> sites = m_sites;
    m_folderWatchers.beginPass();
    for (const SiteModel &site : sites) {
        if (!isDownloadedSite(site) || !m_folderWatchers.needsCheck(site.id()))
            continue;
        try {
            auto checking = _checkSiteLocalChanges(site);
            co_await std::move(checking);
        } catch (const std::exception &error) {
            AppLogger::log(QStringLiteral("SitesManagerService: local check failed"),
                {{"sitePid", site.pid()}, {"error", errorText(error)}});
        }
    }
}

QCoro::Task<void> SitesManagerService::_checkSiteLocalChanges(SiteModel site)
{
    if (!isDownloadedSite(site))
        co_return;
    const qint64 id = site.id();
    const QString folder = *site.localPath();
    if (!QFileInfo(folder).isDir()) {
        _setFlag(Flag::localFolderMissing, id, true);
        _setFlag(Flag::hasLocalChanges, id, false);
        _setCount(Count::localChanges, id, 0);
        co_return;
    }
    _setFlag(Flag::localFolderMissing, id, false);

    // Everything is read before anything is written, so a failure leaves the indicators as they were.
    passStep(Pass::local, QStringLiteral("the snapshots of site ") + site.pid());
    auto readingSnapshots = m_services.database->getFileSnapshots(id);
    const QHash<QString, QString> snapshots = co_await std::move(readingSnapshots);
    auto readingMapping = m_services.database->getPathMapping(id);
    const QHash<QString, QString> mapping = co_await std::move(readingMapping);
    passStep(Pass::local, QStringLiteral("the listing of ") + folder);
    auto listing = m_services.files->getLocalFiles(folder);
    const QList<LocalFileEntry> localFiles = co_await std::move(listing);
    passStep(Pass::local, QString());

    QHash<QString, QString> current;
    for (const LocalFileEntry &file : localFiles)
        current.insert(mapping.value(file.path, file.path), file.hash);

    QSet<QString> changed;
    for (auto it = current.constBegin(); it != current.constEnd(); ++it)
        if (!it.value().isEmpty() && it.value() != snapshots.value(it.key()))
            changed.insert(it.key());

    auto readingPreference = m_services.preferences->getBool(SharedPreferencesConstants::syncRemoveRemoteOnLocalDelete);
    const std::optional<bool> removeRemote = co_await std::move(readingPreference);
    if (removeRemote.value_or(true)) {
        const auto cached = m_remoteFilesCache.constFind(site.pid());
        QHash<QString, QString> remoteHashes;
        if (cached != m_remoteFilesCache.constEnd())
            for (const RemoteFileEntry &entry : *cached)
                remoteHashes.insert(entry.path, entry.hash);
        const bool hasCachedList = cached != m_remoteFilesCache.constEnd();
        for (auto it = snapshots.constBegin(); it != snapshots.constEnd(); ++it) {
            const QString &path = it.key();
            if (path == QLatin1String(".gitignore") || path == QLatin1String(".vantleignore") || it.value().isEmpty())
                continue;
            if (!current.value(path).isEmpty())
                continue;
            if (!hasCachedList || !remoteHashes.value(path).isEmpty())
                changed.insert(path);
        }
    }
    // A path both sides changed is the full check's to count, as a conflict; counted here too it
    // would flip between a local change and a conflict with every pass of either check.
    for (const QString &path : m_conflictPaths.value(id))
        changed.remove(path);
    _setFlag(Flag::hasLocalChanges, id, !changed.isEmpty());
    _setCount(Count::localChanges, id, int(changed.size()));
}

void SitesManagerService::_checkLocalFoldersExistence(const QList<SiteModel> &sites)
{
    for (const SiteModel &site : sites) {
        if (!isDownloadedSite(site)) {
            _setFlag(Flag::localFolderMissing, site.id(), false);
            continue;
        }
        const bool exists = QFileInfo(*site.localPath()).isDir();
        _setFlag(Flag::localFolderMissing, site.id(), !exists);
        if (!exists)
            _clearChangeIndicators(site.id());
    }
}

QCoro::Task<void> SitesManagerService::_updateSitesMetadataFromRemote(QList<SiteModel> sites)
{
    try {
        auto fetching = m_services.sites->getRemoteSitesMetadata(pidsOf(sites));
        const QHash<QString, RemoteSiteMetadata> metadata = co_await std::move(fetching);
        for (const SiteModel &site : std::as_const(sites)) {
            const auto remote = metadata.constFind(site.pid());
            if (remote == metadata.constEnd() || sameMetadata(site, *remote))
                continue;
            const SiteModel updated = site.copyWith({.slug = slugToKeep(site, *remote),
                .title = remote->title,
                .url = remote->url,
                .fullUrl = remote->fullUrl,
                .updatedAt = remote->updatedAt});
            auto storing = m_services.database->updateSite(updated);
            co_await std::move(storing);

            QList<SiteModel> list = m_sites;
            for (SiteModel &entry : list)
                if (entry.id() == updated.id())
                    entry = updated;
            setSites(list);
            if (m_selectedSite && m_selectedSite->id() == updated.id())
                setSelectedSite(updated);

            auto logging = m_services.activityLog->logAction(QStringLiteral("Site metadata updated"),
                {{"sitePid", site.pid()}, {"oldTitle", site.title()}, {"newTitle", updated.title()},
                    {"oldUrl", site.url()}, {"newUrl", updated.url()}, {"oldSlug", site.slug()},
                    {"newSlug", updated.slug()}});
            co_await std::move(logging);
        }
    } catch (const std::exception &error) {
        AppLogger::log(QStringLiteral("SitesManagerService: metadata refresh ended"), {{"error", errorText(error)}});
    }
}

void SitesManagerService::_updateSpaceErrors()
{
    const std::optional<UserProfileModel> profile
        = m_services.auth ? m_services.auth->userProfile() : std::optional<UserProfileModel>();
    const bool full = profile && profile->usage.storage >= profile->plan.storage;
    const bool expired = profile && profile->plan.status == QLatin1String("expired");
    for (const SiteModel &site : std::as_const(m_sites)) {
        _setFlag(Flag::storageFull, site.id(), full);
        _setFlag(Flag::planExpired, site.id(), expired);
    }
}

// ---- archive and limit ----

QCoro::Task<void> SitesManagerService::startArchiveUpload(QString zipPath)
{
    auto uploading = m_siteUploader.startArchiveUpload(zipPath);
    co_await std::move(uploading);
}

QCoro::Task<void> SitesManagerService::openLimitReachedPopup()
{
    auto asking = m_popup->confirm(ConfirmPopupModel::websiteLimitReached());
    const bool upgrade = co_await std::move(asking);
    if (!upgrade)
        co_return;
    try {
        auto opening = m_urlLauncher->openMainSiteBillingSection();
        co_await std::move(opening);
    } catch (const std::exception &error) {
        AppLogger::log(QStringLiteral("SitesManagerService: billing page not opened"), {{"error", errorText(error)}});
        m_services.toast->showErrorToast();
    }
}

void SitesManagerService::_storeRemoteFiles(const QString &pid, QList<RemoteFileEntry> files)
{
    if (m_remoteFilesCache.value(pid) == files && m_remoteFilesCache.contains(pid))
        return;
    m_remoteFilesCache.insert(pid, std::move(files));
    Q_EMIT remoteFilesCacheChanged();
}

// ---- the operations on one website ----
// The review carries them out; its tasks take their arguments by value. Each runs under the
// website's transfer lock, so the command line cannot transfer the same website meanwhile.

QCoro::Task<void> SitesManagerService::startUpload(SiteModel site)
{
    return underTransferLock(m_services.toast, site.id(), [this, site] { return m_review.startUpload(site); });
}

QCoro::Task<void> SitesManagerService::startDownload(SiteModel site)
{
    return underTransferLock(m_services.toast, site.id(), [this, site] { return m_review.startDownload(site); });
}

QCoro::Task<void> SitesManagerService::openChangesPopup(SiteModel site, bool isRemote)
{
    return m_review.openChangesPopup(site, isRemote);
}

QCoro::Task<void> SitesManagerService::openSyncConflictPopup(SiteModel site)
{
    return m_review.openSyncConflictPopup(site);
}

QCoro::Task<ChangedPaths> SitesManagerService::_getChangedFilesForSite(SiteModel site)
{
    return m_review.getChangedFilesForSite(site);
}

QCoro::Task<void> SitesManagerService::_resolveConflictsUpload(SiteModel site, QStringList paths)
{
    return underTransferLock(
        m_services.toast, site.id(), [this, site, paths] { return m_review.resolveConflictsUpload(site, paths); });
}

QCoro::Task<void> SitesManagerService::_resolveConflictsDownload(SiteModel site, QStringList paths)
{
    return underTransferLock(
        m_services.toast, site.id(), [this, site, paths] { return m_review.resolveConflictsDownload(site, paths); });
}

QCoro::Task<void> SitesManagerService::discardSelectedChanges(SiteModel site, QStringList paths, bool isRemote)
{
    return underTransferLock(m_services.toast, site.id(),
        [this, site, paths, isRemote] { return m_review.discardSelectedChanges(site, paths, isRemote); });
}

QCoro::Task<void> SitesManagerService::deleteSite(SiteModel site)
{
    return underTransferLock(m_services.toast, site.id(), [this, site] { return m_review.deleteSite(site); });
}

QCoro::Task<void> SitesManagerService::reDownloadSite(SiteModel site)
{
    return underTransferLock(m_services.toast, site.id(), [this, site] { return m_review.reDownloadSite(site); });
}

QCoro::Task<void> SitesManagerService::reloadDeletedSite(SiteModel site)
{
    return underTransferLock(m_services.toast, site.id(), [this, site] { return m_review.reloadDeletedSite(site); });
}

// ---- timers and passes ----

std::unique_ptr<QTimer> SitesManagerService::startTimer(std::chrono::milliseconds period, Pass pass)
{
    if (period.count() <= 0)
        return nullptr;
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(period);
    connect(timer.get(), &QTimer::timeout, this, [this, pass] { tick(pass); });
    timer->start();
    return timer;
}

std::chrono::milliseconds SitesManagerService::periodOf(Pass pass) const
{
    switch (pass) {
    case Pass::local:
        return m_periods.localCheck;
    case Pass::remote:
        return m_periods.remoteCheck;
    case Pass::profile:
        return m_periods.profileRefresh;
    }
    return {};
}

void SitesManagerService::tick(Pass pass)
{
    // Before the stored sign-in is read a request only fails with "No token found".
    if (pass != Pass::local && !m_signInRead)
        return;
    const auto running = m_runningPasses.find(int(pass));
    if (running == m_runningPasses.end()) {
        launch(runPass(pass));
        return;
    }
    // A slow disk or a huge site must not have a new pass started beside every unfinished one;
    // but a pass that never ends must not silence its check for good either: after ten periods
    // it is told, with the step it waits on, and a new pass takes over from it.
    constexpr int kPatiencePeriods = 10;
    if (running->since.elapsed() <= kPatiencePeriods * periodOf(pass).count())
        return;
    AppLogger::log(QStringLiteral("SitesManagerService: periodic pass still running"),
        {{"pass",
             QString::fromLatin1(pass == Pass::local ? "local"
                     : pass == Pass::remote          ? "remote"
                                                     : "profile")},
            {"seconds", running->since.elapsed() / 1000},
            {"waitingOn", running->waitingOn.isEmpty() ? QStringLiteral("(between steps)") : running->waitingOn}});
    launch(runPass(pass));
}

void SitesManagerService::passStep(Pass pass, QString step)
{
    const auto running = m_runningPasses.find(int(pass));
    if (running != m_runningPasses.end())
        running->waitingOn = std::move(step);
}

QCoro::Task<void> SitesManagerService::runPass(Pass pass)
{
    const quint64 generation = ++m_passGenerations;
    RunningPass &started = m_runningPasses[int(pass)];
    started = RunningPass {.generation = generation, .since = {}, .waitingOn = {}};
    started.since.start();
    try {
        if (pass == Pass::local) {
            auto checking = _checkAllSitesForLocalChanges();
            co_await std::move(checking);
        } else if (pass == Pass::remote) {
            passStep(pass, QStringLiteral("the file lists of the service"));
            auto checking = _checkAllSitesForRemoteChanges();
            co_await std::move(checking);
        } else if (m_services.auth) {
            passStep(pass, QStringLiteral("the profile"));
            auto refreshing = m_services.auth->refreshUserProfile();
            co_await std::move(refreshing);
        }
    } catch (const std::exception &error) {
        AppLogger::log(QStringLiteral("SitesManagerService: periodic pass failed"), {{"error", errorText(error)}});
    } catch (...) {
        AppLogger::log(QStringLiteral("SitesManagerService: periodic pass failed"), {{"error", "unknown"}});
    }
    // A pass that was taken over leaves the guard to the one that took over.
    const auto running = m_runningPasses.find(int(pass));
    if (running != m_runningPasses.end() && running->generation == generation) {
        m_runningPasses.erase(running);
        // A folder that changed while this pass ran is listed now rather than at the next tick.
        if (pass == Pass::local && m_folderWatchers.hasPendingChanges())
            launch(runPass(pass));
    }
}

void SitesManagerService::launch(QCoro::Task<void> task)
{
    // Started, not awaited: counted so that whenIdle() knows when it has ended.
    auto running = tracked(std::move(task));
    Q_UNUSED(running);
}

QCoro::Task<void> SitesManagerService::tracked(QCoro::Task<void> task)
{
    ++m_launched;
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        AppLogger::log(QStringLiteral("SitesManagerService: background task failed"), {{"error", errorText(error)}});
    }
    if (--m_launched == 0)
        Q_EMIT idle();
}

QCoro::Task<void> SitesManagerService::whenIdle()
{
    while (m_launched > 0)
        co_await qCoro(this, &SitesManagerService::idle);
}
