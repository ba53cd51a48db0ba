#pragma once

#include "ui/controls/dropdown-overlay/dropdown-menu-item.model.h"
#include "ui/controls/ink-well/tappable.widget.h"

#include <QList>
#include <QPointer>
#include <QProperty>
#include <QRectF>
#include <functional>

// Where a dropdown menu goes: its box's top-left corner in window coordinates, whether it
// opens above its anchor, and the pointer's position inside the box.
struct DropdownPlacement {
    double left = 0;
    double top = 0;
    bool above = false;
    double arrowX = 0;
};

// Wraps an anchor; a press on it opens its menu, closes it, or moves the one open menu of
// the app here. While a menu is open, a press anywhere else closes it one event-loop turn
// later, and still reaches what was pressed. From the keyboard, Enter or Space opens the
// menu with focus on its first entry, and focus comes back here when it closes.
class DropdownOverlayWidget : public TappableWidget {
    Q_OBJECT
public:
    DropdownOverlayWidget(QWidget *anchor, QList<DropdownMenuItemModel> items, double menuWidth,
        QProperty<bool> *openFlag = nullptr, std::function<void()> onOpenChanged = {}, QWidget *parent = nullptr);
    ~DropdownOverlayWidget() override;

    void setItems(QList<DropdownMenuItemModel> items) { m_items = std::move(items); }
    // Takes effect at the next opening.
    void setMenuWidth(double width) { m_menuWidth = width; }
    bool isOpen() const;

    // 48 for each entry with an action, 17 for each separator, within 0 … 400.
    static double estimateHeight(const QList<DropdownMenuItemModel> &items);
    static DropdownPlacement place(
        const QRectF &anchor, const QSizeF &window, double menuWidth, double estimatedHeight);

    // The open menu's box in its window's coordinates (empty when none is open).
    static QRect openMenuBox();
    static QWidget *openMenu();
    static void closeOpenMenu();

    // A screen reader meets a menu button named as its anchor is (the app bar's "Add", "Account").
    QAccessible::Role accessibleRole() const override { return QAccessible::ButtonMenu; }
    QString shownText() const override;

protected:
    void tap() override { toggle(); }
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void toggle();
    void open();
    void closed();

    QWidget *m_anchor;
    QList<DropdownMenuItemModel> m_items;
    double m_menuWidth;
    QProperty<bool> *m_openFlag;
    std::function<void()> m_onOpenChanged;
};
