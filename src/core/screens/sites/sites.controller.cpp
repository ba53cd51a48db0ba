/*
 * Stands between the sites list and the sites manager: reads answer from the manager's state, and
 * taps change that state or start one of its operations. The selected site and the chosen
 * direction live in the manager's state, while the flags of open menus live here. Operations are
 * coroutines that await the service doing the work, and the site's web pages open after their
 * analytics event has been awaited. The static rules near the end take plain values, which the
 * reads above fetch from the state.
 */
#include "core/screens/sites/sites.controller.h"

#include "core/auth/auth.service.h"
#include "core/config/app-config.service.h"
#include "core/errors/app-exception.h"
#include "core/feedback/folder.service.h"
#include "core/feedback/toast.service.h"
#include "core/feedback/url-launcher.service.h"
#include "core/logging/app-logger.h"
#include "core/registry/service-registry.h"
#include "core/sites-manager/site-workflow.h"
#include "core/sites-manager/sites-manager.service.h"

#include <algorithm>
#include <cmath>

using Flag = SitesManagerService::Flag;

UpdateSiteModel UpdateSiteModel::of(const SiteModel &site, int count)
{
    // A site that has no sync time falls back to the time of its last update.
    return {count, site.lastSyncAt() ? *site.lastSyncAt() : site.updatedAt()};
}

SitesController::SitesController(const AppConfig *config, AuthService *auth, SitesManagerService *manager,
    ToastService *toast, UrlLauncherService *urlLauncher, FolderService *folder, AnalyticsService *analytics,
    QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_auth(auth)
    , m_manager(manager)
    , m_toast(toast)
    , m_urlLauncher(urlLauncher)
    , m_folder(folder)
    , m_analytics(analytics)
{
}

SitesController::~SitesController() = default;

SitesController *SitesController::current()
{
    // Gives null while no controller is built, so callers must check the result.
    ServiceRegistry &registry = ServiceRegistry::instance();
    return registry.isBuilt<SitesController>() ? registry.find<SitesController>() : nullptr;
}

// ---- reads ----

QList<SiteModel> SitesController::items() const
{
    return m_manager->state().sites();
}

bool SitesController::isItemSelected(const SiteModel &site) const
{
    // Compared by id, so a copy of the site whose other fields have changed since still counts as
    // selected.
    const std::optional<SiteModel> &selected = m_manager->state().selectedSite();
    return selected && selected->id() == site.id();
}

bool SitesController::isItemUploading(const SiteModel &site) const
{
    // A site without an entry is passed on as no upload at all, which isTransferring() answers
    // with false.
    const auto found = m_manager->state().uploads().constFind(site.id());
    return isTransferring(
        found == m_manager->state().uploads().constEnd() ? std::nullopt : std::optional<double>(*found));
}

double SitesController::getUploadProgress(const SiteModel &site) const
{
    // A site without an upload reads as 0.0, the same as one that has just begun;
    // isItemUploading() is false for both.
    return m_manager->state().uploads().value(site.id(), 0.0);
}

int SitesController::getLocalChangedFilesCount(qint64 id) const
{
    return m_manager->state().getLocalChangedFilesCount(id);
}

int SitesController::getRemoteChangedFilesCount(qint64 id) const
{
    return m_manager->state().getRemoteChangedFilesCount(id);
}

bool SitesController::isDownloadDirection(const SiteModel &site) const
{
    // Unlike showsDownloadAccent(), this follows a stored direction even when the site is not the
    // selected one.
    return directionIsDownload(
        m_manager->state().selectedAction(site.id()), m_manager->state().flag(Flag::hasRemoteChanges, site.id()));
}

bool SitesController::showsDownloadAccent(const SiteModel &site) const
{
    return accentIsDownload(m_manager->state().flag(Flag::hasRemoteChanges, site.id()), isItemSelected(site),
        m_manager->state().selectedAction(site.id()));
}

UpdateSiteModel SitesController::remoteUpdateModel(const SiteModel &site) const
{
    return UpdateSiteModel::of(site, getRemoteChangedFilesCount(site.id()));
}

UpdateSiteModel SitesController::localUpdateModel(const SiteModel &site) const
{
    return UpdateSiteModel::of(site, getLocalChangedFilesCount(site.id()));
}

QString SitesController::changesSubtitle() const
{
    const std::optional<SiteModel> &selected = m_manager->state().selectedSite();
    if (!selected)
        return getChangesSubtitle(std::nullopt, 0);
    // The count follows the direction: with 3 remote and 5 local changes, a download shows 3 and
    // an upload 5.
    const bool download = isDownloadDirection(*selected);
    return getChangesSubtitle(
        selected, download ? getRemoteChangedFilesCount(selected->id()) : getLocalChangedFilesCount(selected->id()));
}

std::optional<SiteModel> SitesController::siteById(qint64 id) const
{
    // The match is returned as a copy, so it stays usable after the manager's list changes.
    for (const SiteModel &site : m_manager->state().sites())
        if (site.id() == id)
            return site;
    return std::nullopt;
}

// ---- operations ----

QCoro::Task<void> SitesController::startUpload()
{
    // A copy, not a reference: the selection may change while the upload is awaited, and the
    // operation keeps the site it began with.
    const std::optional<SiteModel> selected = m_manager->state().selectedSite();
    if (!selected)
        co_return;
    auto uploading = m_manager->operations().startUpload(*selected);
    co_await std::move(uploading);
}

QCoro::Task<void> SitesController::startDownload()
{
    // Copied for the same reason as in startUpload().
    const std::optional<SiteModel> selected = m_manager->state().selectedSite();
    if (!selected)
        co_return;
    auto downloading = m_manager->operations().startDownload(*selected);
    co_await std::move(downloading);
}

QCoro::Task<void> SitesController::startArchiveUpload(QString zipPath)
{
    auto uploading = m_manager->operations().startArchiveUpload(zipPath);
    co_await std::move(uploading);
}

void SitesController::onCheckboxTap(const SiteModel &site, bool checked)
{
    // Checking sets no direction, so the site follows one already stored or else its remote
    // changes. Unchecking also drops the stored direction, and a later check starts from the
    // remote changes again.
    if (checked) {
        m_manager->state().setSelectedSite(site);
        return;
    }
    m_manager->state().setSelectedSite(std::nullopt);
    m_manager->state().safeRemoveSelectedAction(site.id());
}

void SitesController::onLocalUpdateTap(const SiteModel &site)
{
    m_manager->state().setSelectedSite(site);
    // False stands for upload and true for download, as directionIsDownload() reads the value.
    m_manager->state().setSelectedAction(site.id(), false);
}

void SitesController::onRemoteUpdateTap(const SiteModel &site)
{
    m_manager->state().setSelectedSite(site);
    m_manager->state().setSelectedAction(site.id(), true);
}

QCoro::Task<void> SitesController::onLocalUpdateTextTap(SiteModel site)
{
    // The flag tells which side's changes to open: false for the local ones here, true for the
    // remote ones in the next method.
    auto opening = m_manager->operations().review().openChangesPopup(site, false);
    co_await std::move(opening);
}

QCoro::Task<void> SitesController::onRemoteUpdateTextTap(SiteModel site)
{
    auto opening = m_manager->operations().review().openChangesPopup(site, true);
    co_await std::move(opening);
}

QCoro::Task<void> SitesController::onConflictTap(SiteModel site)
{
    auto opening = m_manager->operations().review().openSyncConflictPopup(site);
    co_await std::move(opening);
}

// The parameters are taken by value because a coroutine can outlive its caller's variables; the
// copies stay in its frame until the await ends.
QCoro::Task<void> SitesController::track(QString event, std::optional<qint64> siteId, QVariantMap properties)
{
    auto tracking = SiteWorkflow::track(m_analytics, event, siteId, properties);
    co_await std::move(tracking);
}

QCoro::Task<void> SitesController::onSiteTap(SiteModel site)
{
    QVariantMap properties {{QStringLiteral("site_pid"), site.pid()}, {QStringLiteral("site_slug"), site.slug()},
        {QStringLiteral("url"), site.url()}};
    // The event is awaited before the address is opened, so an exception from tracking would end
    // the method here.
    auto tracking = track(QStringLiteral("site_preview_opened"), site.id(), properties);
    co_await std::move(tracking);
    auto opening = m_urlLauncher->openSite(site.url());
    co_await std::move(opening);
}

QCoro::Task<void> SitesController::onSitePagesTap(SiteModel site)
{
    auto opening = openSitePage(site, QStringLiteral("site_pages_opened"), QStringLiteral("/pages"));
    co_await std::move(opening);
}

QCoro::Task<void> SitesController::onSiteSettingsTap(SiteModel site)
{
    auto opening = openSitePage(site, QStringLiteral("site_settings_opened"), QStringLiteral("/settings"));
    co_await std::move(opening);
}

QCoro::Task<void> SitesController::openSitePage(SiteModel site, QString event, QString page)
{
    QVariantMap properties {{QStringLiteral("site_pid"), site.pid()}, {QStringLiteral("site_slug"), site.slug()}};
    auto tracking = track(event, site.id(), properties);
    co_await std::move(tracking);
    // With pid "abc" and page "/settings" this gives the main domain followed by
    // "/sites/abc/settings". The page must bring its own leading slash.
    const QString address = m_config->mainSiteDomain + QStringLiteral("/sites/") + site.pid() + page;
    auto opening = m_urlLauncher->openSite(address);
    co_await std::move(opening);
}

QCoro::Task<void> SitesController::openMainSiteBillingSection()
{
    // The address here goes into the event; the launcher's own shortcut below opens the page
    // without being given it.
    QVariantMap properties {{QStringLiteral("link"), QStringLiteral("billing_section")},
        {QStringLiteral("url"), m_config->mainSiteDomain + QStringLiteral("/billing")}};
    auto tracking = track(QStringLiteral("external_link_clicked"), std::nullopt, properties);
    co_await std::move(tracking);
    try {
        auto opening = m_urlLauncher->openMainSiteBillingSection();
        co_await std::move(opening);
    } catch (const std::exception &error) {
        // The shortcut reports to its caller; a link in a tooltip has nobody else to tell.
        AppLogger::log(QStringLiteral("SitesController: billing page not opened"), {{"error", errorText(error)}});
        m_toast->showErrorToast();
    }
}

QCoro::Task<void> SitesController::onRevalInFolderTap(std::optional<QString> path)
{
    // A site may have no local path, and an empty one counts the same: the user gets the error
    // toast and no folder is opened.
    if (!path || path->isEmpty()) {
        m_toast->showErrorToast();
        co_return;
    }
    auto opening = m_folder->openFolder(*path);
    co_await std::move(opening);
}

QCoro::Task<void> SitesController::runMenuAction(SiteMenu::Action action, SiteModel site)
{
    using Action = SiteMenu::Action;
    // Holds no coroutine until a case assigns one, and the co_await below needs one. A new Action
    // therefore has to get its own case here.
    QCoro::Task<void> running;
    switch (action) {
    case Action::openLiveSite:
        running = onSiteTap(site);
        break;
    case Action::viewOnVantle:
        running = onSitePagesTap(site);
        break;
    case Action::siteSettings:
        running = onSiteSettingsTap(site);
        break;
    case Action::showInFolder:
        running = onRevalInFolderTap(site.localPath());
        break;
    case Action::remove:
        running = onRemoveTap(site);
        break;
    case Action::uploadAgain:
        running = onReloadDeletedSite(site);
        break;
    case Action::downloadAgain:
        running = onReDownloadSite(site);
        break;
    // The menu's entries do not offer this one; it comes from a "billing" link by way of
    // statusLinkAction().
    case Action::openBilling:
        running = openMainSiteBillingSection();
        break;
    }
    co_await std::move(running);
}

QCoro::Task<void> SitesController::onRemoveTap(SiteModel site)
{
    auto deleting = m_manager->operations().deleteSite(site);
    co_await std::move(deleting);
}

QCoro::Task<void> SitesController::onReDownloadSite(SiteModel site)
{
    auto downloading = m_manager->operations().reDownloadSite(site);
    co_await std::move(downloading);
}

QCoro::Task<void> SitesController::onReloadDeletedSite(SiteModel site)
{
    auto reloading = m_manager->operations().reloadDeletedSite(site);
    co_await std::move(reloading);
}

QCoro::Task<void> SitesController::refreshUserProfile(bool showToast)
{
    // Without an auth service this ends quietly, with no toast even when one was asked for.
    if (!m_auth)
        co_return;
    auto refreshing = m_auth->refreshUserProfile(showToast);
    co_await std::move(refreshing);
}

QCoro::Task<void> SitesController::reorder(int oldIndex, int newIndex)
{
    // The work is done on a copy, and the manager learns of the new order through
    // updateSitesOrder() alone.
    QList<SiteModel> sites = m_manager->state().sites();
    if (oldIndex < 0 || oldIndex >= sites.size())
        co_return;
    const SiteModel moved = sites.takeAt(oldIndex);
    // The new index counts places with the moved site still in the list, so taking it out shifts
    // later places down by one. In A B C D, moving 0 to 3 leaves B C D, turns 3 into 2 and gives B
    // C A D.
    if (oldIndex < newIndex)
        --newIndex;
    // The size is the one after removal, so an index past the end puts the site last and a
    // negative one puts it first.
    newIndex = std::clamp(newIndex, 0, int(sites.size()));
    sites.insert(newIndex, moved);
    auto storing = m_manager->updateSitesOrder(sites);
    co_await std::move(storing);
}

QProperty<bool> *SitesController::openMenu(int index)
{
    // A flag is built the first time its row is asked for, and later calls return the same one, so
    // callers may bind to it.
    auto found = m_openMenus.find(index);
    if (found != m_openMenus.end())
        return found->get();
    // Shared ownership keeps the property at one address while the map grows; the pointer handed
    // out and the one in the callback rely on that.
    auto flag = std::make_shared<QProperty<bool>>(false);
    QProperty<bool> *raw = flag.get();
    m_openMenus.insert(index, flag);
    // The notifier must be stored, since destroying it ends the subscription and openMenuChanged
    // would no longer be emitted for this row.
    m_menuNotifiers.insert(index, std::make_shared<QPropertyNotifier>(raw->addNotifier([this, index, raw] {
        Q_EMIT openMenuChanged(index, raw->value());
    })));
    return raw;
}

bool SitesController::isMenuOpen(int index) const
{
    // Looks the row up without building a flag, unlike openMenu(), so a row never asked for reads
    // as closed.
    const auto found = m_openMenus.constFind(index);
    return found != m_openMenus.constEnd() && (*found)->value();
}

QList<int> SitesController::openMenuRows() const
{
    QList<int> rows;
    for (auto it = m_openMenus.constBegin(); it != m_openMenus.constEnd(); ++it)
        if (it.value()->value())
            rows << it.key();
    // Sorted so that the answer does not depend on the order in which the map is walked.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void SitesController::toggleDropdown(int index)
{
    // The other menus close before this one changes, so their signals come first and two menus are
    // not left open. The walk must also end before openMenu(), which may insert into the same map.
    for (auto it = m_openMenus.begin(); it != m_openMenus.end(); ++it)
        if (it.key() != index)
            it.value()->setValue(false);
    QProperty<bool> *flag = openMenu(index);
    // Toggling the row whose menu is already open closes it and leaves none open.
    flag->setValue(!flag->value());
}

// ---- pure rules ----

bool SitesController::isTransferring(std::optional<double> upload)
{
    // Both ends are left out: 0.4 is a transfer, while 0 and 1 are not.
    return upload && *upload > 0 && *upload < 1;
}

bool SitesController::directionIsDownload(std::optional<bool> selectedAction, std::optional<bool> hasRemoteChanges)
{
    // The user's choice wins over what the flags suggest, and with neither known the direction is
    // upload.
    if (selectedAction)
        return *selectedAction;
    if (hasRemoteChanges)
        return *hasRemoteChanges;
    return false;
}

bool SitesController::accentIsDownload(bool hasRemoteChanges, bool selected, std::optional<bool> selectedAction)
{
    // A stored direction counts for the tint only while the site is selected; otherwise remote
    // changes alone decide.
    if (selected && selectedAction)
        return *selectedAction;
    return hasRemoteChanges;
}

QString SitesController::getChangesSubtitle(const std::optional<SiteModel> &site, int count)
{
    if (!site)
        return {};
    // Without changes the address stands alone. A count of 1 gives "1 file changed" and 3 gives "3
    // files changed", each followed by a bullet and the address.
    if (count == 0)
        return site->url();
    return QString::number(count) + (count == 1 ? QStringLiteral(" file") : QStringLiteral(" files"))
        + QStringLiteral(" changed \u2022 ") + site->url();
}

QString SitesController::indicatorLinkText(const UpdateSiteModel &model, bool remote)
{
    // Noun and verb must agree with the count: 1 remote gives "1 remote update was made", 3 local
    // gives "3 files were changed".
    const bool one = model.count == 1;
    const QString noun = remote ? (one ? QStringLiteral("remote update") : QStringLiteral("remote updates"))
                                : (one ? QStringLiteral("file") : QStringLiteral("files"));
    const QString ending = remote ? QStringLiteral(" made") : QStringLiteral(" changed");
    return QString::number(model.count) + QLatin1Char(' ') + noun + QLatin1Char(' ')
        + (one ? QStringLiteral("was") : QStringLiteral("were")) + ending;
}

QString SitesController::conflictLinkText(int count)
{
    return count == 1 ? QStringLiteral("1 file is in conflict")
                      : QString::number(count) + QStringLiteral(" files are in conflict");
}

QString SitesController::progressText(double progress)
{
    // Rounded down, so 0.999 still reads 99% and 100% appears only once progress reaches 1.
    return QString::number(int(std::floor(progress * 100))) + QStringLiteral("% complete");
}

void SitesController::onClose()
{
    // Ends openMenuChanged for the flags built so far. The flags themselves stay, so pointers from
    // openMenu() remain valid.
    m_menuNotifiers.clear();
}
