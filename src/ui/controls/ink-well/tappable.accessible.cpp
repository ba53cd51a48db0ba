#include "ui/controls/ink-well/tappable.accessible.h"

#include "ui/controls/button/button.widget.h"
#include "ui/controls/dropdown-overlay/dropdown-overlay.widget.h"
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
    if (!given.isEmpty())
        return given;
    // A busy button shows its progress instead of its label, yet it is still the same button.
    if (const auto *button = qobject_cast<const ButtonWidget *>(tappable()); button && button->isLoading())
        return button->label();
    return tappable()->shownText();
}

QAccessible::State TappableAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.disabled = !tappable()->isTappable();
    state.focusable = tappable()->isTappable();
    if (const auto *button = qobject_cast<const ButtonWidget *>(tappable()))
        state.busy = button->isLoading();
    if (role() == QAccessible::ButtonMenu) {
        // Expandable too: the bridge of Qt 6.4 does not carry has-popup, and a reader says
        // "collapsed" or "expanded" for it.
        state.hasPopup = true;
        state.expandable = true;
        if (const auto *dropdown = qobject_cast<const DropdownOverlayWidget *>(tappable()))
            state.expanded = dropdown->isOpen();
    }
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
    if (!actionNames().contains(actionName))
        return;
    // As a click does, the action leaves the keyboard here: an opened menu goes on with Down.
    if (tappable()->focusPolicy() != Qt::NoFocus)
        tappable()->setFocus(Qt::OtherFocusReason);
    tappable()->tap();
}
