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
// Every operation reports its progress through the callbacks and ends with its outcome; none
// throws, none shows anything itself.
class SiteUploader {
public:
    SiteUploader(SiteWorkflowServices services, SiteOperationCallbacks callbacks);

    QCoro::Task<OperationOutcome> startUpload(SiteModel site, bool hasLocalChanges);
    // replacing: the service's versions the user chose to replace (see FileSyncService::uploadFiles).
    QCoro::Task<OperationOutcome> uploadSelectedFiles(QStringList paths, QString action, LogDetails details,
        SiteModel site, QString successMessage, bool updateOnlySelectedFiles = false,
        QHash<QString, QString> replacing = {});
    // A new website from the archive, shown on the sites screen by the placeholder.
    QCoro::Task<OperationOutcome> startArchiveUpload(QString zipPath);
    // The whole folder as an archive in place of the website's content.
    QCoro::Task<OperationOutcome> startFullUpload(SiteModel site);

private:
    QCoro::Task<OperationOutcome> startPartialUpload(SiteModel site);
    // The service's copies of the new website's HTML files replace the local ones; never fails.
    QCoro::Task<void> refreshHtmlFiles(SiteFromArchive *archive, QList<SnapshotEntry> savedRows);
    // The usage the plan checks read has changed; never fails.
    void progress(qint64 id, double value) const { m_callbacks.onProgress(id, value); }

    SiteWorkflowServices m_services;
    SiteOperationCallbacks m_callbacks;
};
