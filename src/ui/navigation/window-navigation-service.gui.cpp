/*
 * Turns navigation requests into calls on whichever stack currently carries the shell or root
 * identifier. A missing shell stack is logged and the request dropped; a missing root stack is
 * passed over silently.
 */
#include "ui/navigation/window-navigation-service.gui.h"

#include "core/logging/app-logger.h"
#include "ui/navigation/navigation-stack.widget.h"

NavigationStackWidget *WindowNavigationService::stack(const char *id)
{
    NavigationStackWidget *found = NavigationStackWidget::find(QString::fromLatin1(id));
    if (!found)
        AppLogger::log(QStringLiteral("NavigationService: no navigation stack"), {{"id", QString::fromLatin1(id)}});
    return found;
}

void WindowNavigationService::to(AppRoutes route)
{
    if (NavigationStackWidget *shell = stack(NavigatorIds::shell))
        shell->pushNamed(routePath(route));
}

QCoro::Task<void> WindowNavigationService::offAll()
{
    if (NavigationStackWidget *shell = stack(NavigatorIds::shell))
        shell->pushNamedAndRemoveAll(routePath(AppRoutes::home));
    // Nothing is awaited, so the routes have already been replaced when the call returns.
    co_return;
}

void WindowNavigationService::backFromPopup()
{
    // maybePop() keeps the last route, so a call with no popup open changes nothing.
    if (NavigationStackWidget *root = NavigationStackWidget::find(QString::fromLatin1(NavigatorIds::root)))
        root->maybePop();
}
