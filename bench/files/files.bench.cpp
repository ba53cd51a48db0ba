// Figures of the local-files engine next to the tools people would use instead:
// listing with hashes (cold and warm), createZip with archive sizes, extraction, and createZip
// of single large files with its peak memory.
#include "core/files/files.service.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <qcoro/qcorotask.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr int kFiles = 10000;
constexpr qint64 kTreeBytes = 200LL * 1000 * 1000;
constexpr qint64 kBigFileBytes = 1024LL * 1024 * 1024;
constexpr qint64 kBigTextBytes = 256LL * 1000 * 1000;

struct Measured {
    double seconds = 0;
    double peakMiB = 0;
};

// The high-water mark of a running process's resident memory, in MiB (0 once it has ended).
double peakMiBOf(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// Runs a command to its end: wall time and, when watched, the peak resident memory of that
// process alone (read while it runs: the rusage of a spawned child also counts its parent's
// pages from before the exec).
Measured runCommand(const QStringList &command, const QString &workingFolder = QString(), bool watchMemory = false)
{
    std::vector<QByteArray> arguments;
    for (const QString &argument : command)
        arguments.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const QString previous = QDir::currentPath();
    if (!workingFolder.isEmpty())
        QDir::setCurrent(workingFolder);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        qFatal("cannot start %s", argv[0]);
    int status = 0;
    double peak = 0;
    if (watchMemory) {
        while (waitpid(pid, &status, WNOHANG) == 0) {
            peak = std::max(peak, peakMiBOf(pid));
            usleep(5000);
        }
    } else {
        waitpid(pid, &status, 0);
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    QDir::setCurrent(previous);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        qFatal("%s failed", argv[0]);
    return {seconds, peak};
}

double timeOnce(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e9;
}

double bestOf(int runs, const std::function<double()> &measure)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i)
        best = std::min(best, measure());
    return best;
}

void report(const char *name, double ours, double reference)
{
    std::printf("bench: %s ours=%.4f ref=%.4f ratio=%.2f\n", name, ours, reference, ours / reference);
    std::fflush(stdout);
}

// Text-like content (words drawn from a small vocabulary), so archives compress as web
// sites do; quick to make.
QByteArray siteLikeContent(qint64 size, quint64 &seed)
{
    static const char *words[] = {"<div", "class=", "\"row\">", "</div>", "function", "return", "var", "const",
        "color:", "#fff;", "margin:", "0", "auto;", "<p>", "lorem", "ipsum", "dolor", "sit", "amet", "{", "}", "=>",
        "import", "export", "default", "\n", "\t"};
    QByteArray content;
    content.reserve(size + 16);
    while (content.size() < size) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        content += words[seed % (sizeof words / sizeof *words)];
        content += (seed >> 20) % 5 == 0 ? QByteArray::number(seed % 100000) : QByteArray(" ");
    }
    content.truncate(size);
    return content;
}

void generateTree(const QString &root)
{
    quint64 seed = 0x9e3779b97f4a7c15ULL;
    const qint64 average = kTreeBytes / kFiles;
    for (int i = 0; i < kFiles; ++i) {
        const QString folder
            = QStringLiteral("%1/section-%2/part-%3/leaf-%4").arg(root).arg(i % 10).arg(i / 10 % 10).arg(i / 100 % 4);
        if (i < 400)
            QDir().mkpath(folder);
        static const char *extensions[] = {"html", "css", "js", "svg", "txt"};
        QFile file(QStringLiteral("%1/file-%2.%3").arg(folder).arg(i).arg(extensions[i % 5]));
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write the tree");
        file.write(siteLikeContent(average / 2 + qint64(seed % quint64(average)), seed));
    }
}

void reportSize(const char *name, const QString &ours, const QString &reference)
{
    const double oursMB = QFileInfo(ours).size() / 1e6;
    const double referenceMB = QFileInfo(reference).size() / 1e6;
    std::printf("bench: %s ours=%.2fMB ref=%.2fMB ratio=%.3f\n", name, oursMB, referenceMB, oursMB / referenceMB);
    std::fflush(stdout);
}

// Content for a large file, made in blocks of 16 MiB.
QByteArray randomContent(qsizetype size, quint64 &seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i + 8 <= size; i += 8) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        std::memcpy(bytes.data() + i, &seed, 8);
    }
    return bytes;
}

QByteArray textContent(qsizetype size, quint64 &seed)
{
    return siteLikeContent(size, seed);
}

// createZip of a folder holding one large file, next to zip: time, peak memory, archive size.
void bigFileFigures(
    const QString &workFolder, const QString &name, qint64 bytes, QByteArray (*content)(qsizetype, quint64 &))
{
    const QString folder = workFolder + QStringLiteral("/") + name;
    QDir().mkpath(folder);
    {
        QFile file(folder + QStringLiteral("/content.bin"));
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write the big file");
        quint64 seed = 0x2545f4914f6cdd1dULL;
        constexpr qint64 kBlock = 16 * 1024 * 1024;
        for (qint64 written = 0; written < bytes; written += kBlock) {
            if (file.write(content(qsizetype(std::min(kBlock, bytes - written)), seed)) < 0)
                qFatal("cannot write the big file");
        }
    }
    // The ignore file createZip would add, made now so both sides archive the same folder.
    QFile ignoreFile(folder + QStringLiteral("/.vantleignore"));
    if (!ignoreFile.open(QIODevice::WriteOnly))
        qFatal("cannot write the ignore file");
    ignoreFile.close();
    const QString ourZip = workFolder + QStringLiteral("/") + name + QStringLiteral("-ours.zip");
    const QString referenceZip = workFolder + QStringLiteral("/") + name + QStringLiteral("-ref.zip");
    const Measured ours
        = runCommand({QCoreApplication::applicationFilePath(), "--zip-peak", folder, ourZip}, QString(), true);
    const Measured reference = runCommand({"zip", "-r", "-q", "-6", referenceZip, "."}, folder, true);
    const QByteArray figure = "files." + name.toUtf8();
    report(figure.constData(), ours.seconds, reference.seconds);
    std::printf("bench: %s-peak-MiB ours=%.1f ref=%.1f ratio=%.2f (limit 64 MiB: %s)\n", figure.constData(),
        ours.peakMiB, reference.peakMiB, ours.peakMiB / reference.peakMiB, ours.peakMiB < 64 ? "met" : "EXCEEDED");
    reportSize((figure + "-size").constData(), ourZip, referenceZip);
    QDir(folder).removeRecursively();
    QFile::remove(ourZip);
    QFile::remove(referenceZip);
}

int zipPeakChild(const QString &source, const QString &zipPath)
{
    FilesService service;
    QCoro::waitFor(service.createZip(source, zipPath));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "--zip-peak")
        return zipPeakChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));

    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/vantle-bench-files-XXXXXX"));
    const QString tree = work.path() + QStringLiteral("/tree");
    const double generation = timeOnce([&] { generateTree(tree); });
    std::fprintf(
        stderr, "[bench-files] generated %d files (~%lld MB) in %.1f s\n", kFiles, kTreeBytes / 1000000, generation);
    QElapsedTimer sinceGeneration;
    sinceGeneration.start();

    // The ignore file createZip would add is made first, so every figure sees the same tree.
    QCoro::waitFor(FilesService().createZip(tree, work.path() + QStringLiteral("/warmup.zip")));
    QFile::remove(work.path() + QStringLiteral("/warmup.zip"));

    // VANTLE_BENCH_FILES picks figures while iterating ("warm,zip"); all by default.
    const QStringList picked = qEnvironmentVariable("VANTLE_BENCH_FILES").split(QLatin1Char(','), Qt::SkipEmptyParts);
    const auto wanted = [&picked](const char *group) { return picked.isEmpty() || picked.contains(group); };

    // Cold: no hash known, every byte read (page cache warm for both sides).
    if (wanted("cold")) {
        const double coldOurs = bestOf(3, [&] {
            FilesService service({}, nullptr);
            return timeOnce([&] { QCoro::waitFor(service.getLocalFiles(tree)); });
        });
        const double coldReference = bestOf(3, [&] {
            return runCommand({"bash", "-c", "find . -type f -print0 | xargs -0 -P2 md5sum > /dev/null"}, tree).seconds;
        });
        report("files.list-cold-10k-200MB", coldOurs, coldReference);
    }

    // Warm: an unchanged tree whose hashes are known and old enough to be trusted.
    if (wanted("warm")) {
        FilesService warm({}, std::make_shared<FileHashCache>());
        QCoro::waitFor(warm.getLocalFiles(tree));
        const qint64 settle = FileHashCache::kRacyMarginNs / 1000000 + 300 - sinceGeneration.elapsed();
        if (settle > 0)
            QThread::msleep(settle);
        QCoro::waitFor(warm.getLocalFiles(tree));
        QCoro::waitFor(warm.getLocalFiles(tree));
        const double warmOurs = bestOf(5, [&] { return timeOnce([&] { QCoro::waitFor(warm.getLocalFiles(tree)); }); });
        const double warmReference = bestOf(5, [&] {
            return runCommand({"bash", "-c", "find . -type f -printf '%s %T@\\n' > /dev/null"}, tree).seconds;
        });
        report("files.list-warm-10k-200MB", warmOurs, warmReference);
    }

    // Archiving, and unpacking what was archived.
    if (wanted("zip")) {
        const QString ourZip = work.path() + QStringLiteral("/ours.zip");
        const QString referenceZip = work.path() + QStringLiteral("/reference.zip");
        FilesService service;
        const double zipOurs
            = bestOf(2, [&] { return timeOnce([&] { QCoro::waitFor(service.createZip(tree, ourZip)); }); });
        const double zipReference = bestOf(2, [&] {
            QFile::remove(referenceZip);
            return runCommand({"zip", "-r", "-q", "-6", referenceZip, "."}, tree).seconds;
        });
        report("files.createZip-10k-200MB", zipOurs, zipReference);
        reportSize("files.createZip-10k-200MB-size", ourZip, referenceZip);

        // Unpacking the same archive into a fresh folder each time.
        int round = 0;
        const auto freshFolder = [&] { return work.path() + QStringLiteral("/unpacked-%1").arg(++round); };
        const double unzipOurs = bestOf(2, [&] {
            const QString destination = freshFolder();
            const double seconds = timeOnce([&] { QCoro::waitFor(service.extractZip(destination, ourZip)); });
            QDir(destination).removeRecursively();
            return seconds;
        });
        const double unzipReference = bestOf(2, [&] {
            const QString destination = freshFolder();
            const double seconds = runCommand({"unzip", "-q", "-o", ourZip, "-d", destination}).seconds;
            QDir(destination).removeRecursively();
            return seconds;
        });
        report("files.extractZip-10k-200MB", unzipOurs, unzipReference);
    }
    QDir(tree).removeRecursively();

    // One large file at a time, each in a process of its own so its peak memory is its own:
    // media (random bytes, which nothing shrinks) and text that deflate must work on.
    if (wanted("big")) {
        bigFileFigures(work.path(), QStringLiteral("createZip-1GiB-random"), kBigFileBytes, randomContent);
        bigFileFigures(work.path(), QStringLiteral("createZip-256MB-text"), kBigTextBytes, textContent);
    }
    return 0;
}
