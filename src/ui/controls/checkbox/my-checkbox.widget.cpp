/*
 * Paints a checkbox from a boolean property that lives either in the caller or in the widget
 * itself. Painting reads the property afresh, and a notifier on it asks for a repaint, so a change
 * made by tap() and one made elsewhere reach the screen the same way.
 */
#include "ui/controls/checkbox/my-checkbox.widget.h"

#include "ui/theme/current-theme.h"

#include <QPainter>
#include <QPainterPath>

MyCheckboxWidget::MyCheckboxWidget(QProperty<bool> *value, QWidget *parent)
    : TappableWidget(parent)
    , m_value(value ? value : &m_ownValue)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
    // The notification lasts as long as m_notifier does, which is why it is kept as a member.
    m_notifier = m_value->addNotifier([this] { update(); });
    CurrentTheme::follow(this, [this] { update(); });
}

void MyCheckboxWidget::setCheckedColor(const QColor &color)
{
    m_checkedColor = color;
    update();
}

void MyCheckboxWidget::setUncheckedColor(std::optional<QColor> color)
{
    m_uncheckedColor = color;
    update();
}

void MyCheckboxWidget::setHalo(bool halo)
{
    m_halo = halo;
    // sizeHint depends on the halo, so the fixed size has to be set again: 32 with it, 18 without.
    setFixedSize(sizeHint());
    update();
}

void MyCheckboxWidget::setClickable(bool clickable, std::function<void(bool)> onChanged)
{
    m_onChanged = std::move(onChanged);
    setTappable(clickable);
}

QSize MyCheckboxWidget::sizeHint() const
{
    return m_halo ? QSize(32, 32) : QSize(18, 18);
}

void MyCheckboxWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    if (m_halo) {
        QColor halo = m_checkedColor;
        halo.setAlphaF(0.15f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(halo);
        painter.drawEllipse(centre, 16, 16);
    }
    // With the halo the centre is (16, 16) and the box runs from 7 to 25; without it the box fills
    // the widget from 0 to 18.
    const QRectF box(centre - QPointF(9, 9), QSizeF(18, 18));
    const bool checked = isChecked();
    const QColor outline = checked ? m_checkedColor : m_uncheckedColor.value_or(ThemeColorsX::themeColors().text);
    // The plain box has no room around it for the ring: with keyboard focus an empty box
    // also takes the hover shade, so the ring does not read as its own outline.
    QBrush fill = checked ? QBrush(m_checkedColor) : QBrush(Qt::NoBrush);
    if (!checked && showsFocusRing() && !m_halo)
        fill = ThemeColorsX::themeColors().hover;
    painter.setPen(QPen(outline, 1.5));
    painter.setBrush(fill);
    // Half the pen's width on each side, so the outline's outer edge meets the 18 × 18 box.
    painter.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 3, 3);
    if (checked) {
        // The check mark fills a 14 × 14 square in the middle of the box.
        const QPointF origin = centre - QPointF(7, 7);
        QPainterPath mark;
        mark.moveTo(origin + QPointF(2.6, 7.3));
        mark.lineTo(origin + QPointF(5.7, 10.3));
        mark.lineTo(origin + QPointF(11.4, 4.1));
        painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(mark);
    }
    if (m_halo)
        paintFocusRing(painter, rect(), 16);
    else
        paintFocusRing(painter, box, 3);
}

// The property changes before the callback runs, so a callback that reads isChecked() finds the
// new state.
void MyCheckboxWidget::tap()
{
    const bool next = !m_value->value();
    m_value->setValue(next);
    if (m_onChanged)
        m_onChanged(next);
}
