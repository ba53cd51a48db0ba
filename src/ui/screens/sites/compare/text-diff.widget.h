#pragma once

#include "core/compare/file-comparison.model.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QList>

// The text differences of one file side by side: the local lines on the left, the service's
// on the right, each with its line numbers; removed and added lines on their washes and the
// words that changed on a deeper shade. One scroll area paints both panes, so they scroll in
// step, and it paints only the rows in view: a file of any length costs a screenful a frame.
class TextDiffWidget : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum class Side { local, remote };
    // One painted row: a hunk's header, or a line on each side (an index into lines(), -1
    // where that side has no line: the other side's line was removed or added there).
    struct Row {
        int hunk = -1;
        int local = -1;
        int remote = -1;
        bool isHeader() const { return hunk >= 0; }
    };

    explicit TextDiffWidget(QList<DiffHunk> hunks, QWidget *parent = nullptr);

    const QList<Row> &rows() const { return m_rows; }
    const QList<DiffLine> &lines() const { return m_lines; }
    // "@@ -12,7 +12,8 @@", as `diff -u` heads a hunk.
    QString hunkHeader(int hunk) const;
    // The line of a row on one side, or nothing where that side has none.
    const DiffLine *line(int row, Side side) const;
    // Where the row's changed span is painted, in the viewport's coordinates; empty when the
    // row or the span is out of view.
    QRect spanRect(int row, Side side, int span) const;
    int rowHeight() const { return m_rowHeight; }
    void scrollToRow(int row);

    // Room for the rows, up to a tall window's worth: the dialog grows with the file.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // The part of a line's text in view and where it starts.
    struct Visible {
        QString text;
        int firstColumn = 0;
        int x = 0;
    };
    void measure();
    // The line numbers' column: the widest number and a margin.
    int gutterWidth() const { return m_numberDigits * m_charWidth + 12; }
    void updateScrollBars();
    // Brings the first changed words into view, however far along their line they are
    // (a minified page is one long line).
    void showFirstChange();
    QRect paneRect(Side side, int y) const;
    QRect textRect(Side side, int y) const;
    Visible visiblePart(const DiffLine &line, const QRect &text) const;
    QRect spanRectIn(const DiffLine &line, const ChangedSpan &span, const QRect &text, const Visible &visible) const;
    void paintSide(QPainter &painter, Side side, int lineIndex, int y) const;

    QList<DiffHunk> m_hunks;
    QList<DiffLine> m_lines;
    QList<Row> m_rows;
    QFont m_font;
    int m_rowHeight = 18;
    int m_charWidth = 7;
    int m_numberDigits = 1;
    int m_widestColumns = 0;
    bool m_placed = false;
};
