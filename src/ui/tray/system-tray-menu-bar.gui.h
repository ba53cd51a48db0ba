#pragma once

#include "ui/tray/menu-bar.interface.h"

#include <memory>

class QMenu;
class QSystemTrayIcon;

// The menu-bar item over QSystemTrayIcon: a click on the icon is a mouse press, a
// chosen menu action reports its entry. Outside macOS a template glyph is drawn in the
// application palette's text colour (light on dark panels) and redrawn when it changes.
class SystemTrayMenuBar : public MenuBarFacility {
    Q_OBJECT
public:
    explicit SystemTrayMenuBar(QObject *parent = nullptr);
    ~SystemTrayMenuBar() override;

    void setIcon(const QString &assetPath, bool isTemplate, int size) override;
    void setToolTip(const QString &toolTip) override;
    void setContextMenu(const QList<MenuBarEntry> &entries) override;
    void popUpContextMenu() override;
    void destroy() override;
    bool isShown() const override;
    bool isAvailable() const override;

    // The item and its menu while shown (tests read what the system would show).
    QSystemTrayIcon *trayIcon() const { return m_icon.get(); }
    QMenu *menu() const { return m_menu.get(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ensureIcon();
    void drawIcon();

    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::unique_ptr<QMenu> m_menu;
    QString m_assetPath;
    bool m_isTemplate = false;
    int m_size = 0;
};
