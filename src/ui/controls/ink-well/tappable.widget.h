#pragma once

#include <QAccessible>
#include <QWidget>
#include <optional>

class QPainter;
class TappableAccessible;

// What every clickable control shares: hover and press tracking, a click that counts
// only when released inside, the pointing hand, and the keyboard: while the control
// can be tapped, Tab reaches it, Enter, Return and Space tap it, and a ring in the
// theme's text colour shows where keyboard focus is. A control that cannot be tapped
// (no action, not reactive, disabled) is skipped by Tab and ignores clicks and keys.
class TappableWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr double focusRingWidth = 2;

    bool isTappable() const { return m_tappable && isEnabled(); }
    bool isHovered() const { return m_hovered; }
    bool isPressed() const { return m_pressed; }
    // Focus that came from the keyboard: the ring is drawn only then, not after a click.
    bool showsFocusRing() const { return m_keyboardFocus && hasFocus(); }

    // For screen readers: a button unless the control says otherwise.
    virtual QAccessible::Role accessibleRole() const { return QAccessible::Button; }
    // The name a screen reader gives when none was set: the texts of the labels inside.
    virtual QString shownText() const;
    // Set for controls that are checked or not (check boxes).
    virtual std::optional<bool> checkedState() const { return std::nullopt; }

protected:
    enum class TapOn { release, press };

    explicit TappableWidget(QWidget *parent = nullptr, TapOn tapOn = TapOn::release);

    // Runs the control's action; called only while the control is tappable.
    virtual void tap() = 0;
    // Called after hover, press or focus changed; by default repaints.
    virtual void interactionChanged() { update(); }

    void setTappable(bool tappable);
    // Whether Tab stops here: while the control can be tapped, unless it says otherwise.
    virtual bool takesKeyboardFocus() const { return isTappable(); }
    // Call when what takesKeyboardFocus answers has changed.
    void applyTappable();
    // Draws the ring just inside `box` when keyboard focus is here; controls call it
    // last in their paint, so it lies over their own fill.
    void paintFocusRing(QPainter &painter, const QRectF &box, double radius) const;

    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    friend class TappableAccessible;

    TapOn m_tapOn;
    bool m_tappable = false;
    bool m_hovered = false;
    bool m_pressed = false;
    bool m_keyboardFocus = false;
};
