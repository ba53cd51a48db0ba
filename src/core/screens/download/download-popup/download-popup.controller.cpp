/*
 * Offers the account's websites that are missing on this computer and downloads the chosen ones in
 * turn. The constructor starts load, which fetches the remote and local lists, leaves out the ids
 * found locally and fills the items. onDownloadTap takes copies of the services and the selection,
 * then runs downloadOne for each chosen website: files first, then the site row, the snapshots and
 * a log entry. The dialog can close during any wait, so members are used after one only when a
 * QPointer shows that the controller still exists.
 */
#include "core/screens/download/download-popup/download-popup.controller.h"

#include "core/database/database.service.h"
#include "core/errors/app-exception.h"
#include "core/feedback/navigation.service.h"
#include "core/feedback/toast.service.h"
#include "core/files/files.service.h"
#include "core/logging/user-activity-log.service.h"
#include "core/sites-manager/outcome-text.h"
#include "core/sites-manager/site-downloader.service.h"
#include "core/sites-manager/site-workflow.h"
#include "core/sites/sites.service.h"
#include "core/sync/replaced-work.h"
#include "core/sync/snapshot-rows.h"
#include "core/sync/staged-site-folder.h"
#include "core/threads/background-work.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <qcoro/qcorosignal.h>

// The long-lived services a bulk download works with, copied out of the controller so a run
// never reaches into a controller whose dialog was closed meanwhile.
struct DownloadPopupController::Services {
    // Borrowed pointers: the services must outlive every run that holds a copy of them.
    SitesService *sites;
    FilesService *files;
    DatabaseService *database;
    UserActivityLogService *activityLog;
};

namespace {

const QString kFlow = QStringLiteral("flow");
const QString kBulkDownload = QStringLiteral("bulk-download");

// What one website's download has named and done so far, for its log entries.
struct BulkDownloadState {
    // The service's listing the placed content was checked against.
    QList<RemoteFileEntry> listing;
    // These fill up step by step, so a failure entry shows how far the download came. If fetching
    // the listing fails, the link and the destination are set but replacedFolder is not.
    std::optional<QString> downloadUrl;
    std::optional<QString> destination;
    std::optional<QString> replacedFolder;
};

// Results go into the caller's state rather than a return value, so what was learned before an
// exception is still there for the log. The state must stay alive until the task has finished.
QCoro::Task<void> downloadInto(
    SitesService *sites, FilesService *files, QString root, SiteModel item, BulkDownloadState *state)
{
    auto askingUrl = sites->getDownloadUrl(item.pid());
    state->downloadUrl = co_await std::move(askingUrl);
    state->destination = DownloadNames::siteFolderIn(root, item);
    auto listing = sites->getRemoteFiles(item.pid());
    state->listing = co_await std::move(listing);
    const QList<RemoteFileEntry> remoteFiles = state->listing;
    // Staged under a name of ours: never the website's id or "<slug>.zip", which a user or
    // another website may hold. A folder already at the destination goes to the trash (or
    // stays beside the new one) instead of being replaced.
    auto placing
        = StagedSiteFolder::place(files, root, *state->downloadUrl, remoteFiles, *state->destination, [](double) {});
    state->replacedFolder = co_await std::move(placing);
}

} // namespace

DownloadPopupController::DownloadPopupController(NavigationService *navigation, ToastService *toast,
    SitesService *sites, FilesService *files, SharedPreferencesService *preferences, DatabaseService *database,
    UserActivityLogService *activityLog, QObject *parent)
    : QObject(parent)
    , m_navigation(navigation)
    , m_toast(toast)
    , m_sites(sites)
    , m_files(files)
    , m_preferences(preferences)
    , m_database(database)
    , m_activityLog(activityLog)
{
    // Captures the toast service and not the controller, so the copy that onDownloadTap takes
    // still works after the dialog has closed.
    present = [toast](const OperationOutcome &outcome) {
        if (toast)
            OutcomeText::showAsToast(*toast, outcome);
    };
    // Started, not awaited: the dialog opens at once and fills in when the list arrives.
    auto loading = load();
    // A QCoro task begins running when it is called, and dropping the task object does not cancel
    // it.
    Q_UNUSED(loading);
}

DownloadPopupController::~DownloadPopupController() = default;

QCoro::Task<void> DownloadPopupController::load()
{
    QPointer<DownloadPopupController> self(this);
    QList<SiteModel> offered;
    bool failed = false;
    try {
        auto fetchingRemote = m_sites->getSites();
        const QList<SiteModel> remote = co_await std::move(fetchingRemote);
        if (!self)
            co_return;
        auto readingLocal = m_database->getAllSites();
        const QList<SiteModel> local = co_await std::move(readingLocal);
        if (!self)
            co_return;
        m_accountHasSites = !remote.isEmpty();
        QSet<qint64> localIds;
        for (const SiteModel &site : local)
            localIds.insert(site.id());
        // Keeps the service's order: with remote ids 1, 2, 3 and local id 2, the sites 1 and 3 are
        // offered.
        for (const SiteModel &site : remote)
            if (!localIds.contains(site.id()))
                offered.append(site);
    } catch (const std::exception &) {
        failed = true;
    }
    // Needed again after the catch, because an exception can also arrive once the controller is
    // gone.
    if (!self)
        co_return;
    if (failed)
        m_toast->showErrorToast();
    // Both flags are set before the signals, so a listener that calls emptyListText() gets the
    // final text. When there was and is nothing to offer, setItems emits nothing and only loaded()
    // tells that the text has changed.
    m_loadFailed = failed;
    m_loading = false;
    setItems(offered);
    Q_EMIT loaded();
}

QCoro::Task<void> DownloadPopupController::whenLoaded()
{
    // Once loading is over the signal has already been sent, and waiting for it could go on
    // forever.
    if (m_loading)
        co_await qCoro(this, &DownloadPopupController::loaded);
}

void DownloadPopupController::setItems(QList<SiteModel> items)
{
    QList<QVariantMap> before;
    QList<QVariantMap> after;
    for (const SiteModel &site : m_items)
        before.append(site.toJson());
    for (const SiteModel &site : items)
        after.append(site.toJson());
    // With equal lists the present items stay, and so do their selection flags and connections.
    if (before == after)
        return;
    // Cut off before the list is replaced, so that a flag which outlives its item no longer raises
    // selectionChanged.
    for (const SiteModel &site : m_items)
        disconnect(site.isSelected(), nullptr, this, nullptr);
    m_items = std::move(items);
    for (const SiteModel &site : m_items)
        connect(site.isSelected(), &SiteSelectionFlag::valueChanged, this, &DownloadPopupController::selectionChanged);
    Q_EMIT itemsChanged();
}

void DownloadPopupController::setDownloading(bool value)
{
    if (m_isDownloading == value)
        return;
    m_isDownloading = value;
    Q_EMIT isDownloadingChanged(value);
}

QString DownloadPopupController::emptyListText() const
{
    if (!m_items.isEmpty())
        return {};
    if (m_loading)
        return QStringLiteral("Loading your sites...");
    // Must come before the account check: after a failed first load m_accountHasSites is still
    // false, and the text would wrongly say that the account has no sites.
    if (m_loadFailed)
        return QStringLiteral("Your sites could not be loaded. Close this dialog and try again.");
    if (!m_accountHasSites)
        return QStringLiteral("There are no sites on your vantle account yet.");
    return QStringLiteral("Every site on your vantle account is already on this computer.");
}

void DownloadPopupController::selectDeselectAll(bool value)
{
    for (const SiteModel &site : m_items)
        site.isSelected()->setValue(value);
}

bool DownloadPopupController::isAnySelected() const
{
    for (const SiteModel &site : m_items)
        if (site.isSelected()->value())
            return true;
    return false;
}

QCoro::Task<OperationOutcome> DownloadPopupController::onDownloadTap()
{
    // There is no wait between this check and setting the flag, so a second press cannot slip in
    // between. Its empty outcome is returned without being presented.
    if (m_isDownloading)
        co_return OperationOutcome::nothing(QString());
    setDownloading(true);

    QPointer<DownloadPopupController> self(this);
    // Everything the run needs is copied before the first wait. Changing the selection afterwards
    // does not alter which websites are downloaded.
    const Services services {m_sites, m_files, m_database, m_activityLog};
    NavigationService *navigation = m_navigation;
    const auto present = this->present;
    QList<SiteModel> chosen;
    for (const SiteModel &site : m_items)
        if (site.isSelected()->value())
            chosen.append(site);

    OperationOutcome outcome = OperationOutcome::doneWith(QStringLiteral("The site was successfully downloaded."));
    try {
        // An exception here or in the logging around the loop skips the navigation below, so the
        // dialog stays open and the error is presented.
        auto readingRoot = SiteWorkflow::requireRootFolder(m_preferences);
        const QString root = co_await std::move(readingRoot);
        auto loggingBefore = services.database->logDatabaseState();
        co_await std::move(loggingBefore);
        QList<LeftPath> failed;
        for (const SiteModel &site : chosen) {
            // A website's error comes back as a value, so the loop goes on to the next one.
            auto downloading = downloadOne(services, root, site);
            const std::optional<QString> failure = co_await std::move(downloading);
            const QString name = site.slug().isEmpty() ? site.title() : site.slug();
            // Failed websites are added here too. With a, b and c chosen and b failing, all three
            // names are added to done and b also goes into failed; leave then receives both.
            outcome.done << name;
            if (failure)
                failed << LeftPath {name, *failure};
        }
        auto loggingAfter = services.database->logDatabaseState();
        co_await std::move(loggingAfter);
        // Only what arrived is reported as downloaded; each failure is also in the activity log.
        OutcomeText::leave(outcome, failed, QStringLiteral("Not downloaded: ") + OutcomeText::namesOf(failed),
            OperationOutcome::Result::failed);
        // The dialog owns this controller: when the user closed it during the run, "close the top
        // dialog" would close some other dialog instead.
        if (self)
            navigation->backFromPopup();
        // Runs even when the dialog was closed meanwhile, unlike the step before it.
        navigation->to(AppRoutes::sites);
    } catch (const std::exception &error) {
        outcome = OperationOutcome::failure(errorText(error));
    }
    if (present)
        present(outcome);
    if (self)
        setDownloading(false);
    co_return outcome;
}

// Static and with parameters taken by value: the coroutine holds its own copies across every wait
// and does not depend on the controller.
QCoro::Task<std::optional<QString>> DownloadPopupController::downloadOne(
    Services services, QString root, SiteModel item)
{
    BulkDownloadState state;
    std::optional<QString> failure;
    try {
        auto downloading = downloadInto(services.sites, services.files, root, item, &state);
        co_await std::move(downloading);

        auto counting = services.database->getSitesCount();
        // The count is read before the insert, so with 4 sites stored the new one gets sort 4.
        // This relies on downloads running one after another, since two at once could read the
        // same count.
        const int position = co_await std::move(counting);
        SiteModel::Fields fields = item.fields();
        fields.localPath = state.destination;
        fields.isDownloaded = true;
        fields.lastSyncAt = QDateTime::currentDateTimeUtc();
        fields.sort = position;
        // The row is inserted only after the files are in place. When placing them fails there is
        // no new row, so the next load can offer the website again.
        auto inserting = services.database->insertSite(SiteModel(fields));
        co_await std::move(inserting);

        // The rows hold what was verified against the service's listing, not what the folder holds
        // by now: a file saved as the download ends stays a local change.
        auto listing = services.files->getLocalFiles(*state.destination);
        const QList<LocalFileEntry> localFiles = co_await std::move(listing);
        auto saving = services.database->saveFileSnapshots(item.id(), SnapshotRows::byPath(localFiles, state.listing));
        co_await std::move(saving);

        // The link and the destination can be read without a check here because downloadInto sets
        // both before it returns; the failure entry below has to test them.
        LogDetails details {{QStringLiteral("sitePid"), item.pid()}, {QStringLiteral("site"), item.title()},
            {QStringLiteral("downloadUrl"), DownloadNames::linkForLog(*state.downloadUrl)},
            {QStringLiteral("destination"), *state.destination}, {kFlow, kBulkDownload}};
        if (state.replacedFolder)
            details.append({QStringLiteral("replacedFolder"), *state.replacedFolder});
        auto logging = services.activityLog->logAction(QStringLiteral("Full site download"), details);
        co_await std::move(logging);
    } catch (const std::exception &error) {
        // co_await is not allowed inside a catch handler, so the error is only kept here and
        // logged further down.
        failure = errorText(error);
    }
    if (!failure)
        co_return std::nullopt;

    LogDetails details {{QStringLiteral("sitePid"), item.pid()}, {QStringLiteral("site"), item.title()}};
    if (state.downloadUrl)
        details.append({QStringLiteral("downloadUrl"), DownloadNames::linkForLog(*state.downloadUrl)});
    if (state.destination)
        details.append({QStringLiteral("destination"), *state.destination});
    details.append({QStringLiteral("error"), *failure});
    details.append({kFlow, kBulkDownload});
    // Set when the files were placed but a later step failed, such as the insert; the entry then
    // still tells where the earlier folder went.
    if (state.replacedFolder)
        details.append({QStringLiteral("replacedFolder"), *state.replacedFolder});
    auto logging = services.activityLog->logAction(QStringLiteral("Full site download failed"), details);
    co_await std::move(logging);
    co_return failure;
}
