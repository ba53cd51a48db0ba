#pragma once

#include <QGraphicsEffect>

// Draws a widget scaled about its centre, shifted and faded: the opening animation of
// dialog frames and overlays, without touching the widget's own layout.
class AnimatedFrameEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    using QGraphicsEffect::QGraphicsEffect;
    void setFrame(double scale, double opacity, double offsetY);

protected:
    void draw(QPainter *painter) override;

private:
    double m_scale = 1;
    double m_opacity = 1;
    double m_offsetY = 0;
};
