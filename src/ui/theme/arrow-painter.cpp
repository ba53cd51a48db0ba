/*
 * Draws a box with a pointer from one outline. The outline is first a plain list of steps, which
 * can be compared without painting, then a QPainterPath, and paint() uses that same path for the
 * shadows, the fill and the stroke. The shadow is a free function: it rasterises the path into an
 * alpha mask, blurs the mask and tints it.
 */
#include "ui/theme/arrow-painter.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <algorithm>
#include <cmath>

ArrowPainter::ArrowPainter(QColor fill, QColor border, std::optional<double> pointerX, bool pointerAtBottom)
    : m_fill(fill)
    , m_border(border)
    , m_pointerX(pointerX)
    , m_pointerAtBottom(pointerAtBottom)
{
}

// For a width of 100, a position of 95 becomes 87 and 5 becomes 13. For a width of 20 the upper
// bound is 7, and the outer max still gives 13.
double ArrowPainter::pointerCentre(double width, std::optional<double> pointerX)
{
    if (!pointerX)
        return width / 2;
    // Written without std::clamp: a box narrower than 26 must not make the bounds cross.
    return std::max(edgeClearance, std::min(*pointerX, width - edgeClearance));
}

// Runs clockwise from the left side just below the top corner and stops at the left side's other
// end; closing that last edge is left to outline(). A centre held 13 from the sides keeps the
// pointer's base, 7 to each side, clear of the 6-wide corner.
QList<ArrowPainter::Step> ArrowPainter::outlineSteps(const QSizeF &size) const
{
    const double w = size.width();
    const double h = size.height();
    const double x = pointerCentre(w, m_pointerX);
    const double r = radius;
    const double half = pointerHalfWidth;
    auto move = [](QPointF p) { return Step {Step::move, {p}}; };
    auto line = [](QPointF p) { return Step {Step::line, {p}}; };
    auto quad = [](QPointF c, QPointF p) { return Step {Step::quad, {c, p}}; };
    auto cubic = [](QPointF c1, QPointF c2, QPointF p) { return Step {Step::cubic, {c1, c2, p}}; };
    if (!m_pointerAtBottom) {
        // The body starts at y = 8 and the tip lies at y = 2. With x = 50 the pointer's base runs
        // from 43 to 57.
        const double top = pointerZone;
        const double tip = tipInset;
        return {move({0, top + r}), quad({0, top}, {r, top}), line({x - half, top}),
            cubic({x - 6, top}, {x - 2.5, tip}, {x, tip}), cubic({x + 2.5, tip}, {x + 6, top}, {x + half, top}),
            line({w - r, top}), quad({w, top}, {w, top + r}), line({w, h - r}), quad({w, h}, {w - r, h}), line({r, h}),
            quad({0, h}, {0, h - r})};
    }
    // Here the pointer's edge is walked from right to left, so its curves come in mirrored order.
    // A height of 40 puts the body's lower edge at 32 and the tip at 38.
    const double e = h - pointerZone;
    const double tip = h - tipInset;
    return {move({0, r}), quad({0, 0}, {r, 0}), line({w - r, 0}), quad({w, 0}, {w, r}), line({w, e - r}),
        quad({w, e}, {w - r, e}), line({x + half, e}), cubic({x + 6, e}, {x + 2.5, tip}, {x, tip}),
        cubic({x - 2.5, tip}, {x - 6, e}, {x - half, e}), line({r, e}), quad({0, e}, {0, e - r})};
}

QPainterPath ArrowPainter::outline(const QSizeF &size) const
{
    QPainterPath path;
    for (const Step &step : outlineSteps(size)) {
        const QList<QPointF> &p = step.points;
        switch (step.kind) {
        case Step::move:
            path.moveTo(p[0]);
            break;
        case Step::line:
            path.lineTo(p[0]);
            break;
        case Step::quad:
            path.quadTo(p[0], p[1]);
            break;
        case Step::cubic:
            path.cubicTo(p[0], p[1], p[2]);
            break;
        }
    }
    path.closeSubpath();
    return path;
}

void ArrowPainter::paint(QPainter &painter, const QSizeF &size) const
{
    const QPainterPath path = outline(size);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor blueShadow = QColor::fromRgba(0xFF3E87F8);
    blueShadow.setAlpha(15);
    QColor greyShadow = QColor::fromRgba(0xFFC5CCD7);
    greyShadow.setAlpha(25);
    // The shadows go first, the wide one under the narrow one, so that the fill lies over them.
    paintPathShadow(painter, path, blueShadow, 7);
    paintPathShadow(painter, path, greyShadow, 1);
    painter.fillPath(path, m_fill);
    // The stroke is centred on the outline; half a pixel inwards keeps it crisp.
    painter.setPen(QPen(m_border, 1));
    // Without this, drawPath would also fill the shape with the brush the caller left set.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

namespace {
// One box-blur pass over the alpha bytes, along rows (horizontal) or columns.
void boxBlur(QImage &image, int radius, bool horizontal)
{
    const int width = image.width();
    const int height = image.height();
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    // The averages are written over the line being read, so the sums must come from an untouched
    // copy.
    std::vector<int> buffer(length);
    for (int line = 0; line < lines; ++line) {
        auto at = [&](int i) -> uchar & { return horizontal ? image.scanLine(line)[i] : image.scanLine(i)[line]; };
        for (int i = 0; i < length; ++i)
            buffer[i] = at(i);
        int sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += (i >= 0 && i < length) ? buffer[i] : 0;
        const int window = 2 * radius + 1;
        for (int i = 0; i < length; ++i) {
            at(i) = uchar(sum / window);
            const int leaving = i - radius;
            const int entering = i + radius + 1;
            sum -= (leaving >= 0) ? buffer[leaving] : 0;
            sum += (entering < length) ? buffer[entering] : 0;
        }
    }
}
} // namespace

void paintPathShadow(QPainter &painter, const QPainterPath &path, const QColor &color, double elevation)
{
    const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Measured in device pixels, to look alike on every screen scale. Elevation 7 gives 6 at ratio
    // 1, hence a box radius of 4 below, and 11 at ratio 2, hence 6.
    const int blur = std::max(1, int(std::lround(elevation * dpr * 0.8)));
    const QRectF bounds = path.boundingRect().adjusted(-elevation * 2, -elevation * 2, elevation * 2, elevation * 2);
    QImage mask((bounds.size() * dpr).toSize(), QImage::Format_Alpha8);
    mask.fill(0);
    {
        // The inner scope ends this painter before the blur touches the mask's bytes.
        QPainter maskPainter(&mask);
        maskPainter.setRenderHint(QPainter::Antialiasing);
        maskPainter.scale(dpr, dpr);
        maskPainter.translate(-bounds.topLeft());
        maskPainter.fillPath(path, Qt::black);
    }
    // Repeated box blurs come close to a Gaussian one at a cost that does not grow with the
    // radius.
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(mask, blur / 2 + 1, true);
        boxBlur(mask, blur / 2 + 1, false);
    }
    QImage shadow(mask.size(), QImage::Format_ARGB32_Premultiplied);
    shadow.fill(color);
    {
        QPainter tint(&shadow);
        // Keeps the flat colour only in proportion to the mask's alpha.
        tint.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        tint.drawImage(0, 0, mask);
    }
    // Set only after tinting: earlier, the mask would have been drawn scaled by the ratio.
    shadow.setDevicePixelRatio(dpr);
    painter.drawImage(bounds.topLeft() + QPointF(0, elevation / 2), shadow);
}
