// Figures of the sites manager: one full check of every downloaded website (the service's
// lists in one request, then the local side of each site) next to the bare work it is built on,
// and the longest time the event loop stood still during that check.
#include "bench-figures.h"
#include "core/config/app-config.service.h"
#include "core/database/database.service.h"
#include "core/feedback/url-launcher.service.h"
#include "core/files/files.service.h"
#include "core/logging/user-activity-log.service.h"
#include "core/shared-preferences/shared-preferences.service.h"
#include "core/sites-manager/sites-manager.service.h"
#include "core/sites/sites.service.h"
#include "core/sync/file-sync.service.h"
#include "dev-server.h"
#include "recording-feedback.h"
#include "recording-toast.h"
#include "test-environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// The report name in main spells out 20x500 by hand, so a change to either number must be made
// there too. Together they give 20 * 500 = 10,000 files on each side.
constexpr int kSites = 20;
constexpr int kFilesPerSite = 500;
constexpr int kRuns = 5;

// Site and file numbers go into the text, so no two files of the bench have the same bytes; the
// 800 filler bytes give each one some weight to hash.
QByteArray contentOf(int site, int file)
{
    return "<p>site " + QByteArray::number(site) + " page " + QByteArray::number(file) + "</p>" + QByteArray(800, 'x');
}

// File 123 becomes section-3/page-123.html; 500 files spread evenly over ten folders, 50 in each.
QString pathOf(int file)
{
    return QStringLiteral("section-%1/page-%2.html").arg(file % 10).arg(file);
}

// How late a 1 ms timer fires while the loop runs: the longest stall of the event loop.
class StallMeter : public QObject {
public:
    StallMeter()
    {
        // A coarser timer type may fire late by itself, and that lateness would be counted as a
        // stall.
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        // Each tick measures the whole gap since the previous one, the 1 ms interval included:
        // ticks at 1, 2 and 40 ms leave 38 ms as the longest.
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    // The clock restarts at zero, which is why m_last is zero too: the first gap counts from this
    // call. Resetting every value here lets one meter serve several runs.
    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    double stop()
    {
        m_timer.stop();
        // Nanoseconds to milliseconds: 12,500,000 gives 12.5.
        return m_longest / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

} // namespace

int main(int argc, char **argv)
{
    TestEnvironment environment;
    QCoreApplication app(argc, argv);
    prepareBenchApplication();

    DevServer server;
    if (!server.isRunning())
        qFatal("reference server: %s", qPrintable(server.errorText()));
    // Both folders are declared before the services that use them, so they are removed only after
    // those services are destroyed.
    QTemporaryDir root;
    QTemporaryDir logs;
    const QString token = server.accessToken();

    AppConfig config;
    config.apiBaseUrl = server.apiBaseUrl();
    DatabaseService database;
    await(database.init());
    SharedPreferencesService preferences(root.path() + "/preferences.json");
    await(preferences.saveData(SharedPreferencesConstants::localFolderPath, root.path() + "/sites"));
    SitesService sites(&config, [token] { return token; });
    // One FilesService with one hash cache serves the setup, the manager and the bare reference,
    // so both timed sides list files through the same cache.
    FilesService files {IgnoreFileService {}, std::make_shared<FileHashCache>()};
    FileSyncService sync(&database, &files, &sites, &preferences);
    UserActivityLogService activityLog(
        {.rotationHours = std::nullopt, .retentionDays = std::nullopt, .directory = logs.path(), .clock = {}});
    RecordingToast toast;
    RecordingPopup popup;

    // Twenty downloaded websites: the same files on both sides, snapshots in step.
    QList<SiteModel> downloaded;
    QStringList pids;
    for (int s = 0; s < kSites; ++s) {
        // This one map fills the local folder and the server's site, so both sides hold the same
        // bytes under the same paths.
        QMap<QString, QByteArray> content;
        for (int f = 0; f < kFilesPerSite; ++f)
            content.insert(pathOf(f), contentOf(s, f));
        const QString slug = QStringLiteral("site-%1").arg(s);
        const QString local = root.path() + "/sites/" + slug;
        for (auto it = content.cbegin(); it != content.cend(); ++it) {
            // QFile does not create missing parent folders, so the section folder has to exist
            // before the file is opened.
            QDir().mkpath(QFileInfo(local + "/" + it.key()).absolutePath());
            QFile out(local + "/" + it.key());
            if (!out.open(QIODevice::WriteOnly) || out.write(it.value()) != it.value().size())
                qFatal("cannot write %s", qPrintable(out.fileName()));
        }
        // The server's answer supplies the site's identity, pid included; the fields set below add
        // what only this computer knows.
        SiteModel::Fields fields = SiteModel::fromApiJson(server.createSite(slug, content)).fields();
        fields.localPath = local;
        fields.isDownloaded = true;
        fields.sort = s;
        const SiteModel site(fields);
        await(database.insertSite(site));
        // The snapshot takes its hashes from the listing of the files just written, so a later
        // check has no difference to find on either side.
        QList<SnapshotEntry> rows;
        for (const LocalFileEntry &entry : await(files.getLocalFiles(local)))
            rows << SnapshotEntry::same(entry.path, entry.hash);
        await(database.saveFileSnapshots(site.id(), rows));
        downloaded << site;
        pids << site.pid();
    }
    // Hashes taken within the cache's margin of a change are not trusted; let it pass.
    QThread::msleep(FileHashCache::kRacyMarginNs / 1000000 + 200);

    const SiteWorkflowServices services {.sites = &sites,
        .database = &database,
        .files = &files,
        .fileSync = &sync,
        .activityLog = &activityLog,
        .toast = &toast,
        .auth = nullptr,
        .preferences = &preferences,
        .analytics = nullptr};
    SitesManagerService manager(
        services, &popup, nullptr, {std::chrono::seconds(0), std::chrono::seconds(0), std::chrono::seconds(0)});
    await(manager.refreshSites()); // warms the hash cache
    if (manager.state().sites().size() != kSites)
        qFatal("the manager lists %lld sites", static_cast<long long>(manager.state().sites().size()));

    StallMeter meter;
    double longestStall = 0;
    // The time is taken by bestOf, while the stall keeps its worst value over the five runs: 12,
    // 31 and 18 ms would leave 31.
    const double ours = bestOf(kRuns, [&] {
        meter.start();
        await(manager.refreshSites());
        longestStall = std::max(longestStall, meter.stop());
    });
    // Stands outside the timed work. A flag set on an unchanged site would mean the figure
    // measured something other than a check that finds nothing to do.
    for (const SiteModel &site : downloaded)
        if (manager.state().flag(SitesManagerService::Flag::hasLocalChanges, site.id())
            || manager.state().flag(SitesManagerService::Flag::hasRemoteChanges, site.id()))
            qFatal("site %s reads as changed", qPrintable(site.slug()));
    // The same local listings, one site after another, then one request for all pids, without the
    // manager's own work on the results. Every site had its localPath set above, so the
    // dereference holds.
    const double reference = bestOf(kRuns, [&] {
        for (const SiteModel &site : downloaded)
            await(files.getLocalFiles(*site.localPath()));
        await(sites.getRemoteFilesByPids(pids));
    });
    report("sites-full-check-20x500-warm", ours, reference);
    std::printf("bench: sites-full-check-longest-stall-ms ours=%.1f goal<50\n", longestStall);
    std::fflush(stdout);
    return 0;
}
