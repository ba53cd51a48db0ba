/*
 * Builds a vertical menu from a list of item models: separators become divider lines, and the
 * other items become entries that close the menu and then run their action. Each entry holds its
 * own copy of the closeMenu callback and handles its hover colour, tooltip timer and click itself.
 */
#include "dropdown-overlay/dropdown-menu.widget.h"

#include "divider/divider.widget.h"
#include "text/text-label.widget.h"
#include "theme/app-colors.h"

#include <QMouseEvent>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

namespace {
// One entry with an action: accent blue under the pointer, a plain tooltip after
// 1250 ms of hovering.
class DropdownEntry : public TextLabelWidget {
public:
    DropdownEntry(const DropdownMenuItemModel &item, std::function<void()> closeMenu)
        : TextLabelWidget(item.label, base())
        , m_item(item)
        , m_closeMenu(std::move(closeMenu))
    {
        setCursor(Qt::PointingHandCursor);
        // entry() finds the widget by this name, so the label works as a key; with two equal
        // labels only one of the entries can be reached that way.
        setObjectName(item.label);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_tooltipTimer.setSingleShot(true);
        m_tooltipTimer.setInterval(1250);
        QObject::connect(&m_tooltipTimer, &QTimer::timeout, this, [this] {
            if (m_item.tooltip)
                QToolTip::showText(QCursor::pos(), *m_item.tooltip, this);
        });
    }

protected:
    void enterEvent(QEnterEvent *event) override
    {
        setStyle(base().withColor(AppColors::blue));
        // start() begins the full interval anew and leaveEvent stops it, so only an unbroken hover
        // of 1250 ms shows the tooltip.
        m_tooltipTimer.start();
        TextLabelWidget::enterEvent(event);
    }
    void leaveEvent(QEvent *event) override
    {
        setStyle(base());
        m_tooltipTimer.stop();
        QToolTip::hideText();
        TextLabelWidget::leaveEvent(event);
    }
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        event->accept();
        if (!rect().contains(event->position().toPoint()))
            return;
        // The menu goes first; the action may open a dialog or another menu.
        auto action = m_item.action;
        // Closing the menu may delete this entry, which is why the action was copied to a local
        // first. No member may be used after this call.
        m_closeMenu();
        if (action)
            action();
    }

private:
    static TextStyle base() { return TextStyle().smallSize().mediumWeight().buttonTextColor(); }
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
        // A separator brings 16 px on both sides, so a gap is added only between two neighbouring
        // entries. Entry, separator, entry gives 16, line, 16; entry, entry gives a single 16; the
        // first entry gets none.
        if (i > 0 && !items[i - 1].isSeparator())
            column->addSpacing(16);
        column->addWidget(new DropdownEntry(item, closeMenu));
    }
}

QWidget *DropdownMenuWidget::entry(const QString &label) const
{
    // Null when nothing below this widget carries the label.
    return findChild<QWidget *>(label);
}
