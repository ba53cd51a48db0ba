#include "ui/controls/ink-well/tappable.widget.h"

#include "ui/controls/ink-well/keyboard-use.gui.h"
#include "ui/controls/ink-well/tappable.accessible.h"
#include "ui/theme/current-theme.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTextDocumentFragment>

TappableWidget::TappableWidget(QWidget *parent, TapOn tapOn)
    : QWidget(parent)
    , m_tapOn(tapOn)
{
    setAttribute(Qt::WA_Hover);
    KeyboardUse::watch();
    TappableAccessible::installFactory();
    applyTappable();
}

QString TappableWidget::shownText() const
{
    QStringList texts;
    for (const QLabel *label : findChildren<QLabel *>()) {
        // Rich text (links) is read as what it shows.
        const QString text = label->textFormat() == Qt::PlainText
            ? label->text()
            : QTextDocumentFragment::fromHtml(label->text()).toPlainText();
        if (!label->isHidden() && !text.trimmed().isEmpty())
            texts << text.trimmed();
    }
    return texts.join(QLatin1Char(' '));
}

void TappableWidget::setTappable(bool tappable)
{
    if (tappable == m_tappable)
        return;
    m_tappable = tappable;
    applyTappable();
}

void TappableWidget::applyTappable()
{
    const bool tappable = isTappable();
    setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // A control that cannot be tapped is no stop on the way through the window; one
    // that keeps focus while it cannot (a button turned to loading) just ignores keys.
    setFocusPolicy(takesKeyboardFocus() ? Qt::StrongFocus : Qt::NoFocus);
    if (!tappable)
        m_pressed = false;
    update();
}

void TappableWidget::paintFocusRing(QPainter &painter, const QRectF &box, double radius) const
{
    if (!showsFocusRing())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The text colour of the theme: it stands out on the window and on every fill a
    // control may have, the accent blue included.
    painter.setPen(QPen(ThemeColorsX::themeColors().text, focusRingWidth));
    painter.setBrush(Qt::NoBrush);
    const double inset = focusRingWidth / 2;
    painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), radius, radius);
    painter.restore();
}

void TappableWidget::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    m_hovered = true;
    interactionChanged();
}

void TappableWidget::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_hovered = false;
    m_pressed = false;
    interactionChanged();
}

void TappableWidget::mousePressEvent(QMouseEvent *event)
{
    if (!isTappable() || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    m_keyboardFocus = false;
    if (m_tapOn == TapOn::press) {
        tap();
        return;
    }
    m_pressed = true;
    interactionChanged();
}

void TappableWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed) {
        event->ignore();
        return;
    }
    event->accept();
    m_pressed = false;
    interactionChanged();
    if (isTappable() && rect().contains(event->position().toPoint()))
        tap();
}

void TappableWidget::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const bool activates = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
    if (!activates || event->modifiers() & ~Qt::KeypadModifier || !isTappable()) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    m_keyboardFocus = true;
    interactionChanged();
    // A held key taps once.
    if (!event->isAutoRepeat())
        tap();
}

namespace {
// Focus that left for a popup or another window comes back as it was.
bool returnsAsItWas(const QFocusEvent *event)
{
    return event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason;
}
} // namespace

void TappableWidget::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    if (!returnsAsItWas(event))
        m_keyboardFocus = event->reason() != Qt::MouseFocusReason && KeyboardUse::isActive();
    interactionChanged();
}

void TappableWidget::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    if (!returnsAsItWas(event))
        m_keyboardFocus = false;
    interactionChanged();
}

void TappableWidget::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        applyTappable();
}
