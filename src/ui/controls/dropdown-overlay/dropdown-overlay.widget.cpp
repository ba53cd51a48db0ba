/*
 * Opens, places and closes the one dropdown menu the process may have at a time. Its record is
 * shared by all overlay widgets: open() fills it, closeOpenMenu() empties it, and the owner in it
 * tells which widget to inform. A press on a widget goes through toggle(), while the catcher
 * watches presses in the same window and closes the menu for those outside it. Placement is worked
 * out beforehand from an estimated height, not from the built menu.
 */
#include "ui/controls/dropdown-overlay/dropdown-overlay.widget.h"

#include "ui/controls/accessibility/described-widget.accessible.h"
#include "ui/controls/arrow-container/arrow-container.widget.h"
#include "ui/controls/dropdown-overlay/dropdown-menu.widget.h"
#include "ui/controls/popup-wrapper/overlay-animated-wrapper.widget.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {
// Margin round the menu's box. open() passes it to the container and moves the menu left and up by
// the same amount, so the box itself lands on the computed place.
constexpr int shadowRoom = 12;

// The transparent layer over the whole window while a menu is open. It lets every press
// through and closes the menu one event-loop turn after a press outside it.
class DropdownCatcher : public QWidget {
public:
    // Being transparent to the mouse, the layer gets no presses itself; it sees them through a
    // filter on the application. Qt drops the filter when the catcher is destroyed.
    DropdownCatcher(QWidget *window, QWidget *menu)
        : QWidget(window)
        , m_menu(menu)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(window->rect());
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType())
            return false;
        auto *target = static_cast<QWidget *>(watched);
        // Presses in other windows and inside the menu leave it open.
        if (!m_menu || target->window() != parentWidget() || m_menu->isAncestorOf(target) || target == m_menu)
            return false;
        // The delay lets the press reach its target first. On the menu's own button, toggle() then
        // closes the menu and this call finds nothing left to close; closing at once would make
        // toggle() see no menu and open it again. The comparison also protects a different menu
        // opened meanwhile.
        QTimer::singleShot(0, this, [menu = m_menu] {
            if (menu && menu == DropdownOverlayWidget::openMenu())
                DropdownOverlayWidget::closeOpenMenu();
        });
        return false;
    }

private:
    QPointer<QWidget> m_menu;
};

// The one open menu of the process.
struct OpenDropdown {
    // Guarded pointers: if the window is destroyed with its menu they become null, and a null menu
    // means that none is open.
    QPointer<QWidget> menu;
    QPointer<QWidget> catcher;
    QPointer<DropdownOverlayWidget> owner;
    // In window coordinates, taken at opening; toggle() compares it with the pressed widget's
    // position.
    QPointF anchorPosition;
    QRect box;
};
OpenDropdown &openDropdown()
{
    static OpenDropdown state;
    return state;
}
} // namespace

DropdownOverlayWidget::DropdownOverlayWidget(QWidget *anchor, QList<DropdownMenuItemModel> items, double menuWidth,
    QProperty<bool> *openFlag, std::function<void()> onOpenChanged, QWidget *parent)
    : TappableWidget(parent, TapOn::press)
    , m_anchor(anchor)
    , m_items(std::move(items))
    , m_menuWidth(menuWidth)
    , m_openFlag(openFlag)
    , m_onOpenChanged(std::move(onOpenChanged))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(anchor);
    setTappable(true);
}

// Uses the anchor's accessible name, and falls back to the base class's text when the anchor has
// no interface or an empty name.
QString DropdownOverlayWidget::shownText() const
{
    QAccessibleInterface *anchor = QAccessible::queryAccessibleInterface(m_anchor);
    const QString named = anchor ? anchor->text(QAccessible::Name) : QString();
    return named.isEmpty() ? TappableWidget::shownText() : named;
}

// Closing here still runs closed() on this widget, so the flag and whatever the callback uses must
// be alive at this point.
DropdownOverlayWidget::~DropdownOverlayWidget()
{
    if (openDropdown().owner == this)
        closeOpenMenu();
}

bool DropdownOverlayWidget::isOpen() const
{
    return openDropdown().owner == this && openDropdown().menu;
}

// Three entries and a separator give 3 × 48 + 17 = 161; ten entries give 480, cut to 400.
double DropdownOverlayWidget::estimateHeight(const QList<DropdownMenuItemModel> &items)
{
    double height = 0;
    for (const DropdownMenuItemModel &item : items)
        height += item.isSeparator() ? 17 : 48;
    return std::clamp(height, 0.0, 400.0);
}

// Centres the menu under the anchor, then shifts it to keep 16 from the side it would cross.
// Example: an anchor at (700, 10) of 40 × 40, an 800 × 600 window, menu width 200, height 161. The
// centre is 720 and left 620; 820 is past 800, so left becomes 584. Top is 58, and 58 + 161 + 8
// fits below.
DropdownPlacement DropdownOverlayWidget::place(
    const QRectF &anchor, const QSizeF &window, double menuWidth, double estimatedHeight)
{
    DropdownPlacement placement;
    const double centre = anchor.left() + anchor.width() / 2;
    placement.left = centre - menuWidth / 2;
    placement.top = anchor.top() + anchor.height() + 8;
    if (placement.left + menuWidth > window.width())
        placement.left = window.width() - menuWidth - 16;
    // Checked on its own: an anchor near the left edge must not push the menu off-screen.
    if (placement.left < 16)
        placement.left = 16;
    if (placement.top + estimatedHeight + 8 > window.height()) {
        placement.above = true;
        placement.top = anchor.top() - (estimatedHeight + 8) + 40;
    }
    // Measured from the shifted box, so the arrow keeps pointing at the anchor's centre: 720 - 584
    // = 136 in the example.
    placement.arrowX = centre - placement.left;
    return placement;
}

QRect DropdownOverlayWidget::openMenuBox()
{
    return openDropdown().menu ? openDropdown().box : QRect();
}

QWidget *DropdownOverlayWidget::openMenu()
{
    return openDropdown().menu;
}

void DropdownOverlayWidget::closeOpenMenu()
{
    OpenDropdown &state = openDropdown();
    if (!state.menu)
        return;
    QWidget *focused = QApplication::focusWidget();
    // Asked before the menu is hidden, since hiding a widget takes the focus from it.
    const bool focusInMenu = focused && state.menu->isAncestorOf(focused);
    if (auto *fading = qobject_cast<OverlayAnimatedWrapperWidget *>(state.menu.data())) {
        fading->fadeOutAndDelete();
    } else {
        state.menu->hide();
        state.menu->deleteLater();
    }
    if (state.catcher)
        state.catcher->deleteLater();
    QPointer<DropdownOverlayWidget> owner = state.owner;
    // Emptied before focus moves and the owner is told, so code run by either finds no menu open
    // and may open another. The owner is copied out first for that reason.
    state = OpenDropdown {};
    if (owner && focusInMenu) {
        // Focus goes back where the menu came from, with the ring only if the keyboard had it.
        const auto *entry = qobject_cast<const TappableWidget *>(focused);
        owner->setFocus(entry && entry->showsFocusRing() ? Qt::OtherFocusReason : Qt::MouseFocusReason);
    }
    if (owner)
        owner->closed();
}

// The callback comes before the flag, so a callback that reads the flag still sees it true. open()
// keeps the same order.
void DropdownOverlayWidget::closed()
{
    if (m_onOpenChanged)
        m_onOpenChanged();
    if (m_openFlag)
        m_openFlag->setValue(false);
}

void DropdownOverlayWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintFocusRing(painter, rect(), 4);
}

void DropdownOverlayWidget::keyPressEvent(QKeyEvent *event)
{
    // Escape is taken just while this widget's own menu is open; otherwise it goes on to the base
    // class.
    if (event->key() == Qt::Key_Escape && isOpen()) {
        event->accept();
        closeOpenMenu();
        return;
    }
    // Opened by a click or a screen reader's action, the menu still takes the keyboard: Down
    // goes to its first entry, Up to its last.
    if ((event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) && isOpen()) {
        event->accept();
        const QList<TappableWidget *> entries = openDropdown().menu->findChildren<TappableWidget *>();
        if (!entries.isEmpty())
            (event->key() == Qt::Key_Down ? entries.first() : entries.last())->setFocus(Qt::TabFocusReason);
        return;
    }
    TappableWidget::keyPressEvent(event);
}

// Three cases: a menu opened from another position closes and this one opens a turn later, no menu
// means open now, and a menu opened from here closes. Anchors are told apart by position, with
// half a pixel of tolerance, not by owner.
void DropdownOverlayWidget::toggle()
{
    const OpenDropdown &state = openDropdown();
    const QPointF position = mapTo(window(), QPoint(0, 0));
    const bool sameAnchor = std::abs(position.x() - state.anchorPosition.x()) < 0.5
        && std::abs(position.y() - state.anchorPosition.y()) < 0.5;
    if (state.menu && !sameAnchor) {
        closeOpenMenu();
        // With this widget as context, the call is dropped if the widget is destroyed before the
        // next turn.
        QTimer::singleShot(0, this, &DropdownOverlayWidget::open);
    } else if (!state.menu) {
        open();
    } else {
        closeOpenMenu();
    }
}

void DropdownOverlayWidget::open()
{
    QWidget *host = window();
    const QRectF anchor(mapTo(host, QPoint(0, 0)), QSizeF(size()));
    const DropdownPlacement placement = place(anchor, host->size(), m_menuWidth, estimateHeight(m_items));

    if (m_onOpenChanged)
        m_onOpenChanged();

    // Captures nothing: it closes whichever menu is open, so the entries hold no pointer that
    // could go stale.
    auto *content = new DropdownMenuWidget(m_items, [] { DropdownOverlayWidget::closeOpenMenu(); });
    auto *box = new ArrowContainerWidget(content, m_menuWidth, placement.arrowX, placement.above, shadowRoom);
    auto *menu = new OverlayAnimatedWrapperWidget(box, placement.above, host);
    // A screen reader meets a menu named as the button that opened it, its entries as menu items.
    DescribedWidgetAccessible::describe(menu, QAccessible::PopupMenu,
        [owner = QPointer<DropdownOverlayWidget>(this)] { return owner ? owner->shownText() : QString(); });
    auto *catcher = new DropdownCatcher(host, menu);
    // No layout of the window manages the menu, so it has to take its size before it is shown and
    // its box is recorded.
    menu->adjustSize();
    menu->move(int(std::lround(placement.left)) - shadowRoom, int(std::lround(placement.top)) - shadowRoom);
    catcher->show();
    catcher->raise();
    menu->show();
    // Raised after the catcher, so the menu lies on top of it.
    menu->raise();

    OpenDropdown &state = openDropdown();
    state.menu = menu;
    state.catcher = catcher;
    state.owner = this;
    state.anchorPosition = anchor.topLeft();
    state.box = QRect(menu->pos() + box->boxRect().topLeft(), box->boxRect().size());
    // Set once the record is complete, so an observer of the flag finds isOpen() and openMenuBox()
    // already right.
    if (m_openFlag)
        m_openFlag->setValue(true);
    // Opened from the keyboard: the keyboard goes on in the menu.
    if (showsFocusRing()) {
        // A menu without entries yields null, and the focus stays on the button.
        if (auto *first = content->findChild<TappableWidget *>())
            first->setFocus(Qt::TabFocusReason);
    }
}
