#pragma once

#include "ui/controls/ink-well/tappable.widget.h"

#include <QColor>
#include <QProperty>
#include <functional>
#include <optional>

// An 18 × 18 checkbox bound to an observable boolean: unchecked is an outline, checked
// a filled box with a white check mark; optionally a soft halo behind it.
class MyCheckboxWidget : public TappableWidget {
    Q_OBJECT
public:
    // Binds to `value` (which must outlive the checkbox); without one the box keeps its own.
    explicit MyCheckboxWidget(QProperty<bool> *value = nullptr, QWidget *parent = nullptr);

    bool isChecked() const { return m_value->value(); }
    void setCheckedColor(const QColor &color);
    void setUncheckedColor(std::optional<QColor> color);
    void setHalo(bool halo);
    // Clickable: a click (or Enter or Space with keyboard focus) flips the value, then
    // calls onChanged with the new value.
    void setClickable(bool clickable, std::function<void(bool)> onChanged = {});

    QSize sizeHint() const override;
    QAccessible::Role accessibleRole() const override { return QAccessible::CheckBox; }
    std::optional<bool> checkedState() const override { return isChecked(); }

protected:
    void tap() override;
    void paintEvent(QPaintEvent *event) override;

private:
    QProperty<bool> m_ownValue {false};
    QProperty<bool> *m_value;
    QPropertyNotifier m_notifier;
    QColor m_checkedColor = QColor::fromRgba(0xFF3E87F8);
    std::optional<QColor> m_uncheckedColor;
    bool m_halo = false;
    std::function<void(bool)> m_onChanged;
};
