#pragma once

#include "core/logging/log-value.h"
#include "core/models/local-file-entry.model.h"
#include "core/models/remote-file-entry.model.h"
#include "core/models/site.model.h"
#include "core/sites-manager/site-changes-review.h"
#include "core/sites-manager/site-workflow.h"
#include "core/sites-manager/transfer-policy.h"
#include "core/sites/sites.service.h"

#include <QHash>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class FileCompareService;
class NavigationService;
class PopupService;
class SitesManagerService;

// The changed paths of a website by direction, as paths on the service.
struct ChangedPaths {
    QStringList local;
    QStringList remote;
    QStringList conflicts;
};

// What the user does to one website's changes on request: review and apply or discard them, and
// resolve conflicts. Works on the sites manager's state; never throws. The operations answer
// their outcome and show nothing themselves; a review that cannot be built shows its error.
class SiteReview {
public:
    SiteReview(SitesManagerService *manager, SiteWorkflowServices services, PopupService *popup);
    ~SiteReview();
    SiteReview(const SiteReview &) = delete;
    SiteReview &operator=(const SiteReview &) = delete;

    // Where the open dialogs are closed; looked up when needed, as it is re-created with the window.
    std::function<NavigationService *()> navigation;
    // Whether the sites screen is open: applying a dialog's changes then selects the site there.
    std::function<bool()> sitesScreenOpen = [] { return false; };
    // Where a review the user asked for is shown: the window opens its dialog. Without one (the
    // command line) an asked-for review goes nowhere.
    std::function<void(SiteChangesReview)> showReview;

    // What the reviews' compare action runs; null when the services it needs were not given.
    FileCompareService *fileCompare() const { return m_compare.get(); }

    QCoro::Task<OperationOutcome> startUpload(SiteModel site);
    QCoro::Task<OperationOutcome> startDownload(SiteModel site);
    QCoro::Task<ChangedPaths> getChangedFilesForSite(SiteModel site);
    // The review of one side's changes; the conflict review instead when only conflicts are left
    // on that side. Nothing when there is nothing to review; a failure is logged and shown.
    QCoro::Task<std::optional<SiteChangesReview>> changesReview(SiteModel site, bool isRemote);
    QCoro::Task<std::optional<SiteChangesReview>> conflictReview(SiteModel site);
    // The review, handed to showReview.
    QCoro::Task<void> openChangesPopup(SiteModel site, bool isRemote);
    QCoro::Task<void> openSyncConflictPopup(SiteModel site);
    // shown: the versions the conflict review showed; the service's ones are those it replaces.
    QCoro::Task<OperationOutcome> resolveConflictsUpload(SiteModel site, QStringList paths, ShownVersions shown = {});
    QCoro::Task<OperationOutcome> resolveConflictsDownload(SiteModel site, QStringList paths);
    // shown: the versions the review showed; a remote discard records them as in step.
    QCoro::Task<OperationOutcome> discardSelectedChanges(
        SiteModel site, QStringList paths, bool isRemote, ShownVersions shown = {});
    // A changes review's buttons: the dialog closes, then the chosen paths move or are given up.
    QCoro::Task<OperationOutcome> applyChanges(SiteModel site, bool isRemote, QStringList paths);
    QCoro::Task<OperationOutcome> discardFromDialog(
        SiteModel site, bool isRemote, QStringList paths, ShownVersions shown);

private:
    enum class Direction { upload, download };
    // The one entry of both transfers: a conflict is reviewed first, and an upload without
    // known local changes looks at the service before it replaces the website's content.
    QCoro::Task<OperationOutcome> startTransfer(SiteModel site, Direction direction);
    // Asks before an upload deletes many of the website's files (see TransferPolicy).
    QCoro::Task<bool> confirmDeletions(TransferPolicy::Decision decision, qsizetype siteFiles);
    QCoro::Task<QList<RemoteFileEntry>> remoteFilesOf(SiteModel site, bool fetchWhenEmpty);
    QCoro::Task<QList<ReviewEntry>> changedFileEntries(
        SiteModel site, QStringList paths, bool isRemote, QList<RemoteFileEntry> remoteFiles);
    QCoro::Task<OperationOutcome> discardLocal(SiteModel site, QStringList paths);
    QCoro::Task<OperationOutcome> discardRemote(SiteModel site, QStringList paths, ShownVersions shown);
    // The website's local files keyed by their paths on the service.
    QCoro::Task<QHash<QString, LocalFileEntry>> localFilesByRemotePath(SiteModel site);
    // An entry whose two sides have the same known hash can be taken either way without loss.
    static void markSameContent(QList<ReviewEntry> &entries, const QHash<QString, LocalFileEntry> &local,
        const QHash<QString, RemoteFileEntry> &remote);
    void offerCompare(SiteChangesReview &review);
    void show(std::optional<SiteChangesReview> review) const;
    void closeDialog() const;

    SitesManagerService *m_manager;
    SiteWorkflowServices m_services;
    PopupService *m_popup;
    // Null when the services it needs are not given (some tests); the review then offers no compare.
    std::unique_ptr<FileCompareService> m_compare;
};
