#include "ui/controls/ink-well/tappable.accessible.h"

#include "ui/controls/ink-well/tappable.widget.h"

#include <QLabel>

namespace {

QAccessibleInterface *tappableFactory(const QString &, QObject *object)
{
    if (auto *widget = qobject_cast<TappableWidget *>(object))
        return new TappableAccessible(widget);
    return nullptr;
}

} // namespace

TappableAccessible::TappableAccessible(TappableWidget *widget)
    : QAccessibleWidget(widget, widget->accessibleRole())
{
}

void TappableAccessible::installFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(tappableFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

TappableWidget *TappableAccessible::tappable() const
{
    return static_cast<TappableWidget *>(widget());
}

QAccessible::Role TappableAccessible::role() const
{
    return tappable()->accessibleRole();
}

QString TappableAccessible::text(QAccessible::Text kind) const
{
    if (kind != QAccessible::Name)
        return QAccessibleWidget::text(kind);
    const QString given = tappable()->accessibleName();
    return given.isEmpty() ? tappable()->shownText() : given;
}

QAccessible::State TappableAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.disabled = !tappable()->isTappable();
    state.focusable = tappable()->isTappable();
    if (const std::optional<bool> checked = tappable()->checkedState()) {
        state.checkable = true;
        state.checked = *checked;
    }
    return state;
}

QStringList TappableAccessible::actionNames() const
{
    if (!tappable()->isTappable())
        return {};
    return {tappable()->checkedState() ? toggleAction() : pressAction()};
}

void TappableAccessible::doAction(const QString &actionName)
{
    if (actionNames().contains(actionName))
        tappable()->tap();
}
