/*
 * Flattens the hunks of a diff into one list of display rows. The constructor does the work: it
 * copies the lines into m_lines and builds rows that hold indices into it, a header row per hunk
 * followed by its context and changes. The layout decides whether a run of changes is stacked or
 * set side by side. The lookups then go through line(), which answers null when a row has nothing
 * on the side asked for.
 */
#include "core/screens/sites/compare/diff-rows.model.h"

#include <algorithm>

DiffRows::DiffRows(const QList<DiffHunk> &hunks, DiffLayout layout)
    : m_layout(layout)
{
    for (int hunk = 0; hunk < hunks.size(); ++hunk) {
        const DiffHunk &source = hunks.at(hunk);
        // Only the four numbers for the header are kept; the lines themselves go into m_lines.
        m_hunkHeads << DiffHunk {.localStart = source.localStart,
            .localCount = source.localCount,
            .remoteStart = source.remoteStart,
            .remoteCount = source.remoteCount};
        m_rows << Row {.hunk = hunk};
        const QList<DiffLine> &lines = source.lines;
        qsizetype at = 0;
        while (at < lines.size()) {
            const DiffLine &first = lines.at(at);
            if (first.kind == DiffLine::Kind::context) {
                m_lines << first;
                // A context line is stored once, and both sides of its row point at the same
                // index.
                m_rows << Row {.local = int(m_lines.size() - 1), .remote = int(m_lines.size() - 1)};
                ++at;
                continue;
            }
            QList<int> removed;
            QList<int> added;
            // Gathers the whole run up to the next context line or the hunk's end, sorted by kind.
            // The first line is known not to be context, so at moves on by at least one and the
            // outer loop ends.
            for (; at < lines.size() && lines.at(at).kind != DiffLine::Kind::context; ++at) {
                m_lines << lines.at(at);
                (lines.at(at).kind == DiffLine::Kind::removed ? removed : added) << int(m_lines.size() - 1);
            }
            // Stacked layout: all removed lines of the run come before all added ones, one line
            // per row.
            if (layout == DiffLayout::unified) {
                for (const int line : std::as_const(removed))
                    m_rows << Row {.local = line};
                for (const int line : std::as_const(added))
                    m_rows << Row {.remote = line};
                continue;
            }
            // Pairs by position and fills the shorter side with -1: three removed and one added
            // line give three rows, the last two with no remote line.
            for (qsizetype pair = 0; pair < std::max(removed.size(), added.size()); ++pair)
                m_rows << Row {.local = pair < removed.size() ? removed.at(pair) : -1,
                    .remote = pair < added.size() ? added.at(pair) : -1};
        }
    }
    for (const DiffLine &line : std::as_const(m_lines))
        m_widestNumber = std::max({m_widestNumber, line.localNumber, line.remoteNumber});
}

QString DiffRows::hunkHeader(int hunk) const
{
    // The index must belong to an existing hunk; unlike line(), this does no range check.
    const DiffHunk &h = m_hunkHeads.at(hunk);
    return QStringLiteral("@@ -%1,%2 +%3,%4 @@")
        .arg(h.localStart)
        .arg(h.localCount)
        .arg(h.remoteStart)
        .arg(h.remoteCount);
}

const DiffLine *DiffRows::line(int row, Side side) const
{
    if (row < 0 || row >= m_rows.size())
        return nullptr;
    const int index = side == Side::local ? m_rows.at(row).local : m_rows.at(row).remote;
    // The pointer leads into m_lines, so it must not be kept longer than this object.
    return index >= 0 ? &m_lines.at(index) : nullptr;
}

const DiffLine *DiffRows::unifiedLine(int row) const
{
    const DiffLine *local = line(row, Side::local);
    // The local line wins, so a side-by-side row pairing a removed with an added line yields the
    // removed one.
    return local ? local : line(row, Side::remote);
}

DiffRows::Gutter DiffRows::gutter(int row) const
{
    const DiffLine *shown = unifiedLine(row);
    if (!shown)
        return {};
    // Line numbers of zero or less are shown as blank.
    const auto number = [](int value) { return value > 0 ? QString::number(value) : QString(); };
    QString marker;
    if (shown->kind == DiffLine::Kind::removed)
        marker = QStringLiteral("−");
    else if (shown->kind == DiffLine::Kind::added)
        marker = QStringLiteral("+");
    return Gutter {
        .marker = marker, .localNumber = number(shown->localNumber), .remoteNumber = number(shown->remoteNumber)};
}

int DiffRows::firstChangedRow() const
{
    int firstChange = -1;
    for (int row = 0; row < m_rows.size(); ++row) {
        for (const Side side : {Side::local, Side::remote}) {
            const DiffLine *shown = line(row, side);
            if (!shown || shown->kind == DiffLine::Kind::context)
                continue;
            // A row with marked changed parts wins at once, even over an earlier change without
            // marks: with a plain change in row 2 and a marked one in row 5 the result is 5.
            // Without the marked one it is 2, and without changes -1.
            if (!shown->changed.isEmpty())
                return row;
            if (firstChange < 0)
                firstChange = row;
        }
    }
    return firstChange;
}
