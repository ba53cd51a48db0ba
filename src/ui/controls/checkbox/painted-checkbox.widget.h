#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

// A checkbox drawn straight into an item view's row (rounded box, white tick on the checked
// colour), so long lists need no widget per row.
void paintCheckbox(QPainter *painter, const QRectF &box, bool checked, const QColor &checkedColor);
