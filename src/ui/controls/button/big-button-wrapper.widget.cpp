/*
 * A flat coloured bar that centres its content and hands clicks to a replaceable action. Whether
 * the bar is tappable follows from whether an action is set, and both the constructor and later
 * callers go through the same setter to keep the two in step.
 */
#include "ui/controls/button/big-button-wrapper.widget.h"

#include "ui/toast/toast-layer.widget.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

BigButtonWrapperWidget::BigButtonWrapperWidget(
    QWidget *content, const QColor &color, std::function<void()> onTap, QWidget *parent)
    : TappableWidget(parent)
    , m_color(color)
{
    setFixedHeight(barHeight);
    ToastLayerWidget::keepClear(this);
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
    // An empty function turns tapping off, which matters because tap() calls the action without
    // testing it.
    setTappable(bool(m_onTap));
}

void BigButtonWrapperWidget::tap()
{
    // A copy: the action may replace it or delete this bar.
    const auto action = m_onTap;
    action();
}

void BigButtonWrapperWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_color);
    paintFocusRing(painter, rect(), 0);
}

// The bar takes every click on it, with or without an action.
void BigButtonWrapperWidget::mousePressEvent(QMouseEvent *event)
{
    TappableWidget::mousePressEvent(event);
    // Accept after the base handler, whatever it decided: an ignored mouse event would travel on
    // to the parent widget.
    event->accept();
}

void BigButtonWrapperWidget::mouseReleaseEvent(QMouseEvent *event)
{
    TappableWidget::mouseReleaseEvent(event);
    event->accept();
}
