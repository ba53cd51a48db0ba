/*
 * Wraps a content widget and turns a left press and release within its bounds into one call of the
 * tap callback. The mouse events set the hover and press flags, and paintEvent draws the highlight
 * from them. Without a callback there is no highlight.
 */
#include "my-ink-well/my-ink-well.widget.h"

#include "theme/current-theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

MyInkWell::MyInkWell(QWidget *content, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (content)
        layout->addWidget(content);
    setOnTap(std::move(onTap));
}

void MyInkWell::setOnTap(std::function<void()> onTap)
{
    m_onTap = std::move(onTap);
    setCursor(m_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void MyInkWell::setBorderRadius(double radius)
{
    m_radius = radius;
    update();
}

void MyInkWell::setHoverColor(std::optional<QColor> color)
{
    m_hoverColor = color;
    update();
}

void MyInkWell::setNoEffects(bool noEffects)
{
    m_noEffects = noEffects;
    update();
}

void MyInkWell::paintEvent(QPaintEvent *)
{
    if (m_noEffects || !m_onTap || !(m_hovered || m_pressed))
        return;
    QColor fill = m_hoverColor.value_or(ThemeColorsX::themeColors().hover);
    // A factor of 106 divides the colour's brightness by 1.06, a slight step down from the hover
    // colour.
    if (m_pressed)
        fill = fill.darker(106);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    // Child widgets paint after their parent, so the highlight lies behind the content.
    painter.drawRoundedRect(rect(), m_radius, m_radius);
}

void MyInkWell::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void MyInkWell::leaveEvent(QEvent *event)
{
    m_hovered = false;
    // Dropping the press too means that a release after this event does not count as a click.
    m_pressed = false;
    update();
    QWidget::leaveEvent(event);
}

void MyInkWell::mousePressEvent(QMouseEvent *event)
{
    if (!m_onTap || event->button() != Qt::LeftButton) {
        // An ignored press goes on to the parent widget, which can still handle a right click.
        event->ignore();
        return;
    }
    m_pressed = true;
    update();
    event->accept();
}

void MyInkWell::mouseReleaseEvent(QMouseEvent *event)
{
    const bool clicked = m_pressed && rect().contains(event->position().toPoint());
    m_pressed = false;
    update();
    // Runs last, with the press state already reset, so nothing here touches the widget after the
    // callback.
    if (clicked && m_onTap)
        m_onTap();
}
