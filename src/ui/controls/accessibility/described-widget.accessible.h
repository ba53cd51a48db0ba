#pragma once

#include <QAccessibleWidget>
#include <QWidget>
#include <functional>

// Drops an interface that was made for `widget` before its own could be (a base class's
// constructor setting a focus policy, a model set on a view: each asks for one while
// accessibility is on), so that the next reader to ask meets the one of type T.
template <typename T> void replaceEarlierInterface(QWidget *widget)
{
    QAccessibleInterface *earlier = QAccessible::queryAccessibleInterface(widget);
    if (earlier && !dynamic_cast<T *>(earlier))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(earlier));
}

// What assistive technology meets for a widget that draws or groups for itself and has no
// interface of its own: the role it stands for (the window, a dialog, a menu, a toast, a row),
// a name that may be read from what it shows at the moment, and the states its role implies
// (a dialog is modal).
class DescribedWidgetAccessible : public QAccessibleWidget {
public:
    // Gives `widget` its role for screen readers. `name`, when given, is asked each time a reader
    // asks (a row reads its site and its state as they are now); without it the widget's
    // accessible name, or a window's title, is read. Call before the widget is first shown.
    static void describe(QWidget *widget, QAccessible::Role role, std::function<QString()> name = {});
    // Tells screen readers that `widget` (a toast) has just appeared and is to be read out.
    static void announce(QWidget *widget);

    explicit DescribedWidgetAccessible(QWidget *widget);

    QAccessible::Role role() const override;
    QString text(QAccessible::Text kind) const override;
    QAccessible::State state() const override;
};
