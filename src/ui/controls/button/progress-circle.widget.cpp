/*
 * Turns an arc by repainting on each step of a looping animation that runs from 0 to 1. Showing
 * the widget starts the animation and hiding it stops it, so callers control it through visibility
 * alone.
 */
#include "ui/controls/button/progress-circle.widget.h"

#include <QPainter>
#include <QVariantAnimation>

ProgressCircleWidget::ProgressCircleWidget(int size, double stroke, QWidget *parent)
    : QWidget(parent)
    , m_spin(new QVariantAnimation(this))
    , m_stroke(stroke)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(size, size);
    m_spin->setStartValue(0.0);
    m_spin->setEndValue(1.0);
    m_spin->setDuration(1100);
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void ProgressCircleWidget::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void ProgressCircleWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_spin->start();
}

void ProgressCircleWidget::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_spin->stop();
}

void ProgressCircleWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double t = m_spin->currentValue().toDouble();
    // Inset by half the stroke so the pen stays inside the widget: size 16 and stroke 2 give a
    // 14-wide ring.
    const QRectF ring = QRectF(rect()).adjusted(m_stroke / 2, m_stroke / 2, -m_stroke / 2, -m_stroke / 2);
    painter.setPen(QPen(m_color, m_stroke, Qt::SolidLine, Qt::RoundCap));
    // The arc grows and shrinks while it turns, like the platform's own busy circle.
    const double sweep = 60 + 200 * std::abs(std::sin(t * M_PI));
    // Angles are in sixteenths of a degree, negative being clockwise. At t = 0.25 the start is
    // -1440 (-90 degrees) and the sweep about 201 degrees; at 0 and 1 it is 60, so the loop has no
    // jump.
    painter.drawArc(ring, int(-t * 360 * 16), int(sweep * 16));
}
