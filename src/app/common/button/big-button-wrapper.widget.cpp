/*
 * Paints a bar of fixed height in one colour, centres the given content in it and runs a callback
 * when the mouse is released inside it. With an empty callback it is a plain bar with the arrow
 * cursor.
 */
#include "button/big-button-wrapper.widget.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

BigButtonWrapperWidget::BigButtonWrapperWidget(
    QWidget *content, const QColor &color, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent)
    , m_color(color)
{
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content, 0, Qt::AlignCenter);
    setOnTap(std::move(onTap));
}

void BigButtonWrapperWidget::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void BigButtonWrapperWidget::setOnTap(std::function<void()> onTap)
{
    m_onTap = std::move(onTap);
    setCursor(m_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void BigButtonWrapperWidget::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), m_color);
}

void BigButtonWrapperWidget::mousePressEvent(QMouseEvent *event)
{
    // Accepting the press makes this widget the mouse grabber, so the release comes here even if
    // the pointer has left the bar; the bounds check there then drops the tap.
    event->accept();
}

void BigButtonWrapperWidget::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (m_onTap && rect().contains(event->position().toPoint()))
        m_onTap();
}
