#pragma once

#include "ui/controls/dropdown-overlay/dropdown-menu-item.model.h"

#include <QList>
#include <QWidget>

// The entries of an open dropdown menu, top to bottom. A click on an entry closes the
// menu first and then runs the entry's action.
class DropdownMenuWidget : public QWidget {
    Q_OBJECT
public:
    DropdownMenuWidget(
        const QList<DropdownMenuItemModel> &items, std::function<void()> closeMenu, QWidget *parent = nullptr);

    // The entry widget showing `label` (tests and the gallery).
    QWidget *entry(const QString &label) const;
};
