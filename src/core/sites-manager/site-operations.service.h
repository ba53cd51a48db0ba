#pragma once

#include "core/models/site.model.h"
#include "core/sites-manager/site-downloader.service.h"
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
class SiteOperations {
public:
    SiteOperations(SitesManagerService *manager, SiteWorkflowServices services, PopupService *popup,
        UrlLauncherService *urlLauncher);

    SiteReview &review() { return m_review; }
    SiteUploader &siteUploader() { return m_siteUploader; }
    SiteDownloader &siteDownloader() { return m_siteDownloader; }

    // Under the website's transfer lock (see SiteReview); the tasks take their arguments by value.
    QCoro::Task<void> startUpload(SiteModel site);
    QCoro::Task<void> startDownload(SiteModel site);
    QCoro::Task<void> resolveConflictsUpload(SiteModel site, QStringList paths);
    QCoro::Task<void> resolveConflictsDownload(SiteModel site, QStringList paths);
    QCoro::Task<void> discardSelectedChanges(SiteModel site, QStringList paths, bool isRemote);
    QCoro::Task<void> deleteSite(SiteModel site);
    QCoro::Task<void> reDownloadSite(SiteModel site);
    QCoro::Task<void> reloadDeletedSite(SiteModel site);

    QCoro::Task<void> openLimitReachedPopup();

private:
    SiteWorkflowServices m_services;
    PopupService *m_popup;
    UrlLauncherService *m_urlLauncher;
    SiteUploader m_siteUploader;
    SiteDownloader m_siteDownloader;
    SiteReview m_review;
};
