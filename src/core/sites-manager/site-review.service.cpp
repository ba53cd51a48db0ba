/*
 * Turns a user's request about one website's changes into a transfer, a review dialog or a
 * discard. A requested transfer reads the manager's flags, and an upload also fetches the
 * service's file list and detects changes before anything moves. Reviews are built from that list,
 * the local files and the path mapping, and carry callbacks that lead back through SiteOperations
 * when the user presses a button. The hashes recorded while a review is built travel with some of
 * those callbacks, so a later discard or conflict upload works from what the user saw and not from
 * a newer list. File lists, flags and progress are shared through the manager's state, which can
 * change at any co_await.
 */
#include "core/sites-manager/site-review.service.h"

#include "core/compare/file-compare.service.h"
#include "core/database/database.service.h"
#include "core/errors/app-exception.h"
#include "core/feedback/navigation.service.h"
#include "core/feedback/popup.service.h"
#include "core/feedback/toast.service.h"
#include "core/files/files.service.h"
#include "core/files/ignore-file.service.h"
#include "core/logging/app-logger.h"
#include "core/logging/user-activity-log.service.h"
#include "core/paths/path-guard.h"
#include "core/sites-manager/outcome-text.h"
#include "core/sites-manager/sites-manager.service.h"
#include "core/sites-manager/transfer-policy.h"
#include "core/sync/file-sync.service.h"
#include "core/sync/snapshot-rows.h"
#include "core/threads/background-work.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>

namespace {

using Flag = SitesState::Flag;

// Whole seconds since the Unix epoch, used as the time of an entry when neither side of the
// comparison supplies one.
qint64 nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

// What a review shows of a file the service lists: its path and, when the service sent one, its
// time (without one the dialog shows the present moment).
ReviewEntry reviewEntry(const RemoteFileEntry &entry)
{
    return ReviewEntry {.path = entry.path, .modified = entry.modified};
}

// Indexes a listing for lookup by path. When a path occurs twice the later entry wins, and looking
// up an absent path with value() gives an empty string, just as for an entry that came without a
// hash.
QHash<QString, QString> hashesByPath(const QList<RemoteFileEntry> &remoteFiles)
{
    QHash<QString, QString> hashes;
    for (const RemoteFileEntry &entry : remoteFiles)
        hashes.insert(entry.path, entry.hash);
    return hashes;
}

// Deleted entries first, then by path in code-unit order.
void sortDeletedFirst(QList<ReviewEntry> &entries)
{
    // When exactly one of the two is deleted, that one goes first; otherwise the paths decide.
    // With b.html and a.html present and z.html deleted, the result is z.html, a.html, b.html.
    std::stable_sort(entries.begin(), entries.end(), [](const ReviewEntry &a, const ReviewEntry &b) {
        if (a.deleted != b.deleted)
            return a.deleted;
        return a.path < b.path;
    });
}

} // namespace

SiteReview::SiteReview(SitesManagerService *manager, SiteWorkflowServices services, PopupService *popup)
    : m_manager(manager)
    , m_services(services)
    , m_popup(popup)
{
    // The comparer is built only when the three services it takes are given. Otherwise m_compare
    // stays null, which offerCompare and fileCompare() both allow for.
    if (services.sites && services.files && services.database)
        m_compare = std::make_unique<FileCompareService>(services.sites, services.files, services.database);
}

// Defined here because the header only forward-declares FileCompareService, and the unique_ptr
// that owns it needs the complete type to destroy it.
SiteReview::~SiteReview() = default;

void SiteReview::closeDialog() const
{
    // Both an unset lookup function and a null navigator mean there is no dialog to close, so
    // callers need no check of their own.
    if (NavigationService *navigator = navigation ? navigation() : nullptr)
        navigator->backFromPopup();
}

// ---- dispatch ----

QCoro::Task<OperationOutcome> SiteReview::startUpload(SiteModel site)
{
    return startTransfer(std::move(site), Direction::upload);
}

QCoro::Task<OperationOutcome> SiteReview::startDownload(SiteModel site)
{
    return startTransfer(std::move(site), Direction::download);
}

// Goes through its checks in a fixed order: known conflicts open a review, then the policy may
// refuse, then a download starts directly, while an upload continues with a fresh look at the
// service. Opening a review ends the operation with a "nothing" outcome; the transfer itself comes
// from a button in that review.
QCoro::Task<OperationOutcome> SiteReview::startTransfer(SiteModel site, Direction direction)
{
    const qint64 id = site.id();
    const bool upload = direction == Direction::upload;
    const SitesState &state = m_manager->state();
    // A review the user now looks at: nothing has moved yet.
    const OperationOutcome reviewOpened = OperationOutcome::nothing(QString());
    if (state.flag(Flag::hasConflicts, id)) {
        auto opening = openSyncConflictPopup(site);
        co_await std::move(opening);
        co_return reviewOpened;
    }
    // Read once, before the service is asked, and used again for the upload decision afterwards.
    // The hasLocalChanges flag, by contrast, is read from the state only after those awaits.
    const TransferPolicy::SiteFlags flags {
        .planExpired = state.flag(Flag::planExpired, id), .deletedOnServer = state.flag(Flag::deletedOnServer, id)};
    // The row already says why, so the refusal shows nothing more.
    if (const std::optional<QString> reason = TransferPolicy::refusal(
            upload ? TransferPolicy::Direction::upload : TransferPolicy::Direction::download, flags))
        co_return OperationOutcome {.result = OperationOutcome::Result::refused, .error = *reason};
    // A download makes no fetch of its own here; it passes on whether the state already knows of
    // remote changes and leaves the rest to the downloader.
    if (!upload) {
        auto downloading
            = m_manager->operations().siteDownloader().startDownload(site, state.flag(Flag::hasRemoteChanges, id));
        co_return co_await std::move(downloading);
    }
    // An upload looks at the service first: a full upload would replace edits made there since the
    // last check, and a push of changes is held against the one rule of what may go up unasked.
    std::optional<SyncResult> changes;
    QString failure;
    try {
        auto fetching = m_services.sites->getRemoteFiles(site.pid());
        const QList<RemoteFileEntry> remoteFiles = co_await std::move(fetching);
        // The dialogs read the manager's list: they must show what this look found.
        m_manager->state().storeRemoteFiles(site.pid(), remoteFiles);
        auto detecting = m_services.fileSync->detectChangesChecked(site, remoteFiles);
        changes = co_await std::move(detecting);
    } catch (const std::exception &error) {
        failure = errorText(error);
        AppLogger::log(QStringLiteral("SitesManagerService.startUpload: check failed"), {{"error", failure}});
    }
    // Without a completed check no upload starts, since there would be nothing to hold the
    // decision against.
    if (!changes)
        co_return OperationOutcome::failure(failure);
    // Counted from the cache, so it has to come after storeRemoteFiles above; the count is also
    // what the deletion question is worded with.
    const qsizetype siteFiles = TransferPolicy::serviceFileCount(state.remoteFilesCache(), site.pid());
    // A full upload is requested when the check found no local changes at all. With three local
    // changes found and the hasLocalChanges flag still unset, full is false and remoteFirst is
    // true.
    const TransferPolicy::Decision decision
        = TransferPolicy::decide({.direction = TransferPolicy::Direction::upload,
                                     .full = changes->localCount() == 0,
                                     .remoteFirst = !state.flag(Flag::hasLocalChanges, id)},
            flags, *changes, siteFiles);
    using Verdict = TransferPolicy::Decision::Verdict;
    switch (decision.verdict) {
    case Verdict::conflictsFirst: {
        auto opening = openSyncConflictPopup(site);
        co_await std::move(opening);
        co_return reviewOpened;
    }
    case Verdict::remoteFirst: {
        auto opening = openChangesPopup(site, true);
        co_await std::move(opening);
        co_return reviewOpened;
    }
    case Verdict::refused:
        co_return OperationOutcome {.result = OperationOutcome::Result::refused, .error = decision.reason};
    // Both verdicts go on to the code below the switch, where decision.full alone chooses between
    // the full upload and the upload of selected paths.
    case Verdict::nothingToDo:
    case Verdict::start:
        break;
    }
    if (decision.full) {
        auto uploading = m_manager->operations().siteUploader().startFullUpload(site);
        co_return co_await std::move(uploading);
    }
    // The question comes before the uploader is called, so answering no leaves the service as it
    // was and ends in a refused outcome.
    auto confirming = confirmDeletions(decision, siteFiles);
    const bool confirmed = co_await std::move(confirming);
    if (!confirmed)
        co_return OperationOutcome {.result = OperationOutcome::Result::refused, .error = "Not uploaded"};
    auto uploading
        = m_manager->operations().siteUploader().uploadSelectedFiles(decision.paths, QStringLiteral("Upload changes"),
            {{"flow", "partial-upload"}}, site, QStringLiteral("Changes uploaded successfully!"), false);
    co_return co_await std::move(uploading);
}

// Answers true at once when the decision does not call for a question, and otherwise passes on the
// popup's answer. It reads just the confirmDeletions flag and the number of deletions, which is
// why applyChanges can hand in a Decision with nothing else filled in.
QCoro::Task<bool> SiteReview::confirmDeletions(TransferPolicy::Decision decision, qsizetype siteFiles)
{
    if (!decision.confirmDeletions)
        co_return true;
    auto asking = m_popup->confirm(
        ConfirmPopupModel::deleteManyFiles(TransferPolicy::massDeletionText(decision.deletions.size(), siteFiles)));
    co_return co_await std::move(asking);
}

// ---- the dialogs ----

QCoro::Task<QList<RemoteFileEntry>> SiteReview::remoteFilesOf(SiteModel site, bool fetchWhenEmpty)
{
    // A website with no cache entry is fetched whatever the argument. A cached but empty list is
    // returned when fetchWhenEmpty is false and fetched again when it is true. The fetched list
    // goes to the caller without being stored in the state.
    const auto cached = m_manager->state().remoteFilesCache().constFind(site.pid());
    // The list is copied out before anything is awaited, so the iterator cannot be invalidated by
    // another task that stores a new list meanwhile.
    if (cached != m_manager->state().remoteFilesCache().constEnd() && (!fetchWhenEmpty || !cached->isEmpty()))
        co_return *cached;
    auto fetching = m_services.sites->getRemoteFiles(site.pid());
    co_return co_await std::move(fetching);
}

// Compares the website with the cached list, even an empty one, and fetches only when none is
// cached. A website deleted on the service gives three empty lists. The reviews await this inside
// their try blocks, because an exception from the fetch or the detection passes through here.
QCoro::Task<ChangedPaths> SiteReview::getChangedFilesForSite(SiteModel site)
{
    if (m_manager->state().flag(Flag::deletedOnServer, site.id()))
        co_return ChangedPaths {};
    auto listing = remoteFilesOf(site, false);
    const QList<RemoteFileEntry> remoteFiles = co_await std::move(listing);
    auto detecting = m_services.fileSync->detectChanges(site, remoteFiles);
    const SyncResult result = co_await std::move(detecting);
    co_return ChangedPaths {result.localPaths(), result.remotePaths(), result.conflictPaths()};
}

// Builds one entry per path, seen from the side whose changes are reviewed. A path missing on that
// side is a deletion and borrows its time from the other side, or takes the present moment if that
// has none. For a local review, a path absent locally that the service lists with time 1700000000
// becomes a deleted entry with that time.
QCoro::Task<QList<ReviewEntry>> SiteReview::changedFileEntries(
    SiteModel site, QStringList paths, bool isRemote, QList<RemoteFileEntry> remoteFiles)
{
    auto listing = localFilesByRemotePath(site);
    const QHash<QString, LocalFileEntry> localByRemotePath = co_await std::move(listing);
    QHash<QString, RemoteFileEntry> remoteByPath;
    for (const RemoteFileEntry &entry : remoteFiles)
        remoteByPath.insert(entry.path, entry);

    QList<ReviewEntry> entries;
    for (const QString &path : std::as_const(paths)) {
        const auto local = localByRemotePath.constFind(path);
        const auto remote = remoteByPath.constFind(path);
        if (isRemote) {
            // The service still lists the file, so it was added or edited there; the entry keeps
            // the service's time, or none if it sent none.
            if (remote != remoteByPath.constEnd()) {
                entries << reviewEntry(*remote);
                continue;
            }
            const qint64 modified = local != localByRemotePath.constEnd() ? local->modified : nowSeconds();
            entries << ReviewEntry {.path = path, .modified = modified, .deleted = true};
        } else if (local != localByRemotePath.constEnd()) {
            entries << ReviewEntry {.path = path, .modified = local->modified, .deleted = false};
        } else {
            // Two cases end up without a time here: the service does not list the path, or lists
            // it without one. Both fall back to the present moment.
            const std::optional<qint64> remoteModified
                = remote != remoteByPath.constEnd() ? remote->modified : std::nullopt;
            const qint64 modified = remoteModified.value_or(nowSeconds());
            entries << ReviewEntry {.path = path, .modified = modified, .deleted = true};
        }
    }
    markSameContent(entries, localByRemotePath, remoteByPath);
    sortDeletedFirst(entries);
    co_return entries;
}

// Without a local folder the result is empty, so to the callers each path looks absent on the
// local side.
QCoro::Task<QHash<QString, LocalFileEntry>> SiteReview::localFilesByRemotePath(SiteModel site)
{
    if (!site.localPath() || site.localPath()->isEmpty())
        co_return QHash<QString, LocalFileEntry> {};
    auto readingMapping = m_services.database->getPathMapping(site.id());
    const QHash<QString, QString> mapping = co_await std::move(readingMapping);
    auto listing = m_services.files->getLocalFiles(*site.localPath());
    const QList<LocalFileEntry> localFiles = co_await std::move(listing);
    QHash<QString, LocalFileEntry> localByRemotePath;
    // The mapping is keyed by local path, and a file without an entry keeps its own path. If
    // index.htm maps to index.html it is filed under index.html, while an unmapped style.css stays
    // style.css. Should two files lead to the same service path, the later one in the listing
    // wins.
    for (const LocalFileEntry &file : localFiles)
        localByRemotePath.insert(mapping.value(file.path, file.path), file);
    co_return localByRemotePath;
}

// Fills in both hashes as well as the flag, so it has to run before shownVersionsOf reads the
// entries. A path missing on one side is looked up as a default-constructed entry.
void SiteReview::markSameContent(QList<ReviewEntry> &entries, const QHash<QString, LocalFileEntry> &local,
    const QHash<QString, RemoteFileEntry> &remote)
{
    for (ReviewEntry &entry : entries) {
        entry.localHash = local.value(entry.path).hash;
        entry.remoteHash = remote.value(entry.path).hash;
        // The emptiness check matters because two unknown hashes would otherwise compare equal and
        // mark files as identical that were never compared.
        entry.sameContent = !entry.localHash.isEmpty() && entry.localHash == entry.remoteHash;
    }
}

// Leaves review.compare unset when there is no comparer. The callback holds a plain pointer to the
// comparer owned by this object, so it must not be called after this SiteReview is destroyed; the
// site is captured as a copy.
void SiteReview::offerCompare(SiteChangesReview &review)
{
    if (!m_compare)
        return;
    FileCompareService *comparer = m_compare.get();
    const SiteModel site = review.site;
    review.compare = [comparer, site](QStringList paths) { return comparer->compare(site, paths); };
}

// Gathers the listing, the changed paths and the entries, then attaches the button callbacks. An
// empty result stands both for nothing to review and for a failure; in the second case the catch
// block has already logged the error and shown a toast.
QCoro::Task<std::optional<SiteChangesReview>> SiteReview::changesReview(SiteModel site, bool isRemote)
{
    // The service has no files of a deleted website to compare with: there is nothing to review.
    if (m_manager->state().flag(Flag::deletedOnServer, site.id()))
        co_return std::nullopt;
    try {
        auto listing = remoteFilesOf(site, true);
        const QList<RemoteFileEntry> remoteFiles = co_await std::move(listing);
        auto collecting = getChangedFilesForSite(site);
        const ChangedPaths changed = co_await std::move(collecting);
        // Only the requested side is looked at; paths changed on the other side do not make this
        // review open.
        const QStringList paths = isRemote ? changed.remote : changed.local;
        if (paths.isEmpty() && !changed.conflicts.isEmpty()) {
            // The indicator was drawn before the other side changed the same files: what is left
            // to review is a conflict, and a link that opened nothing would leave the user guessing.
            auto reviewing = conflictReview(site);
            co_return co_await std::move(reviewing);
        }
        if (paths.isEmpty())
            co_return std::nullopt;
        auto building = changedFileEntries(site, paths, isRemote, remoteFiles);
        QList<ReviewEntry> entries = co_await std::move(building);
        SiteChangesReview review {.site = site,
            .kind = isRemote ? SiteChangesReview::Kind::remoteChanges : SiteChangesReview::Kind::localChanges,
            .entries = std::move(entries)};
        // The buttons run as operations of their own: under the website's transfer lock, taken when
        // the user presses one, and with their outcome shown.
        SiteOperations *operations = &m_manager->operations();
        // The callback captures a pointer to the operations and a copy of the site, not this
        // object, so the operations must live as long as the dialog can still call it.
        review.applySelected = [operations, site, isRemote](
                                   QStringList ticked) { return operations->applyChanges(site, isRemote, ticked); };
        // Taken once while the review is built and copied into the discard callback. However long
        // the dialog stays open, a discard receives these versions and not those of a later
        // listing.
        const ShownVersions shown = shownVersionsOf(review.entries);
        review.discardSelected = [operations, site, isRemote, shown](QStringList ticked) {
            return operations->discardFromDialog(site, isRemote, ticked, shown);
        };
        offerCompare(review);
        co_return review;
    } catch (const std::exception &error) {
        AppLogger::log(QStringLiteral("SitesManagerService.openChangesPopup failed"), {{"error", errorText(error)}});
        m_services.toast->showErrorToast();
    }
    co_return std::nullopt;
}

QCoro::Task<void> SiteReview::openChangesPopup(SiteModel site, bool isRemote)
{
    auto reviewing = changesReview(site, isRemote);
    std::optional<SiteChangesReview> review = co_await std::move(reviewing);
    show(std::move(review));
}

// Does nothing when there is no review or no handler is set, so the two open functions can pass on
// whatever the builders returned.
void SiteReview::show(std::optional<SiteChangesReview> review) const
{
    if (review && showReview)
        showReview(std::move(*review));
}

// Moves the ticked paths towards the side that lacks them. The early exits, for an empty selection
// and for a declined question, come before closeDialog, so in both cases the dialog stays open and
// the ticks are not lost.
QCoro::Task<OperationOutcome> SiteReview::applyChanges(SiteModel site, bool isRemote, QStringList paths)
{
    if (paths.isEmpty())
        co_return OperationOutcome::nothing(QString());
    if (!isRemote) {
        // Ticked in a long list, deletions weigh as much as from the upload button: many asks first.
        TransferPolicy::Decision decision;
        const QString folder = site.localPath().value_or(QString());
        // The folder check guards the path that is put together here: with an empty folder, "/"
        // plus the path would be looked up from the root of the file system.
        for (const QString &path : std::as_const(paths))
            if (!folder.isEmpty() && !QFileInfo::exists(folder + QLatin1Char('/') + path))
                decision.deletions << path;
        const qsizetype siteFiles = TransferPolicy::serviceFileCount(m_manager->state().remoteFilesCache(), site.pid());
        // Deletions are weighed against the number of files in the cached listing, since no fetch
        // is made here.
        decision.confirmDeletions = TransferPolicy::isMassDeletion(decision.deletions.size(), siteFiles);
        auto confirming = confirmDeletions(decision, siteFiles);
        if (!co_await std::move(confirming))
            co_return OperationOutcome {.result = OperationOutcome::Result::refused, .error = "Not uploaded"};
    }
    // This is called without a check, unlike navigation and showReview. It has a default that
    // answers false, and must not be replaced by an empty function, which would throw when called.
    if (sitesScreenOpen()) {
        m_manager->state().setSelectedSite(site);
        m_manager->state().setSelectedAction(site.id(), isRemote);
    }
    closeDialog();
    if (isRemote) {
        auto downloading
            = m_manager->operations().siteDownloader().downloadSelectedFiles(paths, QStringLiteral("Download changes"),
                {{"flow", "partial-download"}}, site, QStringLiteral("Changes downloaded successfully."), true);
        co_return co_await std::move(downloading);
    } else {
        auto uploading
            = m_manager->operations().siteUploader().uploadSelectedFiles(paths, QStringLiteral("Upload changes"),
                {{"flow", "partial-upload"}}, site, QStringLiteral("Changes uploaded successfully!"), true);
        co_return co_await std::move(uploading);
    }
}

// With nothing ticked it returns before closing the dialog, as applyChanges does.
QCoro::Task<OperationOutcome> SiteReview::discardFromDialog(
    SiteModel site, bool isRemote, QStringList paths, ShownVersions shown)
{
    if (paths.isEmpty())
        co_return OperationOutcome::nothing(QString());
    closeDialog();
    auto discarding = discardSelectedChanges(site, paths, isRemote, shown);
    co_return co_await std::move(discarding);
}

// Takes its entries from the service's listing, narrowed to the conflicting paths, and leaves them
// in the listing's order. Failures are handled as in changesReview: logged, shown as a toast and
// answered with an empty result.
QCoro::Task<std::optional<SiteChangesReview>> SiteReview::conflictReview(SiteModel site)
{
    // The service has no files of a deleted website to compare with: there is nothing to review.
    if (m_manager->state().flag(Flag::deletedOnServer, site.id()))
        co_return std::nullopt;
    try {
        auto listing = remoteFilesOf(site, true);
        const QList<RemoteFileEntry> remoteFiles = co_await std::move(listing);
        auto collecting = getChangedFilesForSite(site);
        const ChangedPaths changed = co_await std::move(collecting);
        if (changed.conflicts.isEmpty())
            co_return std::nullopt;
        const QSet<QString> conflicts(changed.conflicts.cbegin(), changed.conflicts.cend());
        SiteChangesReview review {.site = site, .kind = SiteChangesReview::Kind::conflicts};
        QHash<QString, RemoteFileEntry> remoteByPath;
        for (const RemoteFileEntry &entry : remoteFiles) {
            if (!conflicts.contains(entry.path))
                continue;
            review.entries << reviewEntry(entry);
            remoteByPath.insert(entry.path, entry);
        }
        auto listingLocal = localFilesByRemotePath(site);
        const QHash<QString, LocalFileEntry> localByRemotePath = co_await std::move(listingLocal);
        markSameContent(review.entries, localByRemotePath, remoteByPath);
        SiteOperations *operations = &m_manager->operations();
        // Keeping the service's version needs no record of what was shown; keeping the local one
        // does, because that upload replaces a version on the service that the user must have
        // seen.
        review.keepRemote
            = [operations, site](QStringList ticked) { return operations->resolveConflictsDownload(site, ticked); };
        // Must follow markSameContent, which puts the hashes into the entries.
        const ShownVersions shown = shownVersionsOf(review.entries);
        review.keepLocal = [operations, site, shown](
                               QStringList ticked) { return operations->resolveConflictsUpload(site, ticked, shown); };
        offerCompare(review);
        co_return review;
    } catch (const std::exception &error) {
        AppLogger::log(
            QStringLiteral("SitesManagerService.openSyncConflictPopup failed"), {{"error", errorText(error)}});
        m_services.toast->showErrorToast();
    }
    co_return std::nullopt;
}

QCoro::Task<void> SiteReview::openSyncConflictPopup(SiteModel site)
{
    auto reviewing = conflictReview(site);
    std::optional<SiteChangesReview> review = co_await std::move(reviewing);
    show(std::move(review));
}

// Gives the uploader, for each path, the hash of the service's version it may replace. If the
// dialog showed h1 for a.html and the cached list has since moved on to h2, the map holds h1.
QCoro::Task<OperationOutcome> SiteReview::resolveConflictsUpload(SiteModel site, QStringList paths, ShownVersions shown)
{
    // The service's versions the dialog showed are the ones the user chose to replace; one that
    // changed again since stays. The list the dialog was built from stands in for a caller that
    // did not say what it showed.
    const QHash<QString, QString> listed = hashesByPath(m_manager->state().remoteFilesCache().value(site.pid()));
    QHash<QString, QString> replacing;
    for (const QString &path : std::as_const(paths))
        replacing.insert(path, shown.contains(path) ? shown.value(path).remoteHash : listed.value(path));
    auto uploading = m_manager->operations().siteUploader().uploadSelectedFiles(paths,
        QStringLiteral("Resolve conflicts upload"), {{"flow", "conflict-resolution"}}, site,
        QStringLiteral("Conflicts resolved successfully."), true, replacing);
    co_return co_await std::move(uploading);
}

QCoro::Task<OperationOutcome> SiteReview::resolveConflictsDownload(SiteModel site, QStringList paths)
{
    // The download sets the local versions aside itself, once the service's are here and verified:
    // a failed download leaves them where they are.
    auto downloading = m_manager->operations().siteDownloader().downloadSelectedFiles(paths,
        QStringLiteral("Resolve conflicts download"), {{"flow", "conflict-resolution"}}, site,
        QStringLiteral("Conflicts resolved successfully."), true);
    co_return co_await std::move(downloading);
}

// ---- discard ----

QCoro::Task<OperationOutcome> SiteReview::discardSelectedChanges(
    SiteModel site, QStringList paths, bool isRemote, ShownVersions shown)
{
    // Both branches need the folder, and discardRemote dereferences localPath() without checking
    // it again.
    if (!site.localPath() || site.localPath()->isEmpty())
        co_return OperationOutcome::failure(QStringLiteral("Site has no local folder"));
    // Declared outside the try block because co_await is not allowed inside a catch handler: the
    // handler only saves the text, and the awaited logging follows after it.
    QString failure;
    try {
        // One of the two branches sets this before it is read; an exception from either skips the
        // read and goes to the handler.
        std::optional<OperationOutcome> outcome;
        if (isRemote) {
            auto discarding = discardRemote(site, paths, shown);
            outcome = co_await std::move(discarding);
        } else {
            auto discarding = discardLocal(site, paths);
            outcome = co_await std::move(discarding);
        }
        // Runs inside the try block as well, so an exception from the refresh is also answered as
        // a failed discard.
        auto refreshing = m_manager->refreshSites();
        co_await std::move(refreshing);
        co_return *outcome;
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    // Either discard may have put a progress value into the state before it threw, and its own
    // removal was then skipped. Without this line the website would go on showing a running
    // transfer.
    m_manager->state().safeRemoveUploads(site.id());
    auto logging = m_services.activityLog->logAction(QStringLiteral("Discard changes failed"),
        {{"sitePid", site.pid()}, {"site", site.title()}, {"error", failure}});
    co_await std::move(logging);
    co_return OperationOutcome::failure(failure);
}

// Lets the sync service undo the local changes while its progress is shown as the website's upload
// progress. An exception is left to discardSelectedChanges, which clears that progress.
QCoro::Task<OperationOutcome> SiteReview::discardLocal(SiteModel site, QStringList paths)
{
    const qint64 id = site.id();
    m_manager->state().safeUpdateUploads(id, 0.0);
    SitesManagerService *manager = m_manager;
    // Both lists are handed to undoLocalChanges and read after it has finished: places for the log
    // and the outcome, skipped for the paths that were left alone.
    const FileSyncService::Places places = std::make_shared<QList<SetAsideCopy>>();
    const FileSyncService::Skipped skipped = std::make_shared<QList<LeftPath>>();
    auto undoing = m_services.fileSync->undoLocalChanges(
        paths, [](QString) {}, [manager, id](double progress) { manager->state().safeUpdateUploads(id, progress); },
        site, places, skipped);
    co_await std::move(undoing);
    auto pausing = SiteWorkflow::settlePause(500);
    co_await std::move(pausing);
    m_manager->state().safeRemoveUploads(id);
    LogDetails details {{"sitePid", site.pid()}, {"site", site.title()}, {"filesCount", int(paths.size())},
        {"flow", "discard-local-changes"}};
    if (!places->isEmpty())
        details.append({"setAside", placesOf(*places)});
    auto logging = m_services.activityLog->logAction(QStringLiteral("Discard local changes"), details);
    co_await std::move(logging);
    // Starts as a success for the whole selection and is then corrected with the skipped paths, so
    // the order of these steps matters.
    OperationOutcome outcome = OperationOutcome::doneWith(QStringLiteral("Changes discarded successfully."), paths);
    outcome.setAside = *places;
    OutcomeText::leave(outcome, *skipped, OutcomeText::someLeftText());
    co_return outcome;
}

// Gives up the service's changes without touching the local files, in three ways. A path gone from
// the service but present locally is uploaded again. A path present on both sides gets a snapshot
// that pairs the two versions, so the service's edit counts as known. A path found only on the
// service is reported as left.
QCoro::Task<OperationOutcome> SiteReview::discardRemote(SiteModel site, QStringList paths, ShownVersions shown)
{
    const qint64 id = site.id();
    // An empty list is taken as not yet loaded, so it is fetched and stored before any path can be
    // judged as gone from the service.
    QList<RemoteFileEntry> remoteFiles = m_manager->state().remoteFilesCache().value(site.pid());
    if (remoteFiles.isEmpty()) {
        auto fetching = m_services.sites->getRemoteFiles(site.pid());
        remoteFiles = co_await std::move(fetching);
        m_manager->state().storeRemoteFiles(site.pid(), remoteFiles);
    }
    // What the review showed of the service decides for the paths it showed; the list refreshes
    // every minute and may hold a version the user never saw.
    const auto overlayShown = [&shown](QHash<QString, QString> hashes) {
        // Shown versions override listed ones: with h2 in the list and h1 shown, h1 results. A
        // path shown without a service hash becomes empty here even if the list has one by now.
        // The map arrives by value, so the caller's copy is not altered.
        for (auto it = shown.cbegin(); it != shown.cend(); ++it)
            hashes.insert(it.key(), it->remoteHash);
        return hashes;
    };
    QHash<QString, QString> remoteHashes = overlayShown(hashesByPath(remoteFiles));
    // Two directions are needed: this one leads from local to service paths for the folder listing
    // below, the reverse one from a ticked service path to its local file.
    auto readingMapping = m_services.database->getPathMapping(id);
    const QHash<QString, QString> mapping = co_await std::move(readingMapping);
    auto readingReverse = m_services.database->getReversePathMapping(id);
    const QHash<QString, QString> reverse = co_await std::move(readingReverse);

    const QString folder = *site.localPath();
    QStringList toRestore;
    for (const QString &path : std::as_const(paths)) {
        // A known hash means the service still has the file, so there is nothing to put back; such
        // a path is dealt with by the snapshot step.
        if (!remoteHashes.value(path).isEmpty())
            continue;
        // The location is resolved within the website's folder first, and a path that yields none,
        // or where no regular file stands, is left out of the upload.
        const std::optional<QString> local = PathGuard::resolveInside(folder, reverse.value(path, path));
        if (local && QFileInfo(*local).isFile())
            toRestore << path;
    }
    if (!toRestore.isEmpty()) {
        m_manager->state().safeUpdateUploads(id, 0.0);
        SitesManagerService *manager = m_manager;
        // They go back where the service no longer has them, and only there.
        QHash<QString, QString> replacing;
        for (const QString &path : std::as_const(toRestore))
            replacing.insert(path, QString());
        auto uploading = m_services.fileSync->uploadFiles(
            toRestore, [manager, id](double progress) { manager->state().safeUpdateUploads(id, progress); }, site, true,
            replacing);
        co_await std::move(uploading);
        auto pausing = SiteWorkflow::settlePause(300);
        co_await std::move(pausing);
        m_manager->state().safeRemoveUploads(id);
        // The upload changed what the service holds, so the listing is fetched and cached anew.
        // The shown versions are laid over it again, otherwise the newer list would decide for
        // paths the user saw in an older state.
        auto fetching = m_services.sites->getRemoteFiles(site.pid());
        remoteFiles = co_await std::move(fetching);
        m_manager->state().storeRemoteFiles(site.pid(), remoteFiles);
        remoteHashes = overlayShown(hashesByPath(remoteFiles));
    }

    const QSet<QString> ticked(paths.cbegin(), paths.cend());
    const QSet<QString> restored(toRestore.cbegin(), toRestore.cend());
    auto listing = m_services.files->getLocalFiles(folder);
    const QList<LocalFileEntry> localFiles = co_await std::move(listing);
    // The two lists grow together: local paths name the snapshots to rewrite, and the entries
    // carry their new contents.
    QStringList rewritten;
    QList<SnapshotEntry> entries;
    for (const LocalFileEntry &file : localFiles) {
        const QString remotePath = mapping.value(file.path, file.path);
        // The local version the review showed is the one kept: a save since then stays a local change.
        const QString localHash = shown.contains(remotePath) ? shown.value(remotePath).localHash : file.hash;
        // An empty hash means the review showed no local version of this path, or none is known,
        // so there is nothing to record as kept, even if a file stands there now.
        if (localHash.isEmpty())
            continue;
        // Skips what the user did not tick, what was just uploaded again, and what has no service
        // version to pair with.
        if (!ticked.contains(remotePath) || restored.contains(remotePath) || remoteHashes.value(remotePath).isEmpty())
            continue;
        rewritten << file.path;
        // Suppose the review showed local version L1 and service version R2, and the file was
        // saved as L2 since. The snapshot stores L1 with R2: the service's edit is then known,
        // while L2 still differs from the snapshot and remains a local change.
        entries << SnapshotEntry {file.path, remotePath, localHash, remoteHashes.value(remotePath)};
    }
    if (!rewritten.isEmpty()) {
        auto storing = m_services.database->updateFileSnapshotsForPaths(id, rewritten, entries);
        co_await std::move(storing);
    }
    // filesCount is the number of ticked paths, including any that are reported as left below;
    // restoredOnServer counts the ones uploaded again.
    auto logging = m_services.activityLog->logAction(QStringLiteral("Discard remote changes"),
        {{"sitePid", site.pid()}, {"site", site.title()}, {"filesCount", int(paths.size())},
            {"restoredOnServer", int(toRestore.size())}, {"flow", "discard-remote-changes"}});
    co_await std::move(logging);

    // A file that is new on the service has no local version to keep: nothing here removes it
    // from the service, so it stays a remote change and is not reported as discarded.
    QSet<QString> kept = restored;
    // Uses service paths, like the ticked paths it is compared with; the local path of an entry
    // can differ. With a.html given a snapshot, b.html uploaded again and c.html new on the
    // service, kept holds the first two and c.html ends up in left.
    for (const SnapshotEntry &entry : std::as_const(entries))
        kept.insert(entry.remotePath);
    OperationOutcome outcome = OperationOutcome::doneWith(QStringLiteral("Changes discarded successfully."), paths);
    QList<LeftPath> left;
    for (const QString &path : std::as_const(paths))
        if (!kept.contains(path))
            left << LeftPath {path, QStringLiteral("new on the service, nothing here to keep instead")};
    OutcomeText::leave(outcome, left, QStringLiteral("Not discarded: ") + OutcomeText::namesOf(left),
        OperationOutcome::Result::refused);
    co_return outcome;
}
