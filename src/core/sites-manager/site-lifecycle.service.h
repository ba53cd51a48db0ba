#pragma once

#include "core/models/operation-outcome.model.h"
#include "core/models/site.model.h"
#include "core/sites-manager/site-workflow.h"
#include "core/sync/replaced-files.h"

#include <qcoro/qcorotask.h>

class PopupService;
class SitesManagerService;

// A website's life on this computer beyond its changes: removing it from here (its folder set
// aside, never deleted), downloading it anew, and uploading it again after the service deleted
// it. Each answers its outcome and shows nothing itself; SiteOperations runs them under the
// website's transfer lock.
class SiteLifecycle {
public:
    SiteLifecycle(
        SitesManagerService *manager, SiteWorkflowServices services, PopupService *popup, ReplacedFiles replacedFiles);

    // Asks first; the website on the service is not touched.
    QCoro::Task<OperationOutcome> deleteSite(SiteModel site);
    QCoro::Task<OperationOutcome> reDownloadSite(SiteModel site);
    QCoro::Task<OperationOutcome> reloadDeletedSite(SiteModel site);

private:
    SitesManagerService *m_manager;
    SiteWorkflowServices m_services;
    PopupService *m_popup;
    ReplacedFiles m_replacedFiles;
};
