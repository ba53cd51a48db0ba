// Figures of the file comparison behind the compare view and `vantle diff`: a 1 MB HTML file
// with 100 scattered edits, compared on disk and fetched from the reference server, next to
// `diff -u` of the same two files as a whole process.
#include "bench-figures.h"
#include "core/compare/file-compare.service.h"
#include "core/compare/file-comparer.h"
#include "core/config/app-config.service.h"
#include "core/database/database.service.h"
#include "core/files/files.service.h"
#include "core/sites/sites.service.h"
#include "dev-server.h"
#include "file-contents.h"
#include "test-environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

constexpr int kEdits = 100;
constexpr int kRuns = 5;
constexpr qsizetype kSize = 1024 * 1024;

// About 1 MB of markup, one element a line, and the same with a word changed in kEdits lines
// spread over the whole file.
std::pair<QByteArray, QByteArray> htmlPair()
{
    QByteArrayList lines {"<!doctype html>", "<html><head><title>Catalogue</title></head><body>"};
    qsizetype size = 0;
    for (int i = 0; size < kSize; ++i) {
        lines << QByteArray("  <div class=\"item item-") + QByteArray::number(i) + "\"><p>Item " + QByteArray::number(i)
                + " of the catalogue, with a short description</p></div>";
        size += lines.last().size() + 1;
    }
    lines << "</body></html>";
    QByteArrayList edited = lines;
    const qsizetype step = lines.size() / kEdits;
    for (int k = 0; k < kEdits; ++k)
        edited[k * step + step / 2].replace("short", "longer");
    return {lines.join('\n') + '\n', edited.join('\n') + '\n'};
}

double diffU(const QString &a, const QString &b)
{
    return bestOf(kRuns, [&] {
        QProcess diff;
        diff.start(QStringLiteral("diff"), {QStringLiteral("-u"), a, b});
        diff.waitForFinished();
        if (diff.exitCode() != 1 || diff.readAllStandardOutput().isEmpty())
            qFatal("diff -u found no difference");
    });
}

int hunkLines(const FileComparison &comparison)
{
    int changed = 0;
    for (const DiffHunk &hunk : comparison.hunks)
        for (const DiffLine &line : hunk.lines)
            changed += line.kind != DiffLine::Kind::context;
    return changed;
}

} // namespace

int main(int argc, char **argv)
{
    TestEnvironment environment;
    QCoreApplication app(argc, argv);
    prepareBenchApplication();

    QTemporaryDir root;
    const auto [local, remote] = htmlPair();
    const QString localFile = root.filePath("site/index.html");
    const QString remoteFile = root.filePath("remote/index.html");
    writeOrDie(localFile, local);
    writeOrDie(remoteFile, remote);
    const double reference = diffU(localFile, remoteFile);

    // The comparer alone: what the view waits for before its first paint.
    CompareSide localSide;
    localSide.exists = true;
    localSide.file = localFile;
    CompareSide remoteSide = localSide;
    remoteSide.file = remoteFile;
    const double comparer = bestOf(kRuns, [&] {
        const FileComparison comparison = FileComparer::compare("index.html", localSide, remoteSide);
        if (hunkLines(comparison) != 2 * kEdits)
            qFatal("the comparer found %d changed lines", hunkLines(comparison));
    });
    report("compare-1mb-100-edits", comparer, reference);

    // The worst case the view meets: a word changed in every line, each line paired and marked.
    QByteArray rewritten = remote;
    rewritten.replace("Item", "Entry");
    const QString rewrittenFile = root.filePath("rewritten/index.html");
    writeOrDie(rewrittenFile, rewritten);
    CompareSide rewrittenSide = localSide;
    rewrittenSide.file = rewrittenFile;
    const double everyLine = bestOf(2, [&] { FileComparer::compare("index.html", localSide, rewrittenSide); });
    report("compare-1mb-every-line-changed", everyLine, diffU(localFile, rewrittenFile));

    // The same through the service: the file list, one archive from the reference server, the
    // unpacking and the comparison.
    DevServer server;
    if (!server.isRunning())
        qFatal("reference server: %s", qPrintable(server.errorText()));
    AppConfig config;
    config.apiBaseUrl = server.apiBaseUrl();
    const QString token = server.accessToken();
    SitesService sites(&config, [token] { return token; });
    FilesService files(IgnoreFileService {}, nullptr);
    DatabaseService database;
    await(database.init());
    const QJsonObject record = server.createSite("catalogue", {{"index.html", remote}});
    const SiteModel site = SiteModel::fromApiJson(record).copyWith({.localPath = root.filePath("site")});
    await(database.insertSite(site));
    FileCompareService service(&sites, &files, &database, root.filePath("compare"));
    const double fetched = bestOf(kRuns, [&] {
        const QList<FileComparison> comparisons = await(service.compare(site, {"index.html"}));
        if (comparisons.size() != 1 || hunkLines(comparisons.first()) != 2 * kEdits)
            qFatal("the service's comparison differs");
    });
    report("compare-fetched-1mb-100-edits", fetched, reference);
    return 0;
}
