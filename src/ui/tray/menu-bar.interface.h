#pragma once

#include <QList>
#include <QObject>
#include <QString>

// One row of the menu-bar item's menu: an entry with its key and label, or a separator.
struct MenuBarEntry {
    QString key;
    QString label;

    static MenuBarEntry separator() { return {}; }
    bool isSeparator() const { return key.isEmpty(); }
    bool operator==(const MenuBarEntry &other) const = default;
};

Q_DECLARE_METATYPE(MenuBarEntry)

// The application's item in the system's menu bar (the tray on Linux and Windows). It
// reports presses on the item and choices in its menu; the listener decides what they do.
class MenuBarFacility : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~MenuBarFacility() override = default;

    // Creates the item when there is none. A template icon is drawn by the system in the
    // menu bar's own colour; `size` is its side in device-independent pixels.
    virtual void setIcon(const QString &assetPath, bool isTemplate, int size) = 0;
    virtual void setToolTip(const QString &toolTip) = 0;
    virtual void setContextMenu(const QList<MenuBarEntry> &entries) = 0;
    // Opens the item's menu under the pointer, leaving the application where it is.
    virtual void popUpContextMenu() = 0;
    // Removes the item; harmless when there is none.
    virtual void destroy() = 0;
    virtual bool isShown() const = 0;
    // Whether the desktop has a place for the item at all (stock GNOME has none).
    virtual bool isAvailable() const = 0;

Q_SIGNALS:
    void mouseDown();
    void menuItemClicked(const MenuBarEntry &entry);
};
