#include "core/sites-manager/change-monitor.h"

#include "core/auth/auth.service.h"
#include "core/database/database.service.h"
#include "core/errors/app-exception.h"
#include "core/feedback/toast.service.h"
#include "core/logging/app-logger.h"
#include "core/logging/user-activity-log.service.h"
#include "core/paths/path-guard.h"
#include "core/shared-preferences/shared-preferences.service.h"
#include "core/sites/sites.service.h"
#include "core/sync/file-sync.service.h"

#include <QFileInfo>
#include <QSet>
#include <QTimer>
#include <optional>
#include <qcoro/qcorosignal.h>

namespace {

QStringList pidsOf(const QList<SiteModel> &sites)
{
    QStringList pids;
    for (const SiteModel &site : sites)
        pids << site.pid();
    return pids;
}

QList<SiteModel> downloadedOf(const QList<SiteModel> &sites)
{
    QList<SiteModel> downloaded;
    for (const SiteModel &site : sites)
        if (SiteWorkflow::isDownloadedSite(site))
            downloaded << site;
    return downloaded;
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

} // namespace

// While a website's watcher is healthy (no overflow, no error, under its watch limit) its files are
// stat'ed again only every this many local periods, ten minutes at five seconds, as a net for file
// systems that send no events: once a minute cost 1.35 % of a core at 20 websites of 5,000 files.
// A watcher in trouble tells its website at once and has it listed by every check until it is well.
static constexpr int safetyNetChecks = 120;

ChangeMonitor::ChangeMonitor(SiteWorkflowServices services, SitesState *state, Periods periods, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_state(state)
    , m_periods(periods)
    , m_folderWatchers({.enabled = periods.watchFolders && periods.localCheck.count() > 0,
          .safetyNet = safetyNetChecks * periods.localCheck})
{
    connect(m_state, &SitesState::sitesChanged, this, [this] { m_folderWatchers.watch(m_state->sites()); });
}

ChangeMonitor::~ChangeMonitor()
{
    m_localSyncTimer.reset();
    m_remoteSyncTimer.reset();
    m_profileRefreshTimer.reset();
}

void ChangeMonitor::start()
{
    m_localSyncTimer = startTimer(m_periods.localCheck, Pass::local);
    connect(&m_folderWatchers, &SiteFolderWatchers::siteChanged, this, [this] { tick(Pass::local); });
    m_remoteSyncTimer = startTimer(m_periods.remoteCheck, Pass::remote);
    m_profileRefreshTimer = startTimer(m_periods.profileRefresh, Pass::profile);
}

// ---- loading the list ----

QCoro::Task<void> ChangeMonitor::reload(Reload kind)
{
    try {
        QList<SiteModel> sites;
        if (kind == Reload::withMetadata) {
            auto reading = m_services.database->getAllSites();
            sites = co_await std::move(reading);
        } else {
            auto reading = SiteWorkflow::storedSitesOrNone(m_services.database);
            sites = co_await std::move(reading);
        }

        std::optional<qint64> selectedId;
        if (m_state->selectedSite())
            selectedId = m_state->selectedSite()->id();
        m_state->setSites(sites);
        if (selectedId) {
            std::optional<SiteModel> reselected;
            for (const SiteModel &site : m_state->sites())
                if (site.id() == *selectedId)
                    reselected = site;
            // The upload placeholder is not in the database: it stays selected while its upload runs.
            if (reselected || *selectedId != SiteWorkflow::kPlaceholderId)
                m_state->setSelectedSite(reselected);
        }
        updateSpaceErrors();

        const QList<SiteModel> downloaded = downloadedOf(m_state->sites());
        Listings listings;
        if (!downloaded.isEmpty()) {
            // The sites' names and addresses are asked for while the file lists are on their way:
            // a command waits for the longer of the two, not for both in turn.
            std::optional<QCoro::Task<void>> updating;
            if (kind == Reload::withMetadata)
                updating.emplace(_updateSitesMetadataFromRemote(downloaded));
            listings = listAhead(downloaded);
            try {
                auto fetching = m_services.sites->getRemoteFilesByPids(pidsOf(downloaded));
                const RemoteFilesByPids answer = co_await std::move(fetching);
                m_state->replaceRemoteFilesCache(answer.files);
                markDeletedOnServer(downloaded, answer.errors);
            } catch (const std::exception &error) {
                AppLogger::log(
                    QStringLiteral("SitesManagerService: file lists not loaded"), {{"error", errorText(error)}});
            }
            checkLocalFoldersExistence(downloaded);
            if (updating)
                co_await std::move(*updating);
        }

        const QList<SiteModel> all = m_state->sites();
        for (const SiteModel &site : all) {
            if (m_state->flag(Flag::deletedOnServer, site.id()) || m_state->flag(Flag::localFolderMissing, site.id()))
                continue;
            auto checking = checkSiteChanges(site, take(listings, site.id()));
            co_await std::move(checking);
        }
    } catch (const std::exception &error) {
        AppLogger::log(QStringLiteral("SitesManagerService: loading the sites failed"), {{"error", errorText(error)}});
        m_services.toast->showErrorToast();
    }
}

void ChangeMonitor::markDeletedOnServer(const QList<SiteModel> &sites, const QHash<QString, QString> &errors)
{
    for (const SiteModel &site : sites) {
        const auto error = errors.constFind(site.pid());
        // The service's wording is matched exactly: only its "not found" means the website is gone.
        if (error != errors.constEnd() && error->contains(QStringLiteral("not found"))) {
            m_state->setFlag(Flag::deletedOnServer, site.id(), true);
            m_state->setFlag(Flag::localFolderMissing, site.id(), false);
        }
    }
}

// ---- the checks ----

QCoro::Task<void> ChangeMonitor::checkAllSitesForRemoteChanges()
{
    const QList<SiteModel> downloaded = downloadedOf(m_state->sites());
    if (downloaded.isEmpty())
        co_return;
    Listings listings = listAhead(downloaded);
    try {
        auto fetching = m_services.sites->getRemoteFilesByPids(pidsOf(downloaded));
        const RemoteFilesByPids answer = co_await std::move(fetching);
        m_state->replaceRemoteFilesCache(answer.files);
        markDeletedOnServer(downloaded, answer.errors);
        for (const SiteModel &site : std::as_const(downloaded))
            if (!answer.errors.contains(site.pid()))
                m_state->setFlag(Flag::deletedOnServer, site.id(), false);
        checkLocalFoldersExistence(downloaded);
        auto updating = _updateSitesMetadataFromRemote(downloaded);
        co_await std::move(updating);
    } catch (const std::exception &error) {
        AppLogger::log(QStringLiteral("SitesManagerService: remote check failed"), {{"error", errorText(error)}});
    }
    for (const SiteModel &site : std::as_const(downloaded)) {
        if (m_state->flag(Flag::deletedOnServer, site.id()))
            continue;
        passStep(Pass::remote, QStringLiteral("the full check of site ") + site.pid());
        auto checking = checkSiteChanges(site, take(listings, site.id()));
        co_await std::move(checking);
    }
}

ChangeMonitor::Listings ChangeMonitor::listAhead(const QList<SiteModel> &sites)
{
    Listings listings;
    for (const SiteModel &site : sites)
        if (!m_services.fileSync->isSyncInProgress(site.id()))
            listings.emplace(site.id(), m_services.fileSync->listSiteFolder(site));
    return listings;
}

std::optional<QCoro::Task<QList<LocalFileEntry>>> ChangeMonitor::take(Listings &listings, qint64 siteId)
{
    const auto found = listings.find(siteId);
    if (found == listings.end())
        return std::nullopt;
    std::optional<QCoro::Task<QList<LocalFileEntry>>> listing(std::move(found->second));
    listings.erase(found);
    return listing;
}

QCoro::Task<void> ChangeMonitor::checkSiteChanges(
    SiteModel site, std::optional<QCoro::Task<QList<LocalFileEntry>>> listedAhead)
{
    if (!SiteWorkflow::isDownloadedSite(site)) {
        m_state->clearChangeIndicators(site.id());
        co_return;
    }
    try {
        std::optional<QList<RemoteFileEntry>> remoteFiles;
        const auto cached = m_state->remoteFilesCache().constFind(site.pid());
        if (cached != m_state->remoteFilesCache().constEnd()) {
            remoteFiles = *cached;
        } else {
            auto fetching = m_services.sites->getRemoteFiles(site.pid());
            remoteFiles = co_await std::move(fetching);
        }
        // A failed detection must not read as "no changes": it clears the indicators below
        // but keeps the last logged state, so a passing hiccup logs nothing new.
        auto detecting = m_services.fileSync->detectChangesChecked(site, remoteFiles, std::move(listedAhead));
        const SyncResult result = co_await std::move(detecting);
        const qint64 id = site.id();
        m_state->storeCheckResult(id, result);
        const QStringList conflicts = result.conflictPaths();
        m_state->setConflictPaths(id, QSet<QString>(conflicts.begin(), conflicts.end()));
        m_state->setFlag(Flag::hasLocalChanges, id, result.localCount() > 0);
        m_state->setCount(Count::localChanges, id, int(result.localCount()));
        m_state->setFlag(Flag::hasRemoteChanges, id, result.remoteCount() > 0);
        m_state->setCount(Count::remoteChanges, id, int(result.remoteCount()));
        m_state->setFlag(Flag::hasConflicts, id, result.conflictCount() > 0);
        m_state->setCount(Count::conflicts, id, int(result.conflictCount()));
        auto logging = logStateChange(site, result);
        co_await std::move(logging);
    } catch (const std::exception &error) {
        AppLogger::log(QStringLiteral("SitesManagerService: check failed"),
            {{"sitePid", site.pid()}, {"error", errorText(error)}});
        m_state->clearChangeIndicators(site.id());
    }
}

QString ChangeMonitor::_buildStateChangeSignature(
    const QStringList &localPaths, const QStringList &remotePaths, const QStringList &conflictPaths)
{
    const QString bar = QStringLiteral("|");
    return localPaths.join(bar) + QStringLiteral("::") + remotePaths.join(bar) + QStringLiteral("::")
        + conflictPaths.join(bar);
}

QCoro::Task<void> ChangeMonitor::logStateChange(SiteModel site, SyncResult result)
{
    if (result.isEmpty()) {
        m_state->forgetStateSignature(site.id());
        co_return;
    }
    const QStringList local = result.localPaths();
    const QStringList remote = result.remotePaths();
    const QStringList conflicts = result.conflictPaths();
    if (!m_state->recordStateSignature(site.id(), _buildStateChangeSignature(local, remote, conflicts)))
        co_return;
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

QCoro::Task<void> ChangeMonitor::checkAllSitesForLocalChanges()
{
    const QList<SiteModel> sites = downloadedOf(m_state->sites());
    m_folderWatchers.beginPass();
    for (const SiteModel &site : sites) {
        if (!m_folderWatchers.needsCheck(site.id()))
            continue;
        try {
            auto checking = checkSiteLocalChanges(site);
            co_await std::move(checking);
        } catch (const std::exception &error) {
            AppLogger::log(QStringLiteral("SitesManagerService: local check failed"),
                {{"sitePid", site.pid()}, {"error", errorText(error)}});
        }
    }
}

QCoro::Task<void> ChangeMonitor::checkSiteLocalChanges(SiteModel site)
{
    if (!SiteWorkflow::isDownloadedSite(site))
        co_return;
    const qint64 id = site.id();
    const QString folder = *site.localPath();
    if (!QFileInfo(folder).isDir()) {
        m_state->setFlag(Flag::localFolderMissing, id, true);
        m_state->setFlag(Flag::hasLocalChanges, id, false);
        m_state->setCount(Count::localChanges, id, 0);
        co_return;
    }
    m_state->setFlag(Flag::localFolderMissing, id, false);

    // This pass runs every few seconds and never asks the service: its side is the list the
    // last fetch cached or, without one, the service as the last sync left it.
    // Everything is read before anything is written, so a failure leaves the indicators as they were.
    const auto cached = m_state->remoteFilesCache().constFind(site.pid());
    const bool hasCachedList = cached != m_state->remoteFilesCache().constEnd();
    passStep(Pass::local, QStringLiteral("the snapshots and the listing of ") + folder);
    auto detecting = m_services.fileSync->detectLocally(
        site, hasCachedList ? std::optional<QList<RemoteFileEntry>>(*cached) : std::nullopt);
    const SyncResult result = co_await std::move(detecting);
    passStep(Pass::local, QString());

    const QStringList localPaths = result.localPaths();
    QSet<QString> changed(localPaths.cbegin(), localPaths.cend());
    // A path both sides changed is the full check's to count, as a conflict; counted here too it
    // would flip between a local change and a conflict with every pass of either check.
    for (const QString &path : m_state->conflictPaths(id))
        changed.remove(path);
    m_state->setFlag(Flag::hasLocalChanges, id, !changed.isEmpty());
    m_state->setCount(Count::localChanges, id, int(changed.size()));
}

void ChangeMonitor::checkLocalFoldersExistence(const QList<SiteModel> &sites)
{
    for (const SiteModel &site : sites) {
        if (!SiteWorkflow::isDownloadedSite(site)) {
            m_state->setFlag(Flag::localFolderMissing, site.id(), false);
            continue;
        }
        const bool exists = QFileInfo(*site.localPath()).isDir();
        m_state->setFlag(Flag::localFolderMissing, site.id(), !exists);
        if (!exists)
            m_state->clearChangeIndicators(site.id());
    }
}

QCoro::Task<void> ChangeMonitor::_updateSitesMetadataFromRemote(QList<SiteModel> sites)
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
            m_state->replaceSite(updated);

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

void ChangeMonitor::updateSpaceErrors()
{
    const std::optional<UserProfileModel> profile
        = m_services.auth ? m_services.auth->userProfile() : std::optional<UserProfileModel>();
    const bool full = profile && profile->usage.storage >= profile->plan.storage;
    const bool expired = profile && profile->plan.status == QLatin1String("expired");
    const QList<SiteModel> sites = m_state->sites();
    for (const SiteModel &site : sites) {
        m_state->setFlag(Flag::storageFull, site.id(), full);
        m_state->setFlag(Flag::planExpired, site.id(), expired);
    }
}

// ---- timers and passes ----

std::unique_ptr<QTimer> ChangeMonitor::startTimer(std::chrono::milliseconds period, Pass pass)
{
    if (period.count() <= 0)
        return nullptr;
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(period);
    connect(timer.get(), &QTimer::timeout, this, [this, pass] { tick(pass); });
    timer->start();
    return timer;
}

std::chrono::milliseconds ChangeMonitor::periodOf(Pass pass) const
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

void ChangeMonitor::tick(Pass pass)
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

void ChangeMonitor::passStep(Pass pass, QString step)
{
    const auto running = m_runningPasses.find(int(pass));
    if (running != m_runningPasses.end())
        running->waitingOn = std::move(step);
}

QCoro::Task<void> ChangeMonitor::runPass(Pass pass)
{
    const quint64 generation = ++m_passGenerations;
    RunningPass &started = m_runningPasses[int(pass)];
    started = RunningPass {.generation = generation, .since = {}, .waitingOn = {}};
    started.since.start();
    try {
        if (pass == Pass::local) {
            auto checking = checkAllSitesForLocalChanges();
            co_await std::move(checking);
        } else if (pass == Pass::remote) {
            passStep(pass, QStringLiteral("the file lists of the service"));
            auto checking = checkAllSitesForRemoteChanges();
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

void ChangeMonitor::launch(QCoro::Task<void> task)
{
    // Started, not awaited: counted so that whenIdle() knows when it has ended.
    auto running = tracked(std::move(task));
    Q_UNUSED(running);
}

QCoro::Task<void> ChangeMonitor::tracked(QCoro::Task<void> task)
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

QCoro::Task<void> ChangeMonitor::whenIdle()
{
    while (m_launched > 0)
        co_await qCoro(this, &ChangeMonitor::idle);
}
