#include "ui/controls/accessibility/described-widget.accessible.h"

#include <QHash>
#include <QWidget>

namespace {

struct Description {
    QAccessible::Role role = QAccessible::Client;
    std::function<QString()> name;
};

QHash<const QObject *, Description> &descriptions()
{
    static QHash<const QObject *, Description> all;
    return all;
}

QAccessibleInterface *describedFactory(const QString &, QObject *object)
{
    if (object && object->isWidgetType() && descriptions().contains(object))
        return new DescribedWidgetAccessible(static_cast<QWidget *>(object));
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
    if (!descriptions().contains(widget))
        QObject::connect(widget, &QObject::destroyed, [widget] { descriptions().remove(widget); });
    descriptions().insert(widget, Description {role, std::move(name)});
    replaceEarlierInterface<DescribedWidgetAccessible>(widget);
}

void DescribedWidgetAccessible::announce(QWidget *widget)
{
    QAccessibleEvent alert(widget, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

DescribedWidgetAccessible::DescribedWidgetAccessible(QWidget *widget)
    : QAccessibleWidget(widget, descriptions().value(widget).role)
{
}

QAccessible::Role DescribedWidgetAccessible::role() const
{
    return descriptions().value(object()).role;
}

QString DescribedWidgetAccessible::text(QAccessible::Text kind) const
{
    if (kind == QAccessible::Name) {
        const Description description = descriptions().value(object());
        if (description.name)
            return description.name();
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
