/*
 * Hands a URL to the desktop's own handler and returns its answer.
 */
#include "url-launcher/desktop-url-opener.gui.h"

#include <QDesktopServices>

QCoro::Task<bool> DesktopUrlOpener::open(QUrl url)
{
    co_return QDesktopServices::openUrl(url);
}
