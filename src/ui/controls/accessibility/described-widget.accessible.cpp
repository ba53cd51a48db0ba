/*
 * Keeps one table from widgets to a role and a name callback, and answers accessibility queries
 * from it. Describing a widget fills its entry and installs the factory; the factory then makes
 * interfaces just for widgets with an entry. An interface stores no callback of its own but looks
 * the entry up at each query, so describing a widget again changes what an existing interface
 * answers.
 */
#include "ui/controls/accessibility/described-widget.accessible.h"

#include <QHash>
#include <QWidget>
#include <optional>

namespace {

struct Description {
    QAccessible::Role role = QAccessible::Client;
    std::function<QString()> name;
    // The class that described the widget: while it is being destroyed, its base classes are
    // asked for an interface again, and the name may read members that are gone.
    const QMetaObject *type = nullptr;
};

QHash<const QObject *, Description> &descriptions()
{
    static QHash<const QObject *, Description> all;
    return all;
}

// The widget's description, unless the widget is no longer of the class that gave it.
std::optional<Description> descriptionOf(const QObject *object)
{
    const auto found = descriptions().constFind(object);
    // In a base class destructor metaObject() reports the base, so inherits() fails and the entry
    // counts as absent.
    if (found == descriptions().cend() || !object->metaObject()->inherits(found->type))
        return std::nullopt;
    return *found;
}

QAccessibleInterface *describedFactory(const QString &, QObject *object)
{
    if (object && object->isWidgetType() && descriptionOf(object))
        return new DescribedWidgetAccessible(static_cast<QWidget *>(object));
    // Null lets Qt go on to its other factories.
    return nullptr;
}

} // namespace

void DescribedWidgetAccessible::describe(QWidget *widget, QAccessible::Role role, std::function<QString()> name)
{
    static const bool installed = [] {
        QAccessible::installFactory(describedFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // Connect for the first entry alone: a repeated describe() replaces the entry and would
    // otherwise add a second removal handler.
    if (!descriptions().contains(widget))
        QObject::connect(widget, &QObject::destroyed, [widget] { descriptions().remove(widget); });
    descriptions().insert(widget, Description {role, std::move(name), widget->metaObject()});
    // Must follow the insert: the query in here may run the factory, which needs the entry to
    // build the right interface.
    replaceEarlierInterface<DescribedWidgetAccessible>(widget);
}

void DescribedWidgetAccessible::announce(QWidget *widget)
{
    QAccessibleEvent alert(widget, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

DescribedWidgetAccessible::DescribedWidgetAccessible(QWidget *widget)
    : QAccessibleWidget(widget, descriptionOf(widget) ? descriptionOf(widget)->role : QAccessible::Client)
{
}

QAccessible::Role DescribedWidgetAccessible::role() const
{
    const std::optional<Description> description = descriptionOf(object());
    return description ? description->role : QAccessibleWidget::role();
}

QString DescribedWidgetAccessible::text(QAccessible::Text kind) const
{
    if (kind == QAccessible::Name) {
        const std::optional<Description> description = descriptionOf(object());
        if (description && description->name)
            return description->name();
    }
    return QAccessibleWidget::text(kind);
}

QAccessible::State DescribedWidgetAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    if (role() == QAccessible::Dialog)
        state.modal = true;
    return state;
}
