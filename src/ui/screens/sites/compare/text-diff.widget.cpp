/*
 * Shows diff hunks as wrapped rows in a vertically scrolling viewport. The rows of both layouts
 * are built once; arrange() picks one of them, wraps the lines to get the row heights and sums
 * these into m_tops, which scrolling and painting read. measure() must therefore run before
 * arrange(), and m_tops stays empty until the first resize, which is why many methods check it.
 * Scrolling done by the view itself is marked with m_placing, so that other scrolling ends the
 * following of the first change.
 */
#include "ui/screens/sites/compare/text-diff.widget.h"

#include "core/screens/sites/compare/line-wrap.h"
#include "ui/screens/sites/compare/diff-row.painter.h"
#include "ui/theme/current-theme.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

TextDiffWidget::TextDiffWidget(const QList<DiffHunk> &hunks, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_unified(hunks, DiffLayout::unified)
    , m_sideBySide(hunks, DiffLayout::sideBySide)
    , m_rows(&m_unified)
{
    setAccessibleName(QStringLiteral("Differences"));
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    // One list serves both layouts: wrapped() and rowHeight() look a line up by the same index
    // whichever rows are shown, so both DiffRows must keep their lines in the same order.
    m_shown.reserve(m_unified.lines().size());
    for (const DiffLine &line : m_unified.lines())
        m_shown << LineWrap::shown(line.text);
    measure();
    CurrentTheme::follow(this, [this] { viewport()->update(); });
}

void TextDiffWidget::measure()
{
    m_font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    m_font.setPixelSize(12);
    const QFontMetrics metrics(m_font);
    // At least 1, so a font that reports no width cannot pass a zero character width on to
    // DiffColumns.
    m_charWidth = std::max(1, metrics.horizontalAdvance(QLatin1Char('0')));
    m_lineHeight = metrics.height() + 4;
}

void TextDiffWidget::setChosenLayout(std::optional<DiffLayout> layout)
{
    m_chosen = layout;
    // Before the first resize there is no width to lay the rows out for.
    if (!m_tops.isEmpty())
        arrange();
}

void TextDiffWidget::arrange()
{
    // Without a chosen layout, a viewport 720 wide shows side by side and one 719 wide shows
    // unified.
    const int width = viewport()->width();
    const DiffLayout layout
        = m_chosen.value_or(width >= kSideBySideWidth ? DiffLayout::sideBySide : DiffLayout::unified);
    const DiffRows *rows = layout == DiffLayout::unified ? &m_unified : &m_sideBySide;
    const DiffColumns columns = DiffColumns::make(layout, width, rows->widestNumber(), m_charWidth);
    // When neither the rows nor the width changed, the heights still hold, so a resize in height
    // alone costs no new wrapping.
    const bool changedLayout = rows != m_rows;
    if (!changedLayout && !m_tops.isEmpty() && columns.width == m_columns.width)
        return;
    // What is at the top stays at the top when the rows change their heights or their layout.
    const DiffRows::Row top
        = m_tops.isEmpty() ? DiffRows::Row {} : m_rows->rows().at(rowAt(verticalScrollBar()->value()));
    // Row numbers differ between the layouts, so the old top row is found again by content: a
    // header by its hunk, another row by a line index it shares on either side. A removed line at
    // the top of the unified view thus finds the side-by-side row that has it on the left.
    const auto shows = [&top](const DiffRows::Row &row) {
        if (top.isHeader())
            return row.hunk == top.hunk;
        return (top.local >= 0 && row.local == top.local) || (top.remote >= 0 && row.remote == top.remote);
    };
    const auto found = std::find_if(rows->rows().cbegin(), rows->rows().cend(), shows);
    const int topRow = found == rows->rows().cend() ? 0 : int(found - rows->rows().cbegin());
    // The old top row had to be read before this point, while m_tops and the scroll value still
    // described the old rows. rowHeight() reads m_rows and m_columns, so both are set before the
    // loop.
    m_rows = rows;
    m_columns = columns;
    // Heights of 20, 40 and 20 give tops of 0, 20, 60 and 80; the last entry is the height of all
    // rows together.
    m_tops.resize(m_rows->rows().size() + 1);
    m_tops[0] = 0;
    for (int row = 0; row < m_rows->rows().size(); ++row)
        m_tops[row + 1] = m_tops.at(row) + rowHeight(row);
    // The range comes first, because the scroll bar clamps a new value to it.
    updateScrollBar();
    if (m_followsFirstChange)
        showFirstChange();
    else
        place(m_tops.at(topRow));
    viewport()->update();
    // Emitted last, when the rows, tops and scroll position already belong to the new layout.
    if (changedLayout)
        Q_EMIT layoutShown(layout);
}

// The side with more pieces decides: three on the left and one on the right make the row three
// lines high. A header takes one line.
int TextDiffWidget::rowHeight(int row) const
{
    const DiffRows::Row &shown = m_rows->rows().at(row);
    if (shown.isHeader())
        return m_lineHeight;
    int pieces = 1;
    for (const Side side : {Side::local, Side::remote}) {
        const int index = side == Side::local ? shown.local : shown.remote;
        if (index >= 0)
            pieces = std::max(pieces, LineWrap::count(m_shown.at(index), m_columns.textColumns(side)));
    }
    return pieces * m_lineHeight;
}

// Wraps anew on each call with the current columns, so a result should not be kept across
// arrange().
std::optional<WrappedLine> TextDiffWidget::wrapped(int row, Side side) const
{
    if (row < 0 || row >= m_rows->rows().size())
        return std::nullopt;
    const DiffRows::Row &shown = m_rows->rows().at(row);
    const int index = side == Side::local ? shown.local : shown.remote;
    if (index < 0)
        return std::nullopt;
    return WrappedLine(m_rows->lines().at(index), m_shown.at(index), m_columns.textColumns(side));
}

// Needs a filled m_tops. With tops 0, 20, 60 and 80, y = 30 gives row 1. The final entry is left
// out of the search, so a y past the end gives the last row, 2.
int TextDiffWidget::rowAt(int y) const
{
    // The last row that starts at or above y.
    const auto after = std::upper_bound(m_tops.cbegin(), m_tops.cend() - 1, y);
    return std::max(0, int(after - m_tops.cbegin()) - 1);
}

QStringList TextDiffWidget::shownPieces(int row, Side side) const
{
    const std::optional<WrappedLine> line = wrapped(row, side);
    return line ? line->pieces() : QStringList();
}

QRect TextDiffWidget::rowRect(int row) const
{
    if (row < 0 || row >= m_rows->rows().size() || m_tops.isEmpty())
        return {};
    const int top = m_tops.at(row) - verticalScrollBar()->value();
    return QRect(0, top, viewport()->width(), m_tops.at(row + 1) - m_tops.at(row));
}

// Marks outside the viewport are dropped, so a valid span in a row that is scrolled away gives an
// empty list.
QList<QRect> TextDiffWidget::spanRects(int row, Side side, int span) const
{
    const std::optional<WrappedLine> line = wrapped(row, side);
    if (!line || span < 0 || span >= line->line().changed.size())
        return {};
    const QPoint origin(m_columns.textLeft(side), rowRect(row).top());
    QList<QRect> found;
    for (const QRect &mark : line->spanRects(line->line().changed.at(span), origin, QFontMetrics(m_font), m_lineHeight))
        if (mark.intersects(viewport()->rect()))
            found << mark;
    return found;
}

// Counts one line for each row and at most 40 rows: 100 rows of 18 pixels ask for 40 * 18 + 2 =
// 722.
QSize TextDiffWidget::sizeHint() const
{
    // Without wrapping: the rows' heights depend on the width the layout gives.
    return QSize(860, int(std::min<qsizetype>(m_rows->rows().size(), 40)) * m_lineHeight + 2);
}

// An explicit jump ends the following of the first change, even when the row is out of range.
void TextDiffWidget::scrollToRow(int row)
{
    if (row >= 0 && row < m_rows->rows().size() && !m_tops.isEmpty())
        verticalScrollBar()->setValue(m_tops.at(row));
    m_followsFirstChange = false;
}

void TextDiffWidget::updateScrollBar()
{
    if (m_tops.isEmpty())
        return;
    const int height = std::max(1, viewport()->height());
    // A smaller range can move the value, which calls scrollContentsBy(); the flag keeps that from
    // counting as the user's scrolling.
    m_placing = true;
    // Rows 1000 pixels high in a viewport of 300 scroll up to 700; rows that fit give a range of
    // 0.
    verticalScrollBar()->setRange(0, std::max(0, m_tops.last() - height));
    m_placing = false;
    verticalScrollBar()->setPageStep(height);
    verticalScrollBar()->setSingleStep(m_lineHeight);
}

void TextDiffWidget::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    arrange();
    // arrange() may have returned early, yet a new height still changes the range and what fits in
    // view.
    updateScrollBar();
    if (m_followsFirstChange)
        showFirstChange();
}

void TextDiffWidget::place(int value)
{
    m_placing = true;
    verticalScrollBar()->setValue(value);
    m_placing = false;
}

// With 20-pixel lines in a 300-pixel viewport, a change at 280 still fits, so the view stays at
// the top; one at 400 scrolls to 360, two lines above it.
void TextDiffWidget::showFirstChange()
{
    const int row = m_rows->firstChangedRow();
    if (row < 0 || m_tops.isEmpty() || viewport()->height() <= 0)
        return;
    // The piece that holds the first changed word (a minified page is one long line), else the
    // line's first piece.
    int top = m_tops.at(row);
    // The local side is asked first, and the first side that has changed words decides.
    for (const Side side : {Side::local, Side::remote}) {
        const std::optional<WrappedLine> line = wrapped(row, side);
        if (!line || line->line().changed.isEmpty())
            continue;
        const QList<QRect> marks = line->spanRects(
            line->line().changed.first(), QPoint(0, m_tops.at(row)), QFontMetrics(m_font), m_lineHeight);
        // Taking 1 off undoes the pixel that WrappedLine::spanRects() leaves free above a mark,
        // which gives the top of the piece.
        if (!marks.isEmpty())
            top = marks.first().top() - 1;
        break;
    }
    // A couple of lines of what comes before the change stay in view, for context.
    place(top + m_lineHeight <= viewport()->height() ? 0 : top - 2 * m_lineHeight);
}

void TextDiffWidget::scrollContentsBy(int, int)
{
    // Reached for any move of the scroll bar; place() and updateScrollBar() raise the flag around
    // their own.
    if (!m_placing)
        m_followsFirstChange = false;
    viewport()->update();
}

void TextDiffWidget::paintEvent(QPaintEvent *)
{
    const ThemeColorsExtension &colors = ThemeColorsX::themeColors();
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), colors.bg);
    if (m_tops.isEmpty())
        return;
    const DiffRowPainter rows(painter, m_columns, m_font, m_lineHeight);
    const int offset = verticalScrollBar()->value();
    // Starts with the row that covers the top edge, perhaps cut off, and stops at the first row
    // below the viewport.
    for (int row = rowAt(offset); row < m_rows->rows().size(); ++row) {
        const QRect box = rowRect(row);
        if (box.top() >= viewport()->height())
            break;
        const DiffRows::Row &shown = m_rows->rows().at(row);
        if (shown.isHeader()) {
            rows.paintHeader(box.top(), m_rows->hunkHeader(shown.hunk));
            continue;
        }
        if (m_rows->layout() == DiffLayout::unified) {
            // An unchanged line has both indexes and is taken from the local side. Dereferencing
            // wrapped() relies on a row that is no header having a line on at least one side.
            const Side side = shown.local >= 0 ? Side::local : Side::remote;
            rows.paintUnified(box.top(), box.height(), m_rows->gutter(row), *wrapped(row, side));
            continue;
        }
        for (const Side side : {Side::local, Side::remote}) {
            const std::optional<WrappedLine> line = wrapped(row, side);
            rows.paintSide(side, box.top(), box.height(), line ? &*line : nullptr);
        }
        // Drawn after both sides, so that their backgrounds do not cover it.
        painter.fillRect(QRect(viewport()->width() / 2, box.top(), 1, box.height()), colors.divider);
    }
}
