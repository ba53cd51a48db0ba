/*
 * Builds the two logo outlines as closed polygons in design-space units, whose last point repeats
 * the first; a caller scales its painter from designWidth and designHeight to the wanted size
 * before filling them.
 */
#include "ui/theme/logo-shape.h"

#include <QPolygonF>

QPainterPath LogoShape::letter()
{
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.addPolygon(QPolygonF {
        {0.0, 4.0}, {7.4, 4.0}, {13.6, 22.6}, {17.6, 10.6}, {21.4, 20.4}, {17.2, 31.0}, {10.0, 31.0}, {0.0, 4.0}});
    path.closeSubpath();
    return path;
}

QPainterPath LogoShape::bolt()
{
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.addPolygon(QPolygonF {
        {30.4, 0.0}, {39.6, 0.0}, {34.4, 12.2}, {43.0, 12.2}, {27.0, 34.0}, {30.8, 19.4}, {22.2, 19.4}, {30.4, 0.0}});
    path.closeSubpath();
    return path;
}
