#pragma once

#include <QGraphicsEffect>
#include <functional>

// Draws a widget scaled about its centre, shifted and faded: the opening animation of
// dialog frames and overlays, without touching the widget's own layout.
class AnimatedFrameEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    using QGraphicsEffect::QGraphicsEffect;
    void setFrame(double scale, double opacity, double offsetY);
    // Painted under the widget, transformed like it but never faded: a card whose
    // background and border stand from the start while only what it shows fades in.
    void setBackdrop(std::function<void(QPainter *, const QRectF &)> backdrop);

protected:
    void draw(QPainter *painter) override;

private:
    double m_scale = 1;
    double m_opacity = 1;
    double m_offsetY = 0;
    std::function<void(QPainter *, const QRectF &)> m_backdrop;
};
