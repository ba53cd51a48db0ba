/*
 * Shows an icon in the system tray and turns its events into the signals mouseDown and
 * menuItemClicked. Whichever setter is called first creates the icon, but only setIcon() makes it
 * visible. Icon and menu are owned here; after destroy() a setter builds the icon anew, and its
 * picture, tooltip and menu must be set again.
 */
#include "tray/system-tray-menu-bar.gui.h"

#include "theme/image-asset.h"

#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QSystemTrayIcon>

namespace {

QPixmap rendered(QSvgRenderer &renderer, int side)
{
    QPixmap pixmap(side, side);
    // A new pixmap has undefined pixels, and the drawing leaves those outside its shapes
    // untouched.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    return pixmap;
}

} // namespace

SystemTrayMenuBar::SystemTrayMenuBar(QObject *parent)
    : MenuBarFacility(parent)
{
}

SystemTrayMenuBar::~SystemTrayMenuBar() = default;

void SystemTrayMenuBar::ensureIcon()
{
    if (m_icon)
        return;
    m_icon = std::make_unique<QSystemTrayIcon>();
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // The context click opens the menu by itself; a plain click is the press the
        // listener answers.
        if (reason == QSystemTrayIcon::Trigger)
            Q_EMIT mouseDown();
    });
}

void SystemTrayMenuBar::setIcon(const QString &assetPath, bool isTemplate, int size)
{
    ensureIcon();
    QSvgRenderer renderer(resourcePathOf(assetPath));
    QIcon icon;
    // Sharp on high-density screens too: the system picks the fitting size.
    icon.addPixmap(rendered(renderer, size));
    // With size 22 the icon holds pictures of 22 and 44 pixels.
    icon.addPixmap(rendered(renderer, size * 2));
    // A mask tells the platform that it may recolour the shape to suit its bar.
    icon.setIsMask(isTemplate);
    m_icon->setIcon(icon);
    m_icon->show();
}

void SystemTrayMenuBar::setToolTip(const QString &toolTip)
{
    ensureIcon();
    m_icon->setToolTip(toolTip);
}

void SystemTrayMenuBar::setContextMenu(const QList<MenuBarEntry> &entries)
{
    ensureIcon();
    auto menu = std::make_unique<QMenu>();
    for (const MenuBarEntry &entry : entries) {
        if (entry.isSeparator()) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(entry.label);
        action->setData(entry.key);
        // The entry is captured by value because the caller's list may be gone by the time of the
        // click.
        connect(action, &QAction::triggered, this, [this, entry] { Q_EMIT menuItemClicked(entry); });
    }
    // The tray icon does not take ownership of the menu. It is given the new one before the
    // assignment below deletes the old, so it does not point at a deleted menu in between.
    m_icon->setContextMenu(menu.get());
    m_menu = std::move(menu);
}

void SystemTrayMenuBar::popUpContextMenu()
{
    // Where the system already opened the menu for this press, it stays the only one.
    if (m_menu && !m_menu->isVisible())
        m_menu->popup(QCursor::pos());
}

void SystemTrayMenuBar::destroy()
{
    // The icon goes first because it still refers to the menu.
    m_icon.reset();
    m_menu.reset();
}

bool SystemTrayMenuBar::isShown() const
{
    return m_icon && m_icon->isVisible();
}
