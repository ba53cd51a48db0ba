// Figures of the engine at scale, each next to a reference measured in the same run:
// - the sites manager's full check of one downloaded website of 250,000 entries against the
//   reference server serving it, next to decoding the same answer's bytes with QJsonDocument
//   alone (time, and peak memory against the answer's size); the server's answer time and the
//   bare local listing are printed too, as they are parts of the check that no decoder avoids;
// - `vantle status` of a 10,000-file website, whole process, next to `git status --porcelain`
//   of the same folder (its index made once, warm) plus `curl` of the same file list (hyperfine).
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
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kLargeEntries = 250000;
constexpr int kStatusFiles = 10000;
constexpr int kRuns = 3;

QString largePath(int i)
{
    return QStringLiteral("s%1/g%2/p%3.html").arg(i / 2500).arg(i / 50 % 50).arg(i);
}

// The same files written into the server's copy of a website and into its local folder.
void writeBothSides(
    DevServer &server, const QString &pid, const QString &local, int count, const std::function<QString(int)> &pathOf)
{
    const QString remote = server.dataDir() + "/sites/" + pid;
    for (int i = 0; i < count; ++i) {
        const QString path = pathOf(i);
        const QByteArray content = "<p>" + path.toUtf8() + "</p>";
        writeOrDie(remote + '/' + path, content);
        writeOrDie(local + '/' + path, content);
    }
}

// The memory a piece of work took at its peak above what the process held before it, in MiB.
double peakMiBOf(const std::function<void()> &work)
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5"); // the high-water mark starts again from the present
    clear.close();
    const qint64 before = processMemoryKiB("VmRSS:");
    work();
    return (processMemoryKiB("VmHWM:") - before) / 1024.0;
}

void largeFullCheck(DevServer &server, const QString &root)
{
    const QString token = server.accessToken();
    AppConfig config;
    config.apiBaseUrl = server.apiBaseUrl();
    DatabaseService database;
    await(database.init());
    SharedPreferencesService preferences(root + "/preferences.json");
    await(preferences.saveData(SharedPreferencesConstants::localFolderPath, root + "/sites"));
    SitesService sites(&config, [token] { return token; });
    FilesService files {IgnoreFileService {}, std::make_shared<FileHashCache>()};
    FileSyncService sync(&database, &files, &sites, &preferences);
    QTemporaryDir logs;
    UserActivityLogService activityLog(
        {.rotationHours = std::nullopt, .retentionDays = std::nullopt, .directory = logs.path(), .clock = {}});
    RecordingToast toast;
    RecordingPopup popup;

    const QString local = root + "/sites/large";
    SiteModel::Fields fields = SiteModel::fromApiJson(server.createSite("large", {})).fields();
    writeBothSides(server, fields.pid, local, kLargeEntries, largePath);
    fields.localPath = local;
    fields.isDownloaded = true;
    const SiteModel site(fields);
    await(database.insertSite(site));
    {
        QList<SnapshotEntry> rows;
        for (const LocalFileEntry &entry : await(files.getLocalFiles(local)))
            rows << SnapshotEntry::same(entry.path, entry.hash);
        await(database.saveFileSnapshots(site.id(), rows));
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
    await(manager.refreshSites()); // warms the hash caches of both sides
    if (manager.state().flag(SitesManagerService::Flag::hasLocalChanges, site.id())
        || manager.state().flag(SitesManagerService::Flag::hasRemoteChanges, site.id()))
        qFatal("the large site reads as changed");

    double ours = 0;
    const double oursPeak = peakMiBOf([&] { ours = bestOf(kRuns, [&] { await(manager.refreshSites()); }); });
    const QByteArray answer = server.get("/v1/sites/files/" + site.pid(), token).body;
    qsizetype decoded = 0;
    double reference = 0;
    const double referencePeak = peakMiBOf([&] {
        reference = bestOf(kRuns, [&] {
            decoded = QJsonDocument::fromJson(answer).object().value(QStringLiteral("files")).toArray().size();
        });
    });
    if (decoded < kLargeEntries)
        qFatal("the answer lists %lld entries", static_cast<long long>(decoded));
    const double serving = bestOf(kRuns, [&] { server.get("/v1/sites/files/" + site.pid(), token); });
    const double listing = bestOf(kRuns, [&] { await(files.getLocalFiles(local)); });
    const double answerMiB = answer.size() / 1048576.0;

    report("manager-full-check-250k", ours, reference);
    std::printf("bench: manager-full-check-250k-parts server-answer=%.4f local-listing=%.4f json-decode=%.4f "
                "(full check / (answer + listing + decode) = %.2f)\n",
        serving, listing, reference, ours / (serving + listing + reference));
    std::printf("bench: manager-full-check-250k-peak-MiB ours=%.1f ref=%.1f json=%.1f ours/json=%.2f goal<=3\n",
        oursPeak, referencePeak, answerMiB, oursPeak / answerMiB);
    std::fflush(stdout);
}

QString shellQuoted(const QString &text)
{
    return '\'' + QString(text).replace('\'', QLatin1String("'\\''")) + '\'';
}

void statusAgainstGit(DevServer &server, const QString &root, const QString &buildDir)
{
    const QString token = server.accessToken();
    const QString envFile = root + "/bench.env";
    if (!server.writeEnvFile(envFile))
        qFatal("cannot write %s", qPrintable(envFile));
    const QString vantle = buildDir + "/src/cli/vantle";
    const QMap<QString, QString> keychain {
        {"VANTLE_KEYCHAIN_SERVICE", QStringLiteral("Vantle Bench %1").arg(QCoreApplication::applicationPid())}};
    runOrDie(vantle, {"--env", envFile, "login", "--with-token"}, token.toUtf8() + '\n', keychain);
    QDir().mkpath(root + "/cli");
    runOrDie(vantle, {"--env", envFile, "root", root + "/cli"}, {}, keychain);

    QMap<QString, QByteArray> none;
    const QString pid = SiteModel::fromApiJson(server.createSite("status", none)).pid();
    const QString remote = server.dataDir() + "/sites/" + pid;
    for (int i = 0; i < kStatusFiles; ++i) {
        const QString path = QStringLiteral("section-%1/part-%2/file-%3.html").arg(i % 10).arg(i / 10 % 10).arg(i);
        writeOrDie(remote + '/' + path, "<p>page " + QByteArray::number(i) + "</p>" + QByteArray(900, 'x'));
    }
    runOrDie(vantle, {"--env", envFile, "download", "status"}, {}, keychain);
    const QString folder = root + "/cli/status";
    writeOrDie(folder + "/section-3/part-1/file-13.html", "edited");
    // The git index lives beside the folder, not in it, so both tools list the same files.
    const QString gitDir = root + "/status.git";
    const QStringList git {"--git-dir=" + gitDir, "--work-tree=" + folder};
    runOrDie("git", {"init", "-q", "--bare", gitDir});
    runOrDie("git", git + QStringList {"add", "-A"});
    runOrDie("git", git + QStringList {"-c", "user.name=b", "-c", "user.email=b@b", "commit", "-qm", "x"});
    writeOrDie(folder + "/section-4/part-1/file-14.html", "edited");

    const QString ours = QStringLiteral("%1 --env %2 status status").arg(shellQuoted(vantle), shellQuoted(envFile));
    const QString reference = QStringLiteral(
        "git --git-dir=%1 --work-tree=%2 status --porcelain && curl -sf -H 'Authorization: Bearer %3' %4")
                                  .arg(shellQuoted(gitDir), shellQuoted(folder), token,
                                      shellQuoted(server.apiBaseUrl() + "/sites/files/" + pid));
    const QString results = root + "/hyperfine.json";
    runOrDie("hyperfine",
        {"--warmup", "3", "--runs", "15", "--style", "none", "--export-json", results, ours, reference}, {}, keychain);
    QFile file(results);
    file.open(QIODevice::ReadOnly);
    const QJsonArray measured = QJsonDocument::fromJson(file.readAll()).object().value("results").toArray();
    report("vantle-status-10k-vs-git-status-and-curl", measured.at(0).toObject().value("mean").toDouble(),
        measured.at(1).toObject().value("mean").toDouble());
    runOrDie(vantle, {"--env", envFile, "logout"}, {}, keychain);
}

} // namespace

int main(int argc, char **argv)
{
    TestEnvironment environment;
    QCoreApplication app(argc, argv);
    const QString buildDir = prepareBenchApplication();

    DevServer server;
    if (!server.isRunning())
        qFatal("reference server: %s", qPrintable(server.errorText()));
    QTemporaryDir root;
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (only.isEmpty() || only == QLatin1String("status"))
        statusAgainstGit(server, root.path(), buildDir);
    if (only.isEmpty() || only == QLatin1String("large"))
        largeFullCheck(server, root.path());
    return 0;
}
