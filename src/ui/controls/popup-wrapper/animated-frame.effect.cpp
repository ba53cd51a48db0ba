/*
 * Renders the source widget to a pixmap and redraws it scaled, shifted and faded, over an optional
 * backdrop. The setters only store values and request a repaint; draw() reads them on the next
 * paint.
 */
#include "ui/controls/popup-wrapper/animated-frame.effect.h"

#include <QPainter>

void AnimatedFrameEffect::setFrame(double scale, double opacity, double offsetY)
{
    m_scale = scale;
    m_opacity = opacity;
    m_offsetY = offsetY;
    update();
}

void AnimatedFrameEffect::setBackdrop(std::function<void(QPainter *, const QRectF &)> backdrop)
{
    m_backdrop = std::move(backdrop);
    update();
}

void AnimatedFrameEffect::draw(QPainter *painter)
{
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
    if (pixmap.isNull())
        return;
    const QRectF bounds = sourceBoundingRect(Qt::LogicalCoordinates);
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Transforms apply last to first: the centre goes to the origin, is scaled there and returns
    // shifted, so at scale 0.9 a 100-wide box spans 5 to 95.
    painter->translate(bounds.center() + QPointF(0, m_offsetY));
    painter->scale(m_scale, m_scale);
    painter->translate(-bounds.center());
    if (m_backdrop)
        m_backdrop(painter, bounds);
    painter->setOpacity(painter->opacity() * m_opacity);
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}
