#pragma once

#include "core/models/site.model.h"
#include "core/sites-manager/site-downloader.service.h"
#include "core/sites-manager/site-lifecycle.service.h"
#include "core/sites-manager/site-review.service.h"
#include "core/sites-manager/site-uploader.service.h"
#include "core/sites-manager/site-workflow.h"

#include <QStringList>
#include <qcoro/qcorotask.h>

class PopupService;
class SitesManagerService;
class UrlLauncherService;

// What the user starts on the websites: transfers, reviews, removal, restore, a new website
// from an archive. Each transfer of one website runs under its transfer lock, so the command
// line cannot transfer the same website meanwhile; the reviews that only look run without it.
// Every operation answers its outcome and hands it to present (the window's toast).
class SiteOperations {
public:
    using Presenter = std::function<void(const OperationOutcome &)>;

    SiteOperations(SitesManagerService *manager, SiteWorkflowServices services, PopupService *popup,
        UrlLauncherService *urlLauncher);

    // Shows an outcome; by default as a toast. The command line prints the outcomes itself and
    // sets one that shows nothing.
    Presenter present;

    SiteReview &review() { return m_review; }
    SiteUploader &siteUploader() { return m_siteUploader; }
    SiteDownloader &siteDownloader() { return m_siteDownloader; }

    // Under the website's transfer lock (see SiteReview); the tasks take their arguments by value.
    QCoro::Task<OperationOutcome> startUpload(SiteModel site);
    QCoro::Task<OperationOutcome> startDownload(SiteModel site);
    QCoro::Task<OperationOutcome> resolveConflictsUpload(SiteModel site, QStringList paths, ShownVersions shown = {});
    QCoro::Task<OperationOutcome> resolveConflictsDownload(SiteModel site, QStringList paths);
    QCoro::Task<OperationOutcome> discardSelectedChanges(
        SiteModel site, QStringList paths, bool isRemote, ShownVersions shown = {});
    QCoro::Task<OperationOutcome> deleteSite(SiteModel site);
    QCoro::Task<OperationOutcome> reDownloadSite(SiteModel site);
    QCoro::Task<OperationOutcome> reloadDeletedSite(SiteModel site);
    // A review's buttons: the chosen changes taken over or given up, the dialog closed first.
    QCoro::Task<OperationOutcome> applyChanges(SiteModel site, bool isRemote, QStringList paths);
    QCoro::Task<OperationOutcome> discardFromDialog(
        SiteModel site, bool isRemote, QStringList paths, ShownVersions shown);
    // A new website from the archive (no website's lock: it has none yet).
    QCoro::Task<OperationOutcome> startArchiveUpload(QString zipPath);

    QCoro::Task<void> openLimitReachedPopup();

private:
    // Runs the operation while this process holds the website's transfer lock (refused while
    // another process holds it), then presents its outcome.
    QCoro::Task<OperationOutcome> underTransferLock(
        qint64 siteId, std::function<QCoro::Task<OperationOutcome>()> operation);

    SiteWorkflowServices m_services;
    PopupService *m_popup;
    UrlLauncherService *m_urlLauncher;
    SiteUploader m_siteUploader;
    SiteDownloader m_siteDownloader;
    SiteReview m_review;
    SiteLifecycle m_lifecycle;
};
