/*
 * Builds a column of entries and separators from a list of items and runs the chosen entry's
 * action. The menu does not close itself: each entry holds a copy of the closeMenu callback and
 * calls it on a tap or Escape. Entries find one another through their common parent when the arrow
 * keys move the focus.
 */
#include "ui/controls/dropdown-overlay/dropdown-menu.widget.h"

#include "ui/controls/divider/divider.widget.h"
#include "ui/controls/ink-well/tappable.widget.h"
#include "ui/controls/text/text-label.widget.h"
#include "ui/theme/app-colors.h"

#include <QKeyEvent>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

namespace {
// One entry with an action: accent blue under the pointer or with keyboard focus, a plain
// tooltip after 1250 ms of hovering. Up and Down move between the entries; Escape
// closes the menu.
class DropdownEntry : public TappableWidget {
public:
    DropdownEntry(const DropdownMenuItemModel &item, std::function<void()> closeMenu)
        : m_label(new TextLabelWidget(item.label, base()))
        , m_item(item)
        , m_closeMenu(std::move(closeMenu))
    {
        // DropdownMenuWidget::entry() finds the entry by this name.
        setObjectName(item.label);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_label);
        setTappable(true);
        m_tooltipTimer.setSingleShot(true);
        m_tooltipTimer.setInterval(1250);
        QObject::connect(&m_tooltipTimer, &QTimer::timeout, this, [this] {
            if (m_item.tooltip)
                QToolTip::showText(QCursor::pos(), *m_item.tooltip, this);
        });
    }

    QAccessible::Role accessibleRole() const override { return QAccessible::MenuItem; }

protected:
    void tap() override
    {
        // The menu goes first; the action may open a dialog or another menu.
        auto action = m_item.action;
        // The action was copied to a local first, so it can still be called whatever closing does
        // to this entry.
        m_closeMenu();
        if (action)
            action();
    }
    void interactionChanged() override
    {
        // Hover and focus count separately: when the pointer leaves an entry that still shows the
        // ring, it stays blue.
        const bool marked = isHovered() || showsFocusRing();
        m_label->setStyle(marked ? base().withColor(AppColors::blue) : base());
    }
    void enterEvent(QEnterEvent *event) override
    {
        TappableWidget::enterEvent(event);
        m_tooltipTimer.start();
    }
    void leaveEvent(QEvent *event) override
    {
        TappableWidget::leaveEvent(event);
        // Stops a tooltip still waiting for its delay; hideText() takes away one already showing.
        m_tooltipTimer.stop();
        QToolTip::hideText();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape) {
            event->accept();
            m_closeMenu();
        } else if (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) {
            event->accept();
            moveFocus(event->key() == Qt::Key_Down ? 1 : -1);
        } else {
            TappableWidget::keyPressEvent(event);
        }
    }

private:
    // To the next or previous entry, round the ends.
    void moveFocus(int step)
    {
        // Separators are not TappableWidgets, so the arrows pass over them.
        const QList<TappableWidget *> entries
            = parentWidget()->findChildren<TappableWidget *>(Qt::FindDirectChildrenOnly);
        const qsizetype here = entries.indexOf(this);
        // Adding the size keeps the sum from going negative: with three entries, Up on the first
        // gives (0 - 1 + 3) % 3 = 2, and Down on the last gives (2 + 1 + 3) % 3 = 0.
        entries[(here + step + entries.size()) % entries.size()]->setFocus(Qt::TabFocusReason);
    }

    static TextStyle base() { return TextStyle().smallSize().mediumWeight().buttonTextColor(); }
    TextLabelWidget *m_label;
    DropdownMenuItemModel m_item;
    std::function<void()> m_closeMenu;
    QTimer m_tooltipTimer;
};
} // namespace

DropdownMenuWidget::DropdownMenuWidget(
    const QList<DropdownMenuItemModel> &items, std::function<void()> closeMenu, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(0);
    for (qsizetype i = 0; i < items.size(); ++i) {
        const DropdownMenuItemModel &item = items[i];
        if (item.isSeparator()) {
            column->addSpacing(16);
            column->addWidget(new DividerWidget(1, 1));
            column->addSpacing(16);
            continue;
        }
        // A separator brings its own 16 on both sides, so a gap is added just between two
        // neighbouring entries; the first entry gets none.
        if (i > 0 && !items[i - 1].isSeparator())
            column->addSpacing(16);
        column->addWidget(new DropdownEntry(item, closeMenu));
    }
}

// Null when no entry has the label; with equal labels, one of them is returned.
QWidget *DropdownMenuWidget::entry(const QString &label) const
{
    return findChild<QWidget *>(label);
}
