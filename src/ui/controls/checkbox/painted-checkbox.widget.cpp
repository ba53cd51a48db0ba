/*
 * Paints one checkbox with a painter the caller owns, taking its state and checked colour as
 * arguments and keeping nothing between calls.
 */
#include "ui/controls/checkbox/painted-checkbox.widget.h"

#include "ui/theme/current-theme.h"

#include <QPainter>
#include <QPainterPath>

void paintCheckbox(QPainter *painter, const QRectF &box, bool checked, const QColor &checkedColor)
{
    // Paired with restore() at the end, so pen, brush and antialiasing do not leak into the
    // caller's later drawing.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(checked ? checkedColor : ThemeColorsX::themeColors().text, 1.5));
    painter->setBrush(checked ? QBrush(checkedColor) : QBrush(Qt::NoBrush));
    painter->drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 3, 3);
    if (checked) {
        // The mark has a fixed size and is centred: for an 18 × 18 box at (0, 0) the origin is (2,
        // 2).
        const QPointF origin = box.center() - QPointF(7, 7);
        QPainterPath mark;
        mark.moveTo(origin + QPointF(2.6, 7.3));
        mark.lineTo(origin + QPointF(5.7, 10.3));
        mark.lineTo(origin + QPointF(11.4, 4.1));
        painter->setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(mark);
    }
    painter->restore();
}
