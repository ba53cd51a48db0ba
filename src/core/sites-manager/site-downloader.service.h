#pragma once

#include "core/logging/log-value.h"
#include "core/models/operation-outcome.model.h"
#include "core/models/site.model.h"
#include "core/sites-manager/site-workflow.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

// Moves websites from the service to this computer: the whole site as an archive into its
// folder, its changed files, or a chosen set of files. Every operation reports its progress
// through the callbacks and ends with its outcome; none throws, none shows anything itself.
class SiteDownloader {
public:
    SiteDownloader(SiteWorkflowServices services, SiteOperationCallbacks callbacks);

    QCoro::Task<OperationOutcome> startDownload(SiteModel site, bool hasRemoteChanges, bool forceFullDownload = false);
    QCoro::Task<OperationOutcome> downloadSelectedFiles(QStringList paths, QString action, LogDetails details,
        SiteModel site, QString successMessage, bool updateOnlySelectedFiles = false);

private:
    QCoro::Task<OperationOutcome> startFullDownload(SiteModel site);
    QCoro::Task<OperationOutcome> startPartialDownload(SiteModel site);

    // What a full download has named and done so far, for its log entries and its clean-up.
    struct FullDownloadState {
        std::optional<QString> downloadUrl;
        std::optional<QString> archive;
        std::optional<QString> temporaryFolder;
        std::optional<QString> destination;
        std::optional<QString> replacedFolder;
    };

    QCoro::Task<void> runFullDownload(SiteModel site, FullDownloadState *state);

    SiteWorkflowServices m_services;
    SiteOperationCallbacks m_callbacks;
};

// Names in the local root folder made from what the service sent (a slug): each must name
// one file or folder directly in the root, so no answer can reach beyond it or into a
// neighbour's folder.
namespace DownloadNames {

// root + "/" + name; throws "Invalid name: …" when name is not one plain name.
QString inRoot(const QString &root, const QString &name);
// The website's own folder, root + "/" + slug; throws a message naming the website by its
// title when the service gave it no slug that can be a folder name.
QString siteFolderIn(const QString &root, const SiteModel &site);

// A download link as the activity log shows it. The link itself is the access to the archive,
// so only where it points is kept: "https://host/downloads/[hidden]".
QString linkForLog(const QString &url);

} // namespace DownloadNames
