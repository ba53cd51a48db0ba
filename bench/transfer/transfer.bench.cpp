// Transfers of the command line against the same bytes moved by curl (and unzip or zip), each
// a whole process on the reference server, best of a few runs:
// - `vantle push` of 1,000 changed files (10 MB) next to curl posting the same files the way the
//   service takes them (`files[i]` and `paths[i]` of one multipart body);
// - `vantle pull` of 1,000 files changed on the service next to curl asking for their archive,
//   curl fetching it and unzip writing it;
// - `vantle pull --full` of a 200 MB / 10,000-file website next to curl and unzip of the site's
//   archive;
// - `vantle push --full` of the same website next to zip of the folder and curl posting it.
// Each benchmark prints a line of parts (the pieces of the same work, each timed alone in this
// run: the command's start, the listings it asked for, hashing, the wire) and the command's peak
// memory beyond what the command line holds idle. Every website has a server and a user of its
// own, so no benchmark pays for another's files.
#include "bench-figures.h"
#include "core/models/site.model.h"
#include "dev-server.h"
#include "file-contents.h"
#include "test-environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

namespace {

constexpr int kChangedFiles = 1000;
constexpr int kChangedBytes = 10 * 1000 * 1000 / kChangedFiles;
constexpr int kLargeFiles = 10000;
constexpr int kLargeBytes = 200 * 1000 * 1000 / kLargeFiles;
constexpr int kRuns = 3;

QString shellQuoted(const QString &text)
{
    return '\'' + QString(text).replace('\'', QLatin1String("'\\''")) + '\'';
}

QString pagePath(int i, bool binaryEvery4th)
{
    const bool binary = binaryEvery4th && i % 4 == 3;
    return QStringLiteral("section-%1/part-%2/file-%3.%4")
        .arg(i % 10)
        .arg(i / 10 % 10)
        .arg(i)
        .arg(binary ? QStringLiteral("png") : QStringLiteral("html"));
}

// Text that deflates about as well as a web page, or bytes that do not deflate at all (a
// picture's); the seed makes every version of a file different.
QByteArray contentOf(quint64 seed, int size, bool binary)
{
    static const char letters[] = "<p>abcdefghijklmnopqrstuvwxyz ABCDEF class=\"x\"></p>\n 0123456789 ";
    QByteArray bytes(size, Qt::Uninitialized);
    quint64 state = seed * 0x9E3779B97F4A7C15ull + 1;
    for (int i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        bytes[i] = binary ? char(state) : letters[(state >> 32) % (sizeof(letters) - 1)];
    }
    return bytes;
}

// One run of a program as its own process: the wall-clock time and the peak resident size.
struct Measured {
    double seconds = 0;
    double peakMiB = 0;
};

Measured spawnMeasured(const QStringList &command, const QMap<QString, QString> &extra, const QString &errors)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        environment.insert(it.key(), it.value());
    std::vector<QByteArray> storage;
    for (const QString &entry : environment.toStringList())
        storage.push_back(entry.toLocal8Bit());
    for (const QString &argument : command)
        storage.push_back(argument.toLocal8Bit());
    const size_t environmentCount = size_t(environment.toStringList().size());
    std::vector<char *> envp;
    std::vector<char *> argv;
    for (size_t i = 0; i < storage.size(); ++i)
        (i < environmentCount ? envp : argv).push_back(storage[i].data());
    envp.push_back(nullptr);
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const QByteArray errorFile = QFile::encodeName(errors);
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        qFatal("cannot start %s", argv[0]);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage {};
    wait4(pid, &status, 0, &usage);
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        QFile log(errors);
        log.open(QIODevice::ReadOnly);
        qFatal("%s failed (%d): %s", qPrintable(command.join(' ')), WEXITSTATUS(status), log.read(2000).constData());
    }
    return {seconds, usage.ru_maxrss / 1024.0};
}

// The best time of several runs, each after its untimed preparation, and the highest peak.
Measured bestRun(int runs, const std::function<void()> &prepare, const QStringList &command,
    const QMap<QString, QString> &extra, const QString &errors)
{
    Measured best {1e300, 0};
    for (int i = 0; i < runs; ++i) {
        if (prepare)
            prepare();
        const Measured run = spawnMeasured(command, extra, errors);
        best.seconds = std::min(best.seconds, run.seconds);
        best.peakMiB = std::max(best.peakMiB, run.peakMiB);
    }
    return best;
}

QStringList shell(const QString &script)
{
    return {QStringLiteral("bash"), QStringLiteral("-c"), QStringLiteral("set -eo pipefail; ") + script};
}

// A reference server, a signed-in command line and a website of its own: per-user folders,
// keychain item and root folder apart from every other world of this run.
struct World {
    DevServer server {{QStringLiteral("--unpack-delay-ms"), QStringLiteral("0")}};
    QString root;
    QString token;
    QString vantle;
    QString envFile;
    QMap<QString, QString> environment;
    SiteModel site {SiteModel::Fields {}};

    World(const QString &parent, const QString &name, const QString &buildDir)
        : root(parent + '/' + name)
        , vantle(buildDir + "/src/cli/vantle")
        , envFile(parent + '/' + name + "/bench.env")
    {
        if (!server.isRunning())
            qFatal("reference server: %s", qPrintable(server.errorText()));
        for (const char *folder : {"home", "config", "data", "cache", "sites"})
            QDir().mkpath(root + '/' + folder);
        environment = {{"HOME", root + "/home"}, {"XDG_CONFIG_HOME", root + "/config"},
            {"XDG_DATA_HOME", root + "/data"}, {"XDG_CACHE_HOME", root + "/cache"},
            {"VANTLE_KEYCHAIN_SERVICE",
                QStringLiteral("Vantle Bench %1 %2").arg(QCoreApplication::applicationPid()).arg(name)}};
        token = server.accessToken();
        if (!server.writeEnvFile(envFile))
            qFatal("cannot write %s", qPrintable(envFile));
        cli({"login", "--with-token"}, token.toUtf8() + '\n');
        cli({"root", root + "/sites"});
        site = SiteModel::fromApiJson(server.createSite(name, {}));
    }
    ~World() { runOrDie(vantle, {"--env", envFile, "logout"}, {}, environment); }

    QString remoteFolder() const { return server.dataDir() + "/sites/" + site.pid(); }
    QString localFolder() const { return root + "/sites/" + site.slug(); }
    QString errors() const { return root + "/stderr.txt"; }
    QStringList command(const QStringList &arguments) const
    {
        // TRANSFER_BENCH_WRAP="strace -f -ttt …" runs every command under a tracer or profiler, to
        // see where a figure's time goes.
        const QStringList wrap = qEnvironmentVariable("TRANSFER_BENCH_WRAP").split(' ', Qt::SkipEmptyParts);
        return wrap + QStringList {vantle, "--env", envFile} + arguments;
    }
    void cli(const QStringList &arguments, const QByteArray &input = {})
    {
        runOrDie(vantle, QStringList {"--env", envFile} + arguments, input, environment);
    }
    Measured ours(const std::function<void()> &prepare, const QStringList &arguments)
    {
        return bestRun(kRuns, prepare, command(arguments), environment, errors());
    }
    Measured once(const QStringList &arguments) { return bestRun(1, {}, command(arguments), environment, errors()); }
    Measured reference(const std::function<void()> &prepare, const QString &script)
    {
        return bestRun(kRuns, prepare, shell(script), environment, errors());
    }
    // The command line's resident size when it starts and does next to nothing.
    double idleMiB() { return bestRun(1, {}, command({"root"}), environment, errors()).peakMiB; }
    double startSeconds() { return bestRun(kRuns, {}, command({"root"}), environment, errors()).seconds; }
    QString auth() const { return shellQuoted("Authorization: Bearer " + token); }
    QString api(const QString &path) const { return shellQuoted(server.apiBaseUrl() + path); }
    // One GET of the site's file list, as the command line asks for it.
    double listingSeconds()
    {
        return reference(
            {}, QStringLiteral("curl -sf -o /dev/null -H %1 %2").arg(auth(), api("/sites/files/" + site.pid())))
            .seconds;
    }
    // The requests the server received during work, by kind ("GET /v1/sites/files" ×2 …).
    QString requestsDuring(const std::function<void()> &work)
    {
        server.clearRecords();
        work();
        QMap<QString, int> counts;
        for (const QJsonValue &request : server.requests()) {
            QString path = request["path"].toString();
            if (!site.pid().isEmpty())
                path.replace(site.pid(), QStringLiteral("PID"));
            if (path.startsWith(QStringLiteral("/downloads/")))
                path = QStringLiteral("/downloads/TOKEN.zip");
            ++counts[request["method"].toString() + ' ' + path];
        }
        QStringList kinds;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            kinds << QStringLiteral("%1x%2").arg(it.key()).arg(it.value());
        return kinds.join(QStringLiteral(", "));
    }
};

QString pathsJson(const QStringList &paths)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonObject {{"files", QJsonArray::fromStringList(paths)}}).toJson(QJsonDocument::Compact));
}

// curl asking for an archive (POST with a body, or GET), fetching it and unzip writing it into
// a fresh folder: what moving the same files down costs without any of our bookkeeping.
QString curlAndUnzip(const World &world, const QString &call, const QString &bodyFile, const QString &into)
{
    const QString ask = bodyFile.isEmpty()
        ? QStringLiteral("curl -sf -H %1 %2").arg(world.auth(), world.api(call))
        : QStringLiteral("curl -sf -H %1 -H 'Content-Type: application/json' --data-binary @%2 %3")
              .arg(world.auth(), shellQuoted(bodyFile), world.api(call));
    const QString zip = shellQuoted(world.root + "/reference.zip");
    return QStringLiteral("rm -rf %1; url=$(%2 | sed 's/.*\"url\":\"\\([^\"]*\\)\".*/\\1/'); curl -sf -o %3 \"$url\"; "
                          "unzip -qo %3 -d %1; rm -f %3")
        .arg(shellQuoted(into), ask, zip);
}

void printParts(const char *name, const QStringList &parts)
{
    std::printf("bench: %s-parts %s\n", name, qPrintable(parts.join(' ')));
    std::fflush(stdout);
}

void printPeak(const char *name, const Measured &ours, double idle)
{
    std::printf("bench: %s-peak-MiB beyond-idle=%.1f (peak %.1f, idle %.1f) goal<=64\n", name, ours.peakMiB - idle,
        ours.peakMiB, idle);
    std::fflush(stdout);
}

QString seconds(const QString &name, double value)
{
    return QStringLiteral("%1=%2").arg(name).arg(value, 0, 'f', 4);
}

// The 1,000 files of a small website, downloaded by the command line.
QStringList fillSmallSite(World &world)
{
    QStringList paths;
    for (int i = 0; i < kChangedFiles; ++i) {
        paths << pagePath(i, false);
        writeOrDie(world.remoteFolder() + '/' + paths.last(), contentOf(quint64(i), kChangedBytes, false));
    }
    world.cli({"download", world.site.slug()});
    return paths;
}

void pushChanged(const QString &parent, const QString &buildDir)
{
    World world(parent, "push1000", buildDir);
    const QStringList paths = fillSmallSite(world);
    int round = 0;
    const auto editAll = [&] {
        ++round;
        for (int i = 0; i < kChangedFiles; ++i)
            writeOrDie(
                world.localFolder() + '/' + paths[i], contentOf(quint64(round * 100000 + i), kChangedBytes, false));
    };
    const Measured ours = world.ours(editAll, {"push", world.site.slug()});
    editAll();
    const QString requests = world.requestsDuring([&] { world.once({"push", world.site.slug()}); });

    // The same files, as the service takes them, in one multipart body.
    const QString config = world.root + "/upload.curl";
    {
        QFile file(config);
        file.open(QIODevice::WriteOnly);
        for (int i = 0; i < kChangedFiles; ++i)
            file.write(QStringLiteral("form = \"files[%1]=@%2\"\nform-string = \"paths[%1]=%3\"\n")
                           .arg(i)
                           .arg(world.localFolder() + '/' + paths[i], paths[i])
                           .toUtf8());
    }
    const QString upload
        = QStringLiteral("curl -sf -o /dev/null -H %1 -K %2 %3")
              .arg(world.auth(), shellQuoted(config), world.api("/sites/upload-files/" + world.site.pid()));
    const Measured reference = world.reference(editAll, upload);
    report("transfer-push-1000", ours.seconds, reference.seconds);

    const QString body = world.root + "/paths.json";
    writeOrDie(body, pathsJson(paths).toUtf8());
    const double syncBack
        = world
              .reference(
                  {}, curlAndUnzip(world, "/sites/download-files/" + world.site.pid(), body, world.root + "/back"))
              .seconds;
    const double hashing = world
                               .reference({},
                                   QStringLiteral("cd %1 && find . -type f -print0 | xargs -0 md5sum >/dev/null")
                                       .arg(shellQuoted(world.localFolder())))
                               .seconds;
    const double idle = world.idleMiB();
    printParts("transfer-push-1000",
        {seconds("start", world.startSeconds()), seconds("listing-each", world.listingSeconds()),
            seconds("md5sum", hashing), seconds("upload-wire", reference.seconds),
            seconds("download-back-curl-unzip", syncBack), QStringLiteral("requests=[%1]").arg(requests)});
    printPeak("transfer-push-1000", ours, idle);
}

void pullChanged(const QString &parent, const QString &buildDir)
{
    World world(parent, "pull1000", buildDir);
    const QStringList paths = fillSmallSite(world);
    int round = 0;
    const auto editAllOnService = [&] {
        ++round;
        for (int i = 0; i < kChangedFiles; ++i)
            writeOrDie(
                world.remoteFolder() + '/' + paths[i], contentOf(quint64(round * 100000 + i), kChangedBytes, false));
    };
    const Measured ours = world.ours(editAllOnService, {"pull", world.site.slug()});
    const QString body = world.root + "/paths.json";
    writeOrDie(body, pathsJson(paths).toUtf8());
    const Measured reference = world.reference(
        editAllOnService, curlAndUnzip(world, "/sites/download-files/" + world.site.pid(), body, world.root + "/ref"));
    report("transfer-pull-1000", ours.seconds, reference.seconds);

    editAllOnService();
    const QString requests = world.requestsDuring([&] { world.once({"pull", world.site.slug()}); });
    const double idle = world.idleMiB();
    printParts("transfer-pull-1000",
        {seconds("start", world.startSeconds()), seconds("listing-each", world.listingSeconds()),
            seconds("curl-unzip", reference.seconds), QStringLiteral("requests=[%1]").arg(requests)});
    printPeak("transfer-pull-1000", ours, idle);
}

void fullTransfers(const QString &parent, const QString &buildDir)
{
    World world(parent, "full200", buildDir);
    for (int i = 0; i < kLargeFiles; ++i) {
        const QString path = pagePath(i, true);
        writeOrDie(world.remoteFolder() + '/' + path, contentOf(quint64(i), kLargeBytes, path.endsWith(".png")));
    }
    world.cli({"download", world.site.slug()});
    // A full download sets the folder it replaces aside in the trash; that stays out of the figures.
    const auto emptyTrash = [&] { QDir(world.root + "/data/Trash").removeRecursively(); };

    const Measured oursDown = world.ours(emptyTrash, {"pull", world.site.slug(), "--full"});
    const QString into = world.root + "/reference-download";
    const Measured referenceDown
        = world.reference({}, curlAndUnzip(world, "/sites/download/" + world.site.pid(), {}, into));
    report("transfer-full-download-200MB", oursDown.seconds, referenceDown.seconds);
    emptyTrash();
    const QString downRequests = world.requestsDuring([&] { world.once({"pull", world.site.slug(), "--full"}); });
    emptyTrash();
    const QString archive = world.root + "/reference-upload.zip";
    const double fetchOnly
        = world
              .reference({},
                  QStringLiteral(
                      "url=$(curl -sf -H %1 %2 | sed 's/.*\"url\":\"\\([^\"]*\\)\".*/\\1/'); curl -sf -o %3 \"$url\"")
                      .arg(world.auth(), world.api("/sites/download/" + world.site.pid()), shellQuoted(archive)))
              .seconds;
    const double unzipOnly
        = world
              .reference(
                  {}, QStringLiteral("rm -rf %1; unzip -qo %2 -d %1").arg(shellQuoted(into), shellQuoted(archive)))
              .seconds;
    QDir(into).removeRecursively();
    const double idle = world.idleMiB();
    printParts("transfer-full-download-200MB",
        {seconds("start", world.startSeconds()), seconds("listing-each", world.listingSeconds()),
            seconds("curl-archive", fetchOnly), seconds("unzip", unzipOnly),
            QStringLiteral("requests=[%1]").arg(downRequests)});
    printPeak("transfer-full-download-200MB", oursDown, idle);

    // The upload: Info-ZIP packs the folder and curl posts it; the service unpacks it after it
    // has answered, which the command line waits for and curl does not.
    const Measured oursUp = world.ours({}, {"push", world.site.slug(), "--full"});
    const QString zipFolder
        = QStringLiteral("rm -f %1; cd %2 && zip -qr %1 .").arg(shellQuoted(archive), shellQuoted(world.localFolder()));
    const QString post = QStringLiteral("curl -sf -o /dev/null -H %1 -F archive=@%2 -F id=%3 %4")
                             .arg(world.auth(), shellQuoted(archive))
                             .arg(world.site.id())
                             .arg(world.api("/sites/zip"));
    // Each post is unpacked before the next run starts, and before the command line looks again.
    const auto unpacked = [&] { world.server.waitForUnpacking(); };
    const Measured referenceUp = world.reference(unpacked, zipFolder + " && " + post);
    unpacked();
    report("transfer-full-upload-200MB", oursUp.seconds, referenceUp.seconds);
    const QString upRequests = world.requestsDuring([&] { world.once({"push", world.site.slug(), "--full"}); });
    const double zipping = world.reference({}, zipFolder).seconds;
    double unpacking = 0;
    const double postOnly = world.reference(unpacked, post).seconds;
    {
        // How long after the answer the service lists every file again.
        QElapsedTimer timer;
        const Measured posted = spawnMeasured(shell(post), world.environment, world.errors());
        timer.start();
        world.server.waitForUnpacking();
        unpacking = timer.nsecsElapsed() / 1e9;
        Q_UNUSED(posted);
    }
    QFile::remove(archive);
    printParts("transfer-full-upload-200MB",
        {seconds("start", world.startSeconds()), seconds("listing-each", world.listingSeconds()),
            seconds("zip", zipping), seconds("curl-post", postOnly), seconds("service-unpack", unpacking),
            QStringLiteral("requests=[%1]").arg(upRequests)});
    printPeak("transfer-full-upload-200MB", oursUp, world.idleMiB());
}

} // namespace

int main(int argc, char **argv)
{
    TestEnvironment environment;
    QCoreApplication app(argc, argv);
    const QString buildDir = prepareBenchApplication();
    QTemporaryDir root;
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (only.isEmpty() || only == QLatin1String("push"))
        pushChanged(root.path(), buildDir);
    if (only.isEmpty() || only == QLatin1String("pull"))
        pullChanged(root.path(), buildDir);
    if (only.isEmpty() || only == QLatin1String("full"))
        fullTransfers(root.path(), buildDir);
    return 0;
}
