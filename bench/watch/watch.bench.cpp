// Figures of the folder watchers: how soon a local edit reaches the website's local-change count
// (p50 and p95 of many edits) and the CPU the manager spends while nothing changes, each next
// to the same manager with the watchers off (the periodic check alone).
//
// VANTLE_BENCH_WATCH_EDITS (50) and VANTLE_BENCH_IDLE_SECONDS (120) shorten a quick run.
#include "bench-figures.h"
#include "core/config/app-config.service.h"
#include "core/database/database.service.h"
#include "core/files/files.service.h"
#include "core/logging/user-activity-log.service.h"
#include "core/shared-preferences/shared-preferences.service.h"
#include "core/sites-manager/sites-manager.service.h"
#include "core/sites/sites.service.h"
#include "core/sync/file-sync.service.h"
#include "dev-server.h"
#include "file-contents.h"
#include "recording-feedback.h"
#include "recording-toast.h"
#include "test-environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace {

constexpr int kSites = 20;
constexpr int kFilesPerSite = 5000;
constexpr std::chrono::seconds kLocalCheck {5};

int fromEnvironment(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

QString pathOf(int file)
{
    return QStringLiteral("section-%1/page-%2.html").arg(file % 50).arg(file);
}

QByteArray contentOf(int site, int file)
{
    return "<p>site " + QByteArray::number(site) + " page " + QByteArray::number(file) + "</p>" + QByteArray(200, 'x');
}

void spin(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

double percentile(QList<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const qsizetype at = std::min(values.size() - 1, qsizetype(p * double(values.size() - 1) + 0.5));
    return values[at];
}

struct World {
    DevServer server;
    QTemporaryDir root;
    QTemporaryDir logs;
    AppConfig config;
    DatabaseService database;
    std::unique_ptr<SharedPreferencesService> preferences;
    std::unique_ptr<SitesService> sites;
    FilesService files {IgnoreFileService {}, std::make_shared<FileHashCache>()};
    std::unique_ptr<FileSyncService> sync;
    std::unique_ptr<UserActivityLogService> activityLog;
    RecordingToast toast;
    RecordingPopup popup;
    QList<SiteModel> downloaded;

    World()
    {
        if (!server.isRunning())
            qFatal("reference server: %s", qPrintable(server.errorText()));
        const QString token = server.accessToken();
        config.apiBaseUrl = server.apiBaseUrl();
        await(database.init());
        preferences = std::make_unique<SharedPreferencesService>(root.path() + "/preferences.json");
        await(preferences->saveData(SharedPreferencesConstants::localFolderPath, root.path() + "/sites"));
        sites = std::make_unique<SitesService>(&config, [token] { return token; });
        sync = std::make_unique<FileSyncService>(&database, &files, sites.get(), preferences.get());
        activityLog = std::make_unique<UserActivityLogService>(UserActivityLogService::Settings {
            .rotationHours = std::nullopt, .retentionDays = std::nullopt, .directory = logs.path(), .clock = {}});
    }

    // A website of kFilesPerSite files on both sides, snapshots in step, stored in the database.
    void addSite(int s)
    {
        QMap<QString, QByteArray> content;
        for (int f = 0; f < kFilesPerSite; ++f)
            content.insert(pathOf(f), contentOf(s, f));
        const QString slug = QStringLiteral("site-%1").arg(s);
        const QString local = root.path() + "/sites/" + slug;
        for (int section = 0; section < 50; ++section)
            QDir().mkpath(local + QStringLiteral("/section-%1").arg(section));
        for (auto it = content.cbegin(); it != content.cend(); ++it)
            writeOrDie(local + "/" + it.key(), it.value());
        SiteModel::Fields fields = SiteModel::fromApiJson(server.createSite(slug, content)).fields();
        fields.localPath = local;
        fields.isDownloaded = true;
        fields.sort = s;
        const SiteModel site(fields);
        await(database.insertSite(site));
        QList<SnapshotEntry> rows;
        for (const LocalFileEntry &entry : await(files.getLocalFiles(local)))
            rows << SnapshotEntry::same(entry.path, entry.hash);
        await(database.saveFileSnapshots(site.id(), rows));
        downloaded << site;
    }

    std::unique_ptr<SitesManagerService> manager(bool watchFolders)
    {
        const SiteWorkflowServices services {.sites = sites.get(),
            .database = &database,
            .files = &files,
            .fileSync = sync.get(),
            .activityLog = activityLog.get(),
            .toast = &toast,
            .auth = nullptr,
            .preferences = preferences.get(),
            .analytics = nullptr};
        // The remote check and the profile refresh are the same with and without watchers: off,
        // so the figures are the local check's alone.
        SitesManagerService::Periods periods {kLocalCheck, std::chrono::seconds(0), std::chrono::seconds(0)};
        periods.watchFolders = watchFolders;
        auto result = std::make_unique<SitesManagerService>(services, &popup, nullptr, periods);
        result->init();
        await(result->whenIdle());
        return result;
    }
};

// Seconds from each edit of a file of the first website to the change of its local-change
// count. Each edit comes at a random moment of the check's period, so the timer's figures are
// not tied to its phase.
QList<double> editLatencies(World &world, bool watchFolders, int firstFile, int edits)
{
    auto manager = world.manager(watchFolders);
    const SiteModel site = world.downloaded.first();
    QRandomGenerator random(29);
    QList<double> latencies;
    for (int i = 0; i < edits; ++i) {
        spin(std::chrono::milliseconds(random.bounded(int(std::chrono::milliseconds(kLocalCheck).count()))));
        const int before = manager->state().getLocalChangedFilesCount(site.id());
        QEventLoop loop;
        const QMetaObject::Connection counted = QObject::connect(
            &manager->state(), &SitesState::countChanged, &loop, [&](SitesState::Count count, qint64 id) {
                if (count == SitesState::Count::localChanges && id == site.id()
                    && manager->state().getLocalChangedFilesCount(id) != before)
                    loop.quit();
            });
        QTimer::singleShot(std::chrono::seconds(60), &loop, &QEventLoop::quit);
        QElapsedTimer clock;
        clock.start();
        writeOrDie(*site.localPath() + "/" + pathOf(firstFile + i), "edited " + QByteArray::number(i));
        loop.exec();
        QObject::disconnect(counted);
        if (manager->state().getLocalChangedFilesCount(site.id()) == before)
            qFatal("edit %d never reached the count", i);
        latencies << clock.nsecsElapsed() / 1e9;
    }
    await(manager->whenIdle());
    return latencies;
}

double idleCpu(World &world, bool watchFolders, int seconds)
{
    auto manager = world.manager(watchFolders);
    const double before = cpuSeconds();
    spin(std::chrono::seconds(seconds));
    const double used = cpuSeconds() - before;
    await(manager->whenIdle());
    return used;
}

} // namespace

int main(int argc, char **argv)
{
    TestEnvironment environment;
    QCoreApplication app(argc, argv);
    prepareBenchApplication();
    const int edits = fromEnvironment("VANTLE_BENCH_WATCH_EDITS", 50);
    const int idleSeconds = fromEnvironment("VANTLE_BENCH_IDLE_SECONDS", 120);

    World world;
    world.addSite(0);
    // Hashes taken within the cache's margin of a change are not trusted; let it pass.
    QThread::msleep(FileHashCache::kRacyMarginNs / 1000000 + 200);

    const QList<double> watched = editLatencies(world, true, 0, edits);
    const QList<double> timed = editLatencies(world, false, edits, edits);
    report("watch-edit-latency-5k-p50", percentile(watched, 0.5), percentile(timed, 0.5));
    report("watch-edit-latency-5k-p95", percentile(watched, 0.95), percentile(timed, 0.95));
    std::printf("bench: watch-edit-latency-5k-p95 ours=%.3f goal<1.0 (%d edits)\n", percentile(watched, 0.95), edits);

    for (int s = 1; s < kSites; ++s)
        world.addSite(s);
    QThread::msleep(FileHashCache::kRacyMarginNs / 1000000 + 200);
    // With watchers, every website is stat'ed again only every ten minutes: the window covers one
    // such period at least, so that pass is in the figure. The timer-only reference costs the same
    // every period, so a shorter window gives its share per second.
    const int watchedSeconds = std::max(idleSeconds, fromEnvironment("VANTLE_BENCH_WATCHED_IDLE_SECONDS", 610));
    const double watchedCpu = idleCpu(world, true, watchedSeconds) / watchedSeconds;
    const double timedCpu = idleCpu(world, false, idleSeconds) / idleSeconds;
    report("watch-idle-cpu-20x5k", watchedCpu, timedCpu);
    std::printf("bench: watch-idle-cpu-20x5k-core-percent ours=%.3f ref=%.3f goal<0.3 (%d s and %d s)\n",
        100.0 * watchedCpu, 100.0 * timedCpu, watchedSeconds, idleSeconds);
    std::fflush(stdout);
    return 0;
}
