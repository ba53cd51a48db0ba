#pragma once

#include "core/screens/sites/compare/diff-rows.model.h"
#include "ui/screens/sites/compare/diff-columns.h"
#include "ui/screens/sites/compare/wrapped-line.h"

#include <QFont>
#include <QFontMetrics>

class QPainter;

// Paints the rows of the compare view in the theme's colours: removed and added lines on their
// washes, the changed words on a deeper shade, line numbers and markers in a quiet gutter.
class DiffRowPainter {
public:
    DiffRowPainter(QPainter &painter, const DiffColumns &columns, const QFont &font, int lineHeight);

    void paintHeader(int y, const QString &header) const;
    // A unified row: both numbers, the marker and the line, wrapped over `height`.
    void paintUnified(int y, int height, const DiffRows::Gutter &gutter, const WrappedLine &line) const;
    // One side of a side-by-side row; without a line, the side is left empty, in the gutter's shade.
    void paintSide(DiffRows::Side side, int y, int height, const WrappedLine *line) const;

private:
    void paintNumber(DiffRows::Side side, int y, const QString &number) const;
    // The line's wash from `left` to `right`, its marks and its pieces.
    void paintLine(const WrappedLine &line, DiffRows::Side side, int left, int right, int y, int height) const;

    QPainter &m_painter;
    DiffColumns m_columns;
    QFont m_font;
    QFontMetrics m_metrics;
    int m_lineHeight;
};
