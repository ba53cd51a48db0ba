/*
 * Hands each address to the desktop and returns openUrl's success flag.
 */
#include "ui/desktop/desktop-browser.gui.h"

#include <QDesktopServices>

SystemBrowserHandOver::UrlOpener desktopBrowserOpener()
{
    return [](const QUrl &url) { return QDesktopServices::openUrl(url); };
}
