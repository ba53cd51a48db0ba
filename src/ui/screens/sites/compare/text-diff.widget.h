#pragma once

#include "core/compare/file-comparison.model.h"
#include "core/screens/sites/compare/diff-rows.model.h"
#include "ui/screens/sites/compare/diff-columns.h"
#include "ui/screens/sites/compare/wrapped-line.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QList>
#include <QStringList>
#include <optional>

// The text differences of one file, unified (each line once, "−" and "+" in the gutter with
// both line numbers) or side by side (the local lines on the left, the service's on the right).
// Long lines wrap: the view scrolls only up and down, so no line's start ever leaves it. A
// narrow view shows the unified layout, a wide one side by side, unless a layout is chosen.
// Only the rows in view are painted: a file of any length costs a screenful a frame.
class TextDiffWidget : public QAbstractScrollArea {
    Q_OBJECT
public:
    using Side = DiffRows::Side;
    // From this width on, each side has room for a readable line: side by side.
    static constexpr int kSideBySideWidth = 720;

    explicit TextDiffWidget(const QList<DiffHunk> &hunks, QWidget *parent = nullptr);

    // The layout for a chosen one, or nothing to follow the view's width.
    void setChosenLayout(std::optional<DiffLayout> layout);
    DiffLayout shownLayout() const { return m_rows->layout(); }
    const DiffRows &diffRows() const { return *m_rows; }

    // The pieces a row's line on one side is painted in, top to bottom; empty without a line.
    QStringList shownPieces(int row, Side side) const;
    // The row in the viewport's coordinates (above or below it when out of view).
    QRect rowRect(int row) const;
    // Where the row's changed span is marked, in the viewport's coordinates: one rectangle for
    // each piece of the wrapped line it touches.
    QList<QRect> spanRects(int row, Side side, int span) const;
    int lineHeight() const { return m_lineHeight; }
    void scrollToRow(int row);

    // Room for the rows, up to a tall window's worth.
    QSize sizeHint() const override;

Q_SIGNALS:
    void layoutShown(DiffLayout layout);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void measure();
    // The layout for the width and the choice; the rows' heights for the width.
    void arrange();
    void updateScrollBar();
    // Brings the first changed words into view, scrolling down only as far as they need.
    void showFirstChange();
    // Scrolls for the view's own reasons, not the user's.
    void place(int value);
    int rowAt(int y) const;
    int rowHeight(int row) const;
    std::optional<WrappedLine> wrapped(int row, Side side) const;

    DiffRows m_unified;
    DiffRows m_sideBySide;
    const DiffRows *m_rows;
    // Each line as it is painted (tabs expanded), in the order of DiffRows::lines().
    QStringList m_shown;
    std::optional<DiffLayout> m_chosen;
    DiffColumns m_columns;
    // Where each row starts from the top of all rows; one more for the end of the last.
    QList<int> m_tops;
    QFont m_font;
    int m_lineHeight = 18;
    int m_charWidth = 7;
    // Until the user scrolls, the first change stays in view as the width or the layout changes.
    bool m_followsFirstChange = true;
    bool m_placing = false;
};
