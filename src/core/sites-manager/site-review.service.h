#pragma once

#include "core/logging/log-value.h"
#include "core/models/site.model.h"
#include "core/sites-manager/site-workflow.h"
#include "core/sites/sites.service.h"
#include "core/sync/replaced-files.h"

#include <QStringList>
#include <functional>
#include <qcoro/qcorotask.h>

class NavigationService;
class PopupService;
class SitesManagerService;

// The changed paths of a website by direction, as paths on the service.
struct ChangedPaths {
    QStringList local;
    QStringList remote;
    QStringList conflicts;
};

// What the user does to one website on request: review and apply or discard changes, resolve
// conflicts, remove the site from this computer, download it anew, restore it after it was
// deleted on the service. Works on the sites manager's state; never throws.
class SiteReview {
public:
    SiteReview(
        SitesManagerService *manager, SiteWorkflowServices services, PopupService *popup, ReplacedFiles replacedFiles);

    // Where the open dialogs are closed; looked up when needed, as it is re-created with the window.
    std::function<NavigationService *()> navigation;
    // Whether the sites screen is open: applying a dialog's changes then selects the site there.
    std::function<bool()> sitesScreenOpen = [] { return false; };

    QCoro::Task<void> startUpload(SiteModel site);
    QCoro::Task<void> startDownload(SiteModel site);
    QCoro::Task<ChangedPaths> getChangedFilesForSite(SiteModel site);
    QCoro::Task<void> openChangesPopup(SiteModel site, bool isRemote);
    QCoro::Task<void> openSyncConflictPopup(SiteModel site);
    QCoro::Task<void> resolveConflictsUpload(SiteModel site, QStringList paths);
    QCoro::Task<void> resolveConflictsDownload(SiteModel site, QStringList paths);
    QCoro::Task<void> discardSelectedChanges(SiteModel site, QStringList paths, bool isRemote);
    QCoro::Task<void> deleteSite(SiteModel site);
    QCoro::Task<void> reDownloadSite(SiteModel site);
    QCoro::Task<void> reloadDeletedSite(SiteModel site);

private:
    enum class Direction { upload, download };
    // The one entry of both transfers: a conflict is reviewed first, and an upload without
    // known local changes looks at the service before it replaces the website's content.
    QCoro::Task<void> startTransfer(SiteModel site, Direction direction);
    QCoro::Task<QList<RemoteFileEntry>> remoteFilesOf(SiteModel site, bool fetchWhenEmpty);
    QCoro::Task<QList<QVariantMap>> changedFileEntries(
        SiteModel site, QStringList paths, bool isRemote, QList<RemoteFileEntry> remoteFiles);
    QCoro::Task<void> applyChanges(SiteModel site, bool isRemote, QStringList paths);
    QCoro::Task<void> discardFromDialog(SiteModel site, bool isRemote, QStringList paths);
    QCoro::Task<void> discardLocal(SiteModel site, QStringList paths);
    QCoro::Task<void> discardRemote(SiteModel site, QStringList paths);
    void closeDialog() const;

    SitesManagerService *m_manager;
    SiteWorkflowServices m_services;
    PopupService *m_popup;
    ReplacedFiles m_replacedFiles;
};
