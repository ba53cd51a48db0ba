#pragma once

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QSizeF>
#include <optional>

class QPainter;

// Paints the box of a tooltip or dropdown menu with its pointer: rounded body, a
// pointer 14 wide standing 6 out of the body on the top or bottom edge, two soft
// shadows, the fill and a 1-wide outline.
class ArrowPainter {
public:
    static constexpr double pointerZone = 8; // the body starts this far from the pointer's edge
    static constexpr double pointerHalfWidth = 7;
    static constexpr double tipInset = 2;
    static constexpr double radius = 6;
    static constexpr double edgeClearance = 13; // the pointer's centre stays this far from the sides

    ArrowPainter(QColor fill, QColor border, std::optional<double> pointerX, bool pointerAtBottom);

    // The given position clamped to 13 … width − 13, or the middle when none is given.
    static double pointerCentre(double width, std::optional<double> pointerX);
    // One step of the outline: its kind and its points (controls first, end point last).
    struct Step {
        enum Kind { move, line, quad, cubic } kind;
        QList<QPointF> points;
        bool operator==(const Step &other) const { return kind == other.kind && points == other.points; }
    };
    QList<Step> outlineSteps(const QSizeF &size) const;
    QPainterPath outline(const QSizeF &size) const;
    void paint(QPainter &painter, const QSizeF &size) const;

private:
    QColor m_fill;
    QColor m_border;
    std::optional<double> m_pointerX;
    bool m_pointerAtBottom;
};

// A soft shadow of `path` as a material surface raised by `elevation` would cast it.
void paintPathShadow(QPainter &painter, const QPainterPath &path, const QColor &color, double elevation);
