/*
 * Walks the widgets below a window and writes one line of text for each control or dialog that
 * assistive technology could not present properly. Popup routes are judged as dialogs, other
 * widgets only if they count as something a person can operate. The result is empty when nothing
 * was found, which is how callers recognise a pass.
 */
#include "accessibility-check.h"

#include "ui/controls/ink-well/tappable.widget.h"
#include "ui/dialogs/popup-route.widget.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QLineEdit>
#include <QWidget>

namespace {

bool isControl(const QWidget *widget)
{
    // A tappable widget answers for itself, so one that is not tappable now is skipped.
    if (const auto *tappable = qobject_cast<const TappableWidget *>(widget))
        return tappable->isTappable();
    return qobject_cast<const QAbstractButton *>(widget) || qobject_cast<const QLineEdit *>(widget)
        || qobject_cast<const QAbstractItemView *>(widget);
}

bool isControlRole(QAccessible::Role role)
{
    // The switch lists the roles that fail; a role not named here passes.
    switch (role) {
    case QAccessible::NoRole:
    case QAccessible::Client:
    case QAccessible::Pane:
    case QAccessible::Grouping:
        return false;
    default:
        return true;
    }
}

QString described(const QWidget *widget)
{
    const QPoint at = widget->mapTo(widget->window(), QPoint(0, 0));
    return QStringLiteral("%1 \"%2\" at %3,%4 (%5 × %6)")
        .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName())
        .arg(at.x())
        .arg(at.y())
        .arg(widget->width())
        .arg(widget->height());
}

} // namespace

QStringList unannouncedControls(QWidget *window)
{
    QStringList found;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        // Visibility is asked relative to the window, so the check also works while the window
        // itself is not shown.
        if (!widget->isVisibleTo(window))
            continue;
        // A dialog is met as a dialog named by its title, and it holds the keyboard.
        if (qobject_cast<PopupRouteWidget *>(widget)) {
            // Only the route itself is finished here: its buttons and fields are descendants too
            // and get their own turn in the loop.
            QAccessibleInterface *dialog = QAccessible::queryAccessibleInterface(widget);
            if (!dialog || dialog->role() != QAccessible::Dialog || !dialog->state().modal
                || dialog->text(QAccessible::Name).trimmed().isEmpty())
                found << described(widget) + QStringLiteral(": not a named, modal dialog");
            continue;
        }
        if (!isControl(widget))
            continue;
        // The first failing test wins, so a widget with neither name nor role is listed once, as
        // having no name.
        QAccessibleInterface *announced = QAccessible::queryAccessibleInterface(widget);
        if (!announced)
            found << described(widget) + QStringLiteral(": no accessible interface");
        else if (announced->text(QAccessible::Name).trimmed().isEmpty())
            found << described(widget) + QStringLiteral(": no name");
        else if (!isControlRole(announced->role()))
            found << described(widget) + QStringLiteral(": no role of a control");
    }
    return found;
}
