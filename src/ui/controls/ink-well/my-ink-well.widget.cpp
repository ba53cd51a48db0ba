/*
 * Turns a content widget into a tappable surface with a highlight behind it. The base class tracks
 * hover, press and focus and decides when to call tap, while this class supplies the action and
 * the fill. Child widgets paint over their parent, so the content stays on top.
 */
#include "ui/controls/ink-well/my-ink-well.widget.h"

#include "ui/theme/current-theme.h"

#include <QPainter>
#include <QVBoxLayout>

MyInkWell::MyInkWell(QWidget *content, std::function<void()> onTap, QWidget *parent)
    : TappableWidget(parent)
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
    // Without an action the control is not tappable, which keeps tap from calling an empty
    // function.
    setTappable(bool(m_onTap));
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

void MyInkWell::tap()
{
    // A copy: the action may replace it or delete this widget.
    const auto action = m_onTap;
    action();
}

void MyInkWell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!m_noEffects && isTappable() && (isHovered() || isPressed())) {
        QColor fill = m_hoverColor.value_or(ThemeColorsX::themeColors().hover);
        // Divides the colour's brightness by 1.06, so a value of 212 drops to about 200.
        if (isPressed())
            fill = fill.darker(106);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(rect(), m_radius, m_radius);
    }
    paintFocusRing(painter, rect(), m_radius);
}
