/*
 * Holds one content widget at a time, made by a builder function for the current hover state.
 * Entering or leaving flips that state and has the content built again.
 */
#include "ui/controls/hover-builder/hover-builder.widget.h"

#include <QVBoxLayout>

HoverBuilderWidget::HoverBuilderWidget(Builder builder, QWidget *parent)
    : QWidget(parent)
    , m_builder(std::move(builder))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

void HoverBuilderWidget::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    // An enter without a leave in between keeps the content as it is.
    if (m_hovered)
        return;
    m_hovered = true;
    rebuild();
}

void HoverBuilderWidget::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    if (!m_hovered)
        return;
    m_hovered = false;
    rebuild();
}

void HoverBuilderWidget::rebuild()
{
    // The builder may return null, which leaves the widget empty until the next change.
    QWidget *next = m_builder(m_hovered);
    if (m_content) {
        layout()->removeWidget(m_content);
        m_content->hide();
        // Deferred, so the old content outlives the event now being handled.
        m_content->deleteLater();
    }
    m_content = next;
    if (m_content)
        layout()->addWidget(m_content);
}
