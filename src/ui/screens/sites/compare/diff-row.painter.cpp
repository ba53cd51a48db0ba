/*
 * Paints the rows of a text diff with one painter, taking horizontal positions from DiffColumns
 * and the wrapped text from WrappedLine. A unified row has both numbers and a marker before its
 * line; a side by side row is painted one half at a time. Both ways end in paintLine, which lays
 * down the backgrounds and then the text.
 */
#include "ui/screens/sites/compare/diff-row.painter.h"

#include "ui/theme/current-theme.h"
#include "ui/theme/text-style-helpers.h"

#include <QPainter>

DiffRowPainter::DiffRowPainter(QPainter &painter, const DiffColumns &columns, const QFont &font, int lineHeight)
    : m_painter(painter)
    , m_columns(columns)
    , m_font(font)
    , m_metrics(font)
    , m_lineHeight(lineHeight)
{
}

void DiffRowPainter::paintHeader(int y, const QString &header) const
{
    const ThemeColorsExtension &colors = ThemeColorsX::themeColors();
    m_painter.fillRect(QRect(0, y, m_columns.width, m_lineHeight), colors.diffGutter);
    m_painter.setFont(m_font);
    m_painter.setPen(TextStyle().secondaryColor().resolvedColor());
    m_painter.drawText(
        QRect(8, y, m_columns.width - 16, m_lineHeight), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, header);
}

void DiffRowPainter::paintNumber(DiffRows::Side side, int y, const QString &number) const
{
    // In the unified layout a line may have a number on one side only; the other column then shows
    // just the gutter.
    if (number.isEmpty())
        return;
    m_painter.setFont(m_font);
    m_painter.setPen(TextStyle().secondaryColor().resolvedColor());
    // The box is one text line high, so the number of a wrapped line stands beside its first
    // piece.
    m_painter.drawText(m_columns.numberRect(side, y, m_lineHeight), Qt::AlignRight | Qt::AlignVCenter, number);
}

void DiffRowPainter::paintUnified(int y, int height, const DiffRows::Gutter &gutter, const WrappedLine &line) const
{
    const ThemeColorsExtension &colors = ThemeColorsX::themeColors();
    // The marker starts where the two number columns end, so its left edge is also the gutter's
    // right edge.
    const int gutterRight = m_columns.markerRect(y, height).left();
    m_painter.fillRect(QRect(0, y, gutterRight, height), colors.diffGutter);
    paintNumber(DiffRows::Side::local, y, gutter.localNumber);
    paintNumber(DiffRows::Side::remote, y, gutter.remoteNumber);
    // The side only picks where the text starts, and that is the same for both sides in the
    // unified layout.
    paintLine(line, DiffRows::Side::local, gutterRight, m_columns.width, y, height);
    // Painted after the line, whose coloured background also covers the marker's place and would
    // hide it.
    if (!gutter.marker.isEmpty()) {
        m_painter.setFont(m_font);
        m_painter.setPen(colors.buttonText);
        m_painter.drawText(m_columns.markerRect(y, m_lineHeight), Qt::AlignCenter, gutter.marker);
    }
}

void DiffRowPainter::paintSide(DiffRows::Side side, int y, int height, const WrappedLine *line) const
{
    const ThemeColorsExtension &colors = ThemeColorsX::themeColors();
    const int left = m_columns.paneLeft(side);
    const int right = m_columns.paneRight(side);
    const int gutterRight = left + m_columns.numberWidth;
    m_painter.fillRect(QRect(left, y, m_columns.numberWidth, height), colors.diffGutter);
    if (!line) {
        // No line on this side: the other side's was removed or added here.
        m_painter.fillRect(QRect(gutterRight, y, right - gutterRight, height), colors.diffGutter);
        return;
    }
    const int number = side == DiffRows::Side::local ? line->line().localNumber : line->line().remoteNumber;
    paintNumber(side, y, QString::number(number));
    paintLine(*line, side, gutterRight, right, y, height);
}

void DiffRowPainter::paintLine(
    const WrappedLine &line, DiffRows::Side side, int left, int right, int y, int height) const
{
    const ThemeColorsExtension &colors = ThemeColorsX::themeColors();
    const bool removed = line.line().kind == DiffLine::Kind::removed;
    const bool added = line.line().kind == DiffLine::Kind::added;
    // The fill spans the full row height, so each wrapped piece of a changed line is coloured.
    // Unchanged lines keep the background they are painted on.
    if (removed || added)
        m_painter.fillRect(QRect(left, y, right - left, height), removed ? colors.diffRemoved : colors.diffAdded);
    const QPoint origin(m_columns.textLeft(side), y);
    // The stronger marks go over the line's colour and under the text. One span may give several
    // rectangles.
    for (const ChangedSpan &span : line.line().changed)
        for (const QRect &mark : line.spanRects(span, origin, m_metrics, m_lineHeight))
            m_painter.fillRect(mark, removed ? colors.diffRemovedWord : colors.diffAddedWord);
    // The clip keeps long text inside its own pane. Saving and restoring stops it from cutting off
    // what the shared painter draws next.
    m_painter.save();
    m_painter.setClipRect(QRect(left, y, right - left, height));
    m_painter.setFont(m_font);
    m_painter.setPen(colors.buttonText);
    // Each piece sits one line height below the last: with y at 100 and a line height of 18, the
    // third piece starts at 136.
    for (int index = 0; index < line.pieceCount(); ++index)
        m_painter.drawText(QRect(origin.x(), y + index * m_lineHeight, right - origin.x(), m_lineHeight),
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line.piece(index));
    m_painter.restore();
}
