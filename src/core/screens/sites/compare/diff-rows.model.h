#pragma once

#include "core/compare/file-comparison.model.h"

#include <QList>
#include <QString>

// How the compare view lays out a text's differences: one column with each line once (the
// removed and added lines after one another, as `diff -u` prints them), or the local file on the
// left facing the service's version on the right.
enum class DiffLayout { unified, sideBySide };

// The rows the compare view shows for the hunks of one text, in one layout, apart from painting:
// a hunk's header, or a line (an index into lines(), -1 on a side that has no line there).
// Unified: a context line has the same line on both sides, a removed line only the local side,
// an added line only the remote side. Side by side: the removed lines of a run of changes face
// its added lines pair by pair.
class DiffRows {
public:
    enum class Side { local, remote };
    struct Row {
        int hunk = -1;
        int local = -1;
        int remote = -1;
        bool isHeader() const { return hunk >= 0; }
    };
    // What the unified layout's gutter shows for a row: "−", "+" or nothing, and the line's
    // number in the local file and in the service's version (empty where the line is not there).
    struct Gutter {
        QString marker;
        QString localNumber;
        QString remoteNumber;
        bool operator==(const Gutter &) const = default;
    };

    DiffRows(const QList<DiffHunk> &hunks, DiffLayout layout);

    DiffLayout layout() const { return m_layout; }
    const QList<Row> &rows() const { return m_rows; }
    const QList<DiffLine> &lines() const { return m_lines; }
    // "@@ -12,7 +12,8 @@", as `diff -u` heads a hunk.
    QString hunkHeader(int hunk) const;
    // The line of a row on one side, or null where that side has none.
    const DiffLine *line(int row, Side side) const;
    // The line a unified row shows (its only one), or null for a header.
    const DiffLine *unifiedLine(int row) const;
    Gutter gutter(int row) const;
    // The largest line number, which sets the width of the number columns.
    int widestNumber() const { return m_widestNumber; }
    // The first row with changed words marked, or the first removed or added row; -1 without one.
    int firstChangedRow() const;

private:
    DiffLayout m_layout;
    QList<DiffHunk> m_hunkHeads;
    QList<DiffLine> m_lines;
    QList<Row> m_rows;
    int m_widestNumber = 1;
};
