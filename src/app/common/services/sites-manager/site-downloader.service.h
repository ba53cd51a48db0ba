#pragma once

#include "logging/log-value.h"
#include "models/site.model.h"
#include "services/sites-manager/site-workflow.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

// Moves websites from the service to this computer: the whole site as an archive into its
// folder, its changed files, or a chosen set of files. Every operation reports through the
// callbacks and ends in a toast; none throws.
class SiteDownloader {
public:
    SiteDownloader(SiteWorkflowServices services, SiteOperationCallbacks callbacks);

    QCoro::Task<void> startDownload(SiteModel site, bool hasRemoteChanges, bool forceFullDownload = false);
    QCoro::Task<void> downloadSelectedFiles(QStringList paths, QString action, LogDetails details, SiteModel site,
        QString successMessage, bool updateOnlySelectedFiles = false);

    QCoro::Task<void> _startFullDownload(SiteModel site);
    QCoro::Task<void> _startPartialDownload(SiteModel site);

private:
    SiteWorkflowServices m_services;
    SiteOperationCallbacks m_callbacks;
};
