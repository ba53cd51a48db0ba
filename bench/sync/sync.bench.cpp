// Figures of the sync engine: change detection of a large downloaded website next to the bare
// cached listing it is built on, and a small partial round trip next to the bare HTTP calls.
#include "bench-figures.h"
#include "core/config/app-config.service.h"
#include "core/database/database.service.h"
#include "core/files/files.service.h"
#include "core/shared-preferences/shared-preferences.service.h"
#include "core/sites/sites.service.h"
#include "core/sync/file-sync.service.h"
#include "dev-server.h"
#include "file-contents.h"
#include "test-environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr int kFiles = 10000;
constexpr int kEdited = 10;
constexpr int kRuns = 5;

QString fileName(int i)
{
    return QStringLiteral("section-%1/part-%2/file-%3.html").arg(i % 10).arg(i / 10 % 10).arg(i);
}

struct Engine {
    AppConfig config;
    QString token;
    DatabaseService database;
    std::unique_ptr<SitesService> sites;
    FilesService files {IgnoreFileService {}, std::make_shared<FileHashCache>()};
    SharedPreferencesService preferences;
    FileSyncService sync;

    Engine(const QString &apiBaseUrl, const QString &root)
        : sites(std::make_unique<SitesService>(&config, [this] { return token; }))
        , preferences(root + "/preferences.json")
        , sync(&database, &files, sites.get(), &preferences)
    {
        config.apiBaseUrl = apiBaseUrl;
        await(database.init());
        await(preferences.saveData(SharedPreferencesConstants::localFolderPath, root));
    }
};

// A downloaded website of kFiles files (snapshots equal to both sides) with kEdited files
// edited since; the remote list is passed in, the hash cache is warm.
void detection(Engine &engine, const QString &root)
{
    const QString folder = root + "/large";
    for (int i = 0; i < kFiles; ++i)
        writeOrDie(folder + "/" + fileName(i), QByteArray("<p>page ") + QByteArray::number(i) + QByteArray(900, 'x'));
    const SiteModel site({.id = 1, .pid = "large", .slug = "large", .localPath = folder, .isDownloaded = true});
    await(engine.database.insertSite(site));
    const QList<LocalFileEntry> listed = await(engine.files.getLocalFiles(folder));
    QList<SnapshotEntry> rows;
    QList<RemoteFileEntry> remote;
    for (const LocalFileEntry &entry : listed) {
        rows.append(SnapshotEntry::same(entry.path, entry.hash));
        remote.append({.path = entry.path, .hash = entry.hash});
    }
    await(engine.database.saveFileSnapshots(site.id(), rows));
    for (int i = 0; i < kEdited; ++i)
        writeOrDie(folder + "/" + fileName(i * 997), "edited");
    // Hashes taken within the cache's margin of a change are not trusted; let it pass.
    QThread::msleep(FileHashCache::kRacyMarginNs / 1000000 + 200);
    await(engine.files.getLocalFiles(folder));

    const double ours = bestOf(kRuns, [&] {
        const SyncResult result = await(engine.sync.detectChanges(site, remote));
        if (result.localCount() != kEdited)
            qFatal("detection found %lld changes", static_cast<long long>(result.localCount()));
    });
    const double reference = bestOf(kRuns, [&] { await(engine.files.getLocalFiles(folder)); });
    report("sync-detect-10k-warm", ours, reference);
}

// Ten files uploaded and downloaded again through the engine, next to the requests it makes
// over the bare client (upload, list, download address, archive).
void roundTrip(Engine &engine, DevServer &server, const QString &root)
{
    QMap<QString, QByteArray> contents;
    QStringList paths;
    for (int i = 0; i < kEdited; ++i) {
        paths << QStringLiteral("page-%1.html").arg(i);
        contents.insert(paths.last(), "first");
    }
    const QJsonObject record = server.createSite("trip", contents);
    const QString folder = root + "/trip";
    QDir().mkpath(folder);
    const SiteModel site = SiteModel::fromApiJson(record).copyWith({.localPath = folder});
    await(engine.database.insertSite(site));
    await(engine.sync.downloadFiles(
        paths, [](double) {}, site, false));

    int round = 0;
    const double ours = bestOf(kRuns, [&] {
        ++round;
        for (const QString &path : paths)
            writeOrDie(folder + "/" + path, "round " + QByteArray::number(round));
        await(engine.sync.uploadFiles(
            paths, [](double) {}, site, true));
        await(engine.sync.downloadFiles(
            paths, [](double) {}, site, true));
    });
    QList<UploadFile> uploads;
    for (const QString &path : paths)
        uploads.append(UploadFile {folder + "/" + path, path});
    const double reference = bestOf(kRuns, [&] {
        await(engine.sites->uploadFiles(uploads, site.pid()));
        await(engine.sites->getRemoteFiles(site.pid()));
        const QString url = await(engine.sites->downloadFiles(paths, site.pid()));
        await(engine.files.downloadFile(root + "/bare.zip", url));
    });
    report("sync-roundtrip-10-files", ours, reference);
}

} // namespace

int main(int argc, char **argv)
{
    TestEnvironment environment;
    QCoreApplication app(argc, argv);
    prepareBenchApplication();

    DevServer server;
    if (!server.isRunning())
        qFatal("reference server: %s", qPrintable(server.errorText()));
    QTemporaryDir root;
    Engine engine(server.apiBaseUrl(), root.path());
    engine.token = server.accessToken();
    detection(engine, root.path());
    roundTrip(engine, server, root.path());
    return 0;
}
