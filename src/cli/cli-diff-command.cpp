/*
 * Compares the local and remote versions of a website's files and shows the result as a unified
 * diff or as one JSON document. diff settles the paths, has changesOf detect the changes and fill
 * the remote file list, and passes both to the compare service. For the human output, textEndOf
 * then reads the compared files again in the background, since the hunks do not say whether a last
 * line has a line ending. Each comparison goes into the document, but only those that differ reach
 * printUnified and count for the exit status.
 */
#include "cli-commands.h"
#include "cli-output.h"
#include "core/compare/file-compare.service.h"
#include "core/compare/text-decoder.h"
#include "core/paths/path-guard.h"
#include "core/sites-manager/sites-manager.service.h"
#include "core/threads/background-work.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QSet>

namespace {

// These names are values in the JSON document, so renaming one changes what scripts read. Binary
// is also the answer for a kind the switch does not name.
QString kindName(FileComparison::Kind kind)
{
    switch (kind) {
    case FileComparison::Kind::text:
        return QStringLiteral("text");
    case FileComparison::Kind::image:
        return QStringLiteral("image");
    case FileComparison::Kind::binary:
        break;
    }
    return QStringLiteral("binary");
}

QString lineKindName(DiffLine::Kind kind)
{
    switch (kind) {
    case DiffLine::Kind::removed:
        return QStringLiteral("removed");
    case DiffLine::Kind::added:
        return QStringLiteral("added");
    case DiffLine::Kind::context:
        break;
    }
    return QStringLiteral("context");
}

QJsonObject sideJson(const CompareSide &side)
{
    QJsonObject json {
        {QStringLiteral("exists"), side.exists}, {QStringLiteral("changedSinceSync"), side.changedSinceSync}};
    // A missing side has only the two keys above, so a reader has to look at exists before it asks
    // for size or hash.
    if (!side.exists)
        return json;
    json.insert(QStringLiteral("file"), side.file);
    json.insert(QStringLiteral("size"), side.size);
    json.insert(QStringLiteral("modified"),
        side.modified ? QJsonValue(side.modified->toUTC().toString(Qt::ISODate)) : QJsonValue());
    json.insert(QStringLiteral("hash"), side.hash);
    json.insert(QStringLiteral("encoding"), side.encoding);
    json.insert(QStringLiteral("lineEnding"), side.lineEnding);
    return json;
}

QJsonObject hunkJson(const DiffHunk &hunk)
{
    QJsonArray lines;
    for (const DiffLine &line : hunk.lines) {
        // Stays an empty array for a line without changed spans, so the key is there on every
        // line.
        QJsonArray changed;
        for (const ChangedSpan &span : line.changed)
            changed.append(
                QJsonObject {{QStringLiteral("start"), span.start}, {QStringLiteral("length"), span.length}});
        lines.append(QJsonObject {{QStringLiteral("kind"), lineKindName(line.kind)},
            {QStringLiteral("text"), line.text}, {QStringLiteral("localNumber"), line.localNumber},
            {QStringLiteral("remoteNumber"), line.remoteNumber}, {QStringLiteral("changed"), changed}});
    }
    return {{QStringLiteral("localStart"), hunk.localStart}, {QStringLiteral("localCount"), hunk.localCount},
        {QStringLiteral("remoteStart"), hunk.remoteStart}, {QStringLiteral("remoteCount"), hunk.remoteCount},
        {QStringLiteral("lines"), lines}};
}

QJsonObject comparisonJson(const FileComparison &comparison)
{
    QJsonArray hunks;
    for (const DiffHunk &hunk : comparison.hunks)
        hunks.append(hunkJson(hunk));
    return {{QStringLiteral("path"), comparison.path}, {QStringLiteral("kind"), kindName(comparison.kind)},
        {QStringLiteral("identical"), comparison.identical},
        {QStringLiteral("lineEndingsOnly"), comparison.lineEndingsOnly},
        {QStringLiteral("local"), sideJson(comparison.local)}, {QStringLiteral("remote"), sideJson(comparison.remote)},
        {QStringLiteral("hunks"), hunks}};
}

// How a side's text ends: `diff -u` marks a last line without a line ending.
struct TextEnd {
    // The defaults also stand for a file that is missing, cannot be opened or does not decode as
    // text: unterminated stays false and no marker is printed.
    int lines = 0;
    bool unterminated = false;
};

TextEnd textEndOf(const CompareSide &side)
{
    QFile file(side.file);
    if (!side.exists || !file.open(QIODevice::ReadOnly))
        return {};
    const std::optional<DecodedText> text = TextDecoder::decode(file.readAll());
    if (!text || text->lines.empty())
        return {};
    return {int(text->lineCount()), text->lines.back().endingLength == 0};
}

struct TextEnds {
    TextEnd local;
    TextEnd remote;
};

bool differs(const FileComparison &comparison)
{
    // A path that exists on neither side is no difference, even when the comparison does not call
    // it identical: it is not printed and does not affect the exit status.
    return !comparison.identical && (comparison.local.exists || comparison.remote.exists);
}

// "@@ -a,b +c,d @@", with a count of one left out as `diff -u` does.
QString hunkHeader(const DiffHunk &hunk)
{
    // Start 5 with count 3 gives "5,3" and with count 1 gives "5", so such a pair reads "@@ -5,3
    // +5 @@". A count of 0 is written out.
    const auto range = [](int start, int count) {
        return count == 1 ? QString::number(start) : QStringLiteral("%1,%2").arg(start).arg(count);
    };
    return QStringLiteral("@@ -%1 +%2 @@")
        .arg(range(hunk.localStart, hunk.localCount), range(hunk.remoteStart, hunk.remoteCount));
}

void printUnified(CliOutput &output, const FileComparison &comparison, const TextEnds &ends)
{
    const QString &path = comparison.path;
    // Local is the old side and remote the new one, so "-" lines are local and "+" lines remote. A
    // file that exists only on the service starts with "--- /dev/null" and "+++ remote/" with its
    // path.
    output.diffLine(QStringLiteral("--- ")
        + (comparison.local.exists ? QStringLiteral("local/") + path : QStringLiteral("/dev/null")));
    output.diffLine(QStringLiteral("+++ ")
        + (comparison.remote.exists ? QStringLiteral("remote/") + path : QStringLiteral("/dev/null")));
    if (comparison.kind != FileComparison::Kind::text) {
        output.diffLine(QStringLiteral("Binary files differ"));
        return;
    }
    if (comparison.lineEndingsOnly) {
        output.diffLine(QStringLiteral("Only line endings differ (%1 → %2)")
                            .arg(comparison.local.lineEnding, comparison.remote.lineEnding));
        return;
    }
    // The missing side is tested first, because comparing encodings means something only when both
    // files exist.
    if (comparison.hunks.isEmpty()) {
        // An empty file on one side only, or the same lines in other bytes.
        if (!comparison.local.exists || !comparison.remote.exists)
            output.diffLine(QStringLiteral("Empty file"));
        else if (comparison.local.encoding != comparison.remote.encoding)
            output.diffLine(QStringLiteral("Only the encoding differs (%1 → %2)")
                                .arg(comparison.local.encoding, comparison.remote.encoding));
        else
            output.diffLine(QStringLiteral("Only a byte-order mark differs"));
        return;
    }
    for (const DiffHunk &hunk : comparison.hunks) {
        output.diffLine(hunkHeader(hunk), "36");
        for (const DiffLine &line : hunk.lines) {
            // With 10 local lines and no final line ending, ends.local is {10, true}, so the
            // marker follows the line whose localNumber is 10.
            const bool lastLocal = ends.local.unterminated && line.localNumber == ends.local.lines;
            const bool lastRemote = ends.remote.unterminated && line.remoteNumber == ends.remote.lines;
            bool unterminated = false;
            switch (line.kind) {
            case DiffLine::Kind::context:
                output.diffLine(QLatin1Char(' ') + line.text);
                unterminated = lastLocal || lastRemote;
                break;
            case DiffLine::Kind::removed:
                output.diffLine(QLatin1Char('-') + line.text, "31");
                // A removed line belongs to the local file alone and an added one to the remote
                // file alone, so each looks only at its own side's end.
                unterminated = lastLocal;
                break;
            case DiffLine::Kind::added:
                output.diffLine(QLatin1Char('+') + line.text, "32");
                unterminated = lastRemote;
                break;
            }
            if (unterminated)
                output.diffLine(QStringLiteral("\\ No newline at end of file"));
        }
    }
}

} // namespace

QCoro::Task<CliExit> CliCommands::diff()
{
    requireSignedIn();
    auto starting = manager();
    co_await std::move(starting);
    const SiteModel site = findSite(m_args.args.first());
    QStringList paths;
    // Given paths are checked before the changes are detected, so a path outside the website ends
    // with a usage error (2) without that work.
    for (const QString &given : m_args.args.mid(1)) {
        const std::optional<QString> path = PathGuard::cleanRelative(given);
        if (!path)
            throw CliError(CliExit::usage, QStringLiteral("%1 is not a path inside the website").arg(given));
        paths << *path;
    }
    // Needed even when paths were given: it refuses a website that is not downloaded, deleted on
    // the service or without its folder, and leaves the remote list in the cache read below.
    auto detecting = changesOf(site);
    const SyncResult changes = co_await std::move(detecting);
    if (paths.isEmpty()) {
        paths = changes.localPaths() + changes.remotePaths() + changes.conflictPaths();
        paths.sort();
    }
    // Keeps the first of each: "b.css a.css b.css" is compared as b.css, then a.css. Paths from
    // the command line keep their order; only the detected ones are sorted.
    paths.removeDuplicates();

    FileCompareService *comparer = m_manager->operations().review().fileCompare();
    // The list the detection just fetched: the comparison need not ask for it again.
    const QList<RemoteFileEntry> remoteFiles = m_manager->state().remoteFilesCache().value(site.pid());
    auto comparing = comparer->compare(site, paths, remoteFiles);
    const QList<FileComparison> comparisons = co_await std::move(comparing);
    // Only the human output marks unterminated last lines; the files are read again for it.
    QHash<QString, TextEnds> ends;
    if (!m_output->json()) {
        // The lambda holds its own copy of the list, so the background work does not depend on
        // this coroutine's variables.
        auto reading = runInBackground([comparisons] {
            QHash<QString, TextEnds> found;
            for (const FileComparison &comparison : comparisons)
                if (!comparison.hunks.isEmpty())
                    found.insert(comparison.path, {textEndOf(comparison.local), textEndOf(comparison.remote)});
            return found;
        });
        ends = co_await std::move(reading);
    }
    bool anyDiffers = false;
    QJsonArray files;
    for (const FileComparison &comparison : comparisons) {
        files.append(comparisonJson(comparison));
        if (!differs(comparison))
            continue;
        anyDiffers = true;
        // A comparison without an entry in ends gets the defaults, which print no marker. In JSON
        // mode this call writes nothing, because diffLine returns at once.
        printUnified(*m_output, comparison, ends.value(comparison.path));
    }
    m_output->document(QJsonObject {{QStringLiteral("site"), siteJson(site)}, {QStringLiteral("differs"), anyDiffers},
        {QStringLiteral("files"), files}});
    // Differences alone end with 0. Only --exit-code turns them into 1, the same number a failed
    // command gives.
    co_return anyDiffers &&m_args.has(QStringLiteral("--exit-code")) ? CliExit::failed : CliExit::done;
}
