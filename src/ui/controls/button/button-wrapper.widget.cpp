/*
 * Draws a button's frame and fill around one content widget and runs its action on a tap. Tapping
 * needs both an action and the reactive flag, and the setters of either recompute it. The outer
 * margin sits on the widget and the padding on the layout inside it, so painting and hit testing
 * both work from contentsRect(). Setters that alter just the look store a value and repaint.
 */
#include "ui/controls/button/button-wrapper.widget.h"

#include "ui/theme/app-colors.h"
#include "ui/theme/current-theme.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

ButtonWrapperWidget::ButtonWrapperWidget(QWidget *content, QWidget *parent)
    : TappableWidget(parent)
    , m_layout(new QHBoxLayout(this))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_layout->setSpacing(0);
    setMargin({});
    if (content)
        setContent(content);
    CurrentTheme::follow(this, [this] { update(); });
}

void ButtonWrapperWidget::setContent(QWidget *content)
{
    // The button disposes of the content it replaces, so the new content must be a different
    // widget. Deferred deletion lets the old one finish an event it is still handling.
    if (m_content)
        m_content->deleteLater();
    m_content = content;
    m_layout->addWidget(content, 0, Qt::AlignCenter);
}

void ButtonWrapperWidget::setOnTap(std::function<void()> onTap)
{
    m_onTap = std::move(onTap);
    // Same test as in setReactive(), so the two may be called in either order.
    setTappable(m_onTap && m_reactive);
}

void ButtonWrapperWidget::setBackground(std::optional<QColor> color)
{
    m_background = color;
    update();
}

void ButtonWrapperWidget::setTransparent(bool transparent)
{
    m_transparent = transparent;
    update();
}

void ButtonWrapperWidget::setBorderless(bool borderless)
{
    m_borderless = borderless;
    update();
}

void ButtonWrapperWidget::setHorizontalPadding(int padding)
{
    m_padding = padding;
    // Passes the present margins back in: the outer margin and height stay, and the new padding
    // reaches the layout.
    setMargin(contentsMargins());
}

void ButtonWrapperWidget::setHoverHighlight(bool on)
{
    m_hoverHighlight = on;
    update();
}

void ButtonWrapperWidget::setMargin(const QMargins &margin)
{
    setContentsMargins(margin);
    m_layout->setContentsMargins(m_padding, 0, m_padding, 0);
    // The margin adds to the height: 4 above and 6 below give 50, leaving 40 for the frame.
    setFixedHeight(buttonHeight + margin.top() + margin.bottom());
}

void ButtonWrapperWidget::setReactive(bool reactive)
{
    m_reactive = reactive;
    setTappable(m_onTap && m_reactive);
    update();
}

QColor ButtonWrapperWidget::currentFill() const
{
    if (m_transparent)
        return Qt::transparent;
    const QColor base = m_background.value_or(ThemeColorsX::themeColors().buttonBack);
    if (m_hoverHighlight && isHovered() && isTappable())
        return AppColors::hover(base, this).value_or(base);
    return base;
}

void ButtonWrapperWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-wide outline on whole pixels; a 100 by 40 frame is traced
    // from 0.5 to 99.5 across.
    const QRectF box = QRectF(contentsRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(m_borderless ? QPen(Qt::transparent) : QPen(ThemeColorsX::themeColors().buttonBorder, 1));
    painter.setBrush(currentFill());
    painter.drawRoundedRect(box, 6, 6);
    paintFocusRing(painter, contentsRect(), 6);
}

void ButtonWrapperWidget::tap()
{
    // A copy: the action may replace it or delete this button.
    const auto action = m_onTap;
    action();
}

// A button takes the clicks that land on it even while it cannot react, so they never
// reach what lies behind it.
void ButtonWrapperWidget::mousePressEvent(QMouseEvent *event)
{
    // A press in the outer margin starts no tap, yet is still accepted below.
    if (contentsRect().contains(event->position().toPoint()))
        TappableWidget::mousePressEvent(event);
    event->accept();
}

void ButtonWrapperWidget::mouseReleaseEvent(QMouseEvent *event)
{
    TappableWidget::mouseReleaseEvent(event);
    event->accept();
}
