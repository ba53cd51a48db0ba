#pragma once

#include "accounts.store.h"
#include "archive-jobs.service.h"
#include "downloads.store.h"
#include "faults.service.h"
#include "server-options.h"
#include "service-database.store.h"
#include "site-files.store.h"
#include "sites.store.h"
#include "test-recorder.service.h"
#include "tokens.store.h"
#include "update-releases.store.h"

#include <atomic>

namespace devserver {

// Values the test controls may change while the server runs.
struct RuntimeSettings {
    std::atomic<int> unpackDelayMs {1500};
    std::atomic<int> tokenTtlSeconds {3600};
    std::atomic<int> downloadTtlSeconds {600};
};

// Everything the handlers share, built once at start and alive until exit.
struct ServiceContext {
    ServiceContext(const ServerOptions &options, const QString &dataDir);

    ServerOptions options;
    QString dataDir;
    QString publicUrl; // set once the port is known, before the first request
    RuntimeSettings settings;
    ServiceDatabase db;
    AccountsStore accounts;
    TokensStore tokens;
    SitesStore sites;
    SiteFilesStore files;
    DownloadsStore downloads;
    TestRecorder recorder;
    Faults faults;
    ArchiveJobs jobs;
    UpdateReleases updates;

    // A site's record as the API lists it, favicon included.
    QJsonObject siteJson(const Site &site);
    // Re-reads the size of a site's content and records the change.
    void contentChanged(const Site &site);
    // Usage as the account shows it: real, or what a test control set.
    Usage usageOf(const Account &account);
};

} // namespace devserver
