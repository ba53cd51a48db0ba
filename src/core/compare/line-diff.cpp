#include "core/compare/line-diff.h"

#include <QHash>
#include <dtl/dtl.hpp>
#include <vector>

namespace {

// Sequences longer than this make dtl keep its path memory bounded; the edit script stays exact
// enough for a view (it may be longer than the shortest one on very different files).
constexpr size_t kHugeSequence = 100'000;
// Lines longer than this (minified files) are marked by their common beginning and end only.
constexpr qsizetype kLongLine = 4096;

enum class Op { common, removed, added };

struct Step {
    Op op;
    int local; // 0-based index into the local lines (its next line for an added step)
    int remote;
};

// The edit script of two sequences as steps, each run of changes with its removals first.
template <typename Element> std::vector<Step> editScript(const std::vector<Element> &a, const std::vector<Element> &b)
{
    dtl::Diff<Element> diff(a, b);
    if (a.size() + b.size() > kHugeSequence)
        diff.onHuge();
    diff.compose();
    std::vector<Step> steps;
    steps.reserve(std::max(a.size(), b.size()));
    std::vector<Step> added;
    int i = 0;
    int j = 0;
    const auto flushAdded = [&] {
        steps.insert(steps.end(), added.begin(), added.end());
        added.clear();
    };
    for (const auto &[element, info] : diff.getSes().getSequence()) {
        (void)element;
        switch (info.type) {
        case dtl::SES_COMMON:
            flushAdded();
            steps.push_back({Op::common, i++, j++});
            break;
        case dtl::SES_DELETE:
            steps.push_back({Op::removed, i++, j});
            break;
        case dtl::SES_ADD:
            added.push_back({Op::added, i, j++});
            break;
        }
    }
    flushAdded();
    return steps;
}

// The edit script of two files' line numbers (ids below idCount). A line that occurs nowhere in
// the other file can never be common, so it is set aside before the diff, as GNU diff does: the
// script stays minimal, and a file whose lines all changed costs a pass instead of the diff's
// worst case.
std::vector<Step> lineScript(const std::vector<int> &a, const std::vector<int> &b, int idCount)
{
    std::vector<char> inA(size_t(idCount), 0);
    std::vector<char> inB(size_t(idCount), 0);
    for (int id : a)
        inA[size_t(id)] = 1;
    for (int id : b)
        inB[size_t(id)] = 1;
    std::vector<int> keptA;
    std::vector<int> keptB;
    std::vector<int> reducedA;
    std::vector<int> reducedB;
    for (size_t i = 0; i < a.size(); ++i)
        if (inB[size_t(a[i])]) {
            keptA.push_back(int(i));
            reducedA.push_back(a[i]);
        }
    for (size_t j = 0; j < b.size(); ++j)
        if (inA[size_t(b[j])]) {
            keptB.push_back(int(j));
            reducedB.push_back(b[j]);
        }
    std::vector<Step> steps;
    steps.reserve(std::max(a.size(), b.size()));
    int i = 0;
    int j = 0;
    // Between two common lines: the removals, then the additions.
    const auto changesUpTo = [&](int localEnd, int remoteEnd) {
        for (; i < localEnd; ++i)
            steps.push_back({Op::removed, i, j});
        for (; j < remoteEnd; ++j)
            steps.push_back({Op::added, i, j});
    };
    for (const Step &step : editScript(reducedA, reducedB)) {
        if (step.op != Op::common)
            continue;
        const int local = keptA[size_t(step.local)];
        const int remote = keptB[size_t(step.remote)];
        changesUpTo(local, remote);
        steps.push_back({Op::common, i++, j++});
    }
    changesUpTo(int(a.size()), int(b.size()));
    return steps;
}

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// Words, runs of blanks, and each other character on its own, with their positions.
std::vector<QStringView> tokens(const QString &line)
{
    std::vector<QStringView> result;
    const QStringView text(line);
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype end = i + 1;
        if (isWordChar(text[i])) {
            while (end < text.size() && isWordChar(text[end]))
                ++end;
        } else if (text[i].isSpace()) {
            while (end < text.size() && text[end].isSpace())
                ++end;
        }
        result.push_back(text.sliced(i, end - i));
        i = end;
    }
    return result;
}

void addSpan(QList<ChangedSpan> &spans, int start, int length)
{
    if (!spans.isEmpty() && spans.last().start + spans.last().length == start)
        spans.last().length += length;
    else
        spans.append({start, length});
}

std::pair<QList<ChangedSpan>, QList<ChangedSpan>> middleSpans(const QString &removed, const QString &added)
{
    const qsizetype shorter = std::min(removed.size(), added.size());
    qsizetype prefix = 0;
    while (prefix < shorter && removed[prefix] == added[prefix])
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < shorter - prefix && removed[removed.size() - 1 - suffix] == added[added.size() - 1 - suffix])
        ++suffix;
    QList<ChangedSpan> a;
    QList<ChangedSpan> b;
    if (removed.size() - prefix - suffix > 0)
        a.append({int(prefix), int(removed.size() - prefix - suffix)});
    if (added.size() - prefix - suffix > 0)
        b.append({int(prefix), int(added.size() - prefix - suffix)});
    return {a, b};
}

DiffLine lineOf(const Step &step, const DecodedText &local, const DecodedText &remote)
{
    DiffLine line;
    switch (step.op) {
    case Op::common:
        line.kind = DiffLine::Kind::context;
        line.text = local.line(step.local).toString();
        line.localNumber = step.local + 1;
        line.remoteNumber = step.remote + 1;
        break;
    case Op::removed:
        line.kind = DiffLine::Kind::removed;
        line.text = local.line(step.local).toString();
        line.localNumber = step.local + 1;
        break;
    case Op::added:
        line.kind = DiffLine::Kind::added;
        line.text = remote.line(step.remote).toString();
        line.remoteNumber = step.remote + 1;
        break;
    }
    return line;
}

// Pairs the n-th removed line of each run of changes with its n-th added line.
void markChangedWords(QList<DiffLine> &lines)
{
    qsizetype i = 0;
    while (i < lines.size()) {
        if (lines[i].kind == DiffLine::Kind::context) {
            ++i;
            continue;
        }
        const qsizetype removedStart = i;
        while (i < lines.size() && lines[i].kind == DiffLine::Kind::removed)
            ++i;
        const qsizetype addedStart = i;
        while (i < lines.size() && lines[i].kind == DiffLine::Kind::added)
            ++i;
        const qsizetype pairs = std::min(addedStart - removedStart, i - addedStart);
        for (qsizetype k = 0; k < pairs; ++k) {
            auto [removed, added] = LineDiff::changedSpans(lines[removedStart + k].text, lines[addedStart + k].text);
            lines[removedStart + k].changed = std::move(removed);
            lines[addedStart + k].changed = std::move(added);
        }
    }
}

// A hunk's start as `diff -u` writes it: its first line, or the line before it when it has none.
int startOf(int firstIndex, int count)
{
    return count > 0 ? firstIndex + 1 : firstIndex;
}

} // namespace

namespace LineDiff {

std::pair<QList<ChangedSpan>, QList<ChangedSpan>> changedSpans(const QString &removed, const QString &added)
{
    if (removed.size() > kLongLine || added.size() > kLongLine)
        return middleSpans(removed, added);
    const std::vector<QStringView> a = tokens(removed);
    const std::vector<QStringView> b = tokens(added);
    QList<ChangedSpan> removedSpans;
    QList<ChangedSpan> addedSpans;
    for (const Step &step : editScript(a, b)) {
        if (step.op == Op::removed) {
            const QStringView token = a[size_t(step.local)];
            addSpan(removedSpans, int(token.data() - removed.constData()), int(token.size()));
        } else if (step.op == Op::added) {
            const QStringView token = b[size_t(step.remote)];
            addSpan(addedSpans, int(token.data() - added.constData()), int(token.size()));
        }
    }
    return {removedSpans, addedSpans};
}

QList<DiffHunk> hunks(const DecodedText &local, const DecodedText &remote)
{
    // Each distinct line (with its ending) becomes a number: the diff then compares integers.
    QHash<QStringView, int> ids;
    const auto numbered = [&ids](const DecodedText &text) {
        std::vector<int> sequence;
        sequence.reserve(text.lines.size());
        for (qsizetype i = 0; i < text.lineCount(); ++i) {
            const QStringView key = text.lineWithEnding(i);
            auto known = ids.constFind(key);
            if (known == ids.constEnd())
                known = ids.insert(key, int(ids.size()));
            sequence.push_back(*known);
        }
        return sequence;
    };
    const std::vector<int> a = numbered(local);
    const std::vector<int> b = numbered(remote);
    const std::vector<Step> steps = lineScript(a, b, int(ids.size()));

    QList<DiffHunk> result;
    size_t next = 0;
    while (next < steps.size()) {
        while (next < steps.size() && steps[next].op == Op::common)
            ++next;
        if (next == steps.size())
            break;
        // From the first change: back three lines, then on until three lines past a change are
        // followed by a gap of more than six unchanged lines (two hunks' context would touch).
        const size_t begin = next >= size_t(kContext) ? next - kContext : 0;
        size_t lastChange = next;
        size_t i = next;
        while (i < steps.size()) {
            if (steps[i].op != Op::common) {
                lastChange = i;
                ++i;
                continue;
            }
            if (i - lastChange > size_t(2 * kContext))
                break;
            ++i;
        }
        const size_t end = std::min(steps.size(), lastChange + 1 + kContext);
        DiffHunk hunk;
        for (size_t k = begin; k < end; ++k) {
            const Step &step = steps[k];
            hunk.lines.append(lineOf(step, local, remote));
            if (step.op != Op::added)
                ++hunk.localCount;
            if (step.op != Op::removed)
                ++hunk.remoteCount;
        }
        hunk.localStart = startOf(steps[begin].local, hunk.localCount);
        hunk.remoteStart = startOf(steps[begin].remote, hunk.remoteCount);
        markChangedWords(hunk.lines);
        result.append(std::move(hunk));
        next = end;
    }
    return result;
}

} // namespace LineDiff
