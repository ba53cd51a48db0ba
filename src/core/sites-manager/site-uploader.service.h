#pragma once

#include "core/logging/log-value.h"
#include "core/models/site.model.h"
#include "core/models/snapshot-entry.model.h"
#include "core/sites-manager/site-workflow.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

class SiteFromArchive;

// Moves websites from this computer to the service: the whole site as an archive, its
// changed files, a chosen set of files, and a new website from a ZIP archive.
// Every operation reports through the callbacks and ends in a toast; none throws.
class SiteUploader {
public:
    SiteUploader(SiteWorkflowServices services, SiteOperationCallbacks callbacks);

    QCoro::Task<void> startUpload(SiteModel site, bool hasLocalChanges);
    // replacing: the service's versions the user chose to replace (see FileSyncService::uploadFiles).
    QCoro::Task<void> uploadSelectedFiles(QStringList paths, QString action, LogDetails details, SiteModel site,
        QString successMessage, bool updateOnlySelectedFiles = false, QHash<QString, QString> replacing = {});
    // A new website from the archive, shown on the sites screen by the placeholder.
    QCoro::Task<void> startArchiveUpload(QString zipPath);

    QCoro::Task<void> _startFullUpload(SiteModel site);
    QCoro::Task<void> _startPartialUpload(SiteModel site);

private:
    // The service's copies of the new website's HTML files replace the local ones; never fails.
    QCoro::Task<void> _refreshHtmlFiles(SiteFromArchive *archive, QList<SnapshotEntry> savedRows);
    // The usage the plan checks read has changed; never fails.
    void progress(qint64 id, double value) const { m_callbacks.onProgress(id, value); }

    SiteWorkflowServices m_services;
    SiteOperationCallbacks m_callbacks;
};
