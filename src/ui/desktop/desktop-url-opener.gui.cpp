/*
 * Completes without suspending, and its result is openUrl's own success flag.
 */
#include "ui/desktop/desktop-url-opener.gui.h"

#include <QDesktopServices>

QCoro::Task<bool> DesktopUrlOpener::open(QUrl url)
{
    co_return QDesktopServices::openUrl(url);
}
