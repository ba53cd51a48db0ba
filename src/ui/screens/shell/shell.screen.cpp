/*
 * Lays out the frame around the main screens: a bar, a divider and an inner navigation stack that
 * takes the remaining height. The registry decides whether the full app bar or a plain logo bar is
 * used. Route names are mapped to AppRoutes values and then to new screens, while the stack's
 * pushes and pops are passed on to the route tracker.
 */
#include "ui/screens/shell/shell.screen.h"

#include "core/feedback/app-routes.model.h"
#include "core/feedback/navigation.service.h"
#include "core/feedback/route-tracker.service.h"
#include "core/registry/service-registry.h"
#include "ui/app-bar/my-app-bar.controller.h"
#include "ui/app-bar/my-app-bar.widget.h"
#include "ui/controls/divider/divider.widget.h"
#include "ui/controls/text/text-label.widget.h"
#include "ui/navigation/navigation-stack.widget.h"
#include "ui/screens/download/download.screen.h"
#include "ui/screens/home/home.screen.h"
#include "ui/screens/local-folder/local-folder.screen.h"
#include "ui/screens/sites/sites.screen.h"
#include "ui/theme/logo.widget.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

QWidget *centredText(const QString &text)
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *label = new TextLabelWidget(text, TextStyle().regularSize().mediumWeight());
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    return page;
}

// The bar above the content where the app bar is not registered (views shown on their own).
QWidget *plainBar()
{
    auto *bar = new QWidget;
    bar->setFixedHeight(56);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(20, 0, 20, 0);
    layout->addWidget(new LogoWidget(24));
    layout->addStretch(1);
    return bar;
}

// The sites fade while the app bar's logo refreshes them.
QWidget *sitesScreen()
{
    auto *screen = new SitesScreen;
    ServiceRegistry &registry = ServiceRegistry::instance();
    if (registry.isRegistered<MyAppBarController>()) {
        auto *bar = registry.find<MyAppBarController>();
        QObject::connect(bar, &MyAppBarController::isRefreshingChanged, screen, &SitesScreen::setRefreshing);
        // The signal reports only later changes, so a refresh that is already running has to be
        // copied over by hand.
        screen->setRefreshing(bar->isRefreshing());
    }
    return screen;
}

} // namespace

ShellScreen::ShellScreen(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ServiceRegistry &registry = ServiceRegistry::instance();
    // The app bar is optional, which lets the shell be built on its own without its controller.
    if (registry.isRegistered<MyAppBarController>())
        layout->addWidget(new MyAppBarWidget(registry.find<MyAppBarController>()));
    else
        layout->addWidget(plainBar());
    layout->addWidget(new DividerWidget);

    // The tracker, unlike the app bar, has no fallback here: it must be registered before a shell
    // is created.
    RouteTracker *tracker = Registry::find<RouteTracker>();
    m_stack = new NavigationStackWidget(
        QString::fromLatin1(NavigatorIds::shell), &ShellScreen::_resolveRoute, routePath(AppRoutes::home));
    // The initial route was pushed before anyone could listen.
    tracker->didPush(m_stack->routeNames().constLast(), std::nullopt);
    // Connected after the manual report above, so the initial route is reported once and later
    // ones arrive through the signals.
    connect(m_stack, &NavigationStackWidget::didPush, tracker, &RouteTracker::didPush);
    connect(m_stack, &NavigationStackWidget::didPop, tracker, &RouteTracker::didPop);
    layout->addWidget(m_stack, 1);
}

QWidget *ShellScreen::_resolveRoute(const QString &name)
{
    // The path is looked up first, so a name outside AppRoutes ends in a text page rather than in
    // the switch.
    const std::optional<AppRoutes> route = appRouteForPath(name);
    if (!route)
        return centredText(QStringLiteral("Unknown route"));
    switch (*route) {
    case AppRoutes::home:
        return new HomeScreen;
    case AppRoutes::localFolder:
        return new LocalFolderScreen;
    case AppRoutes::sites:
        return sitesScreen();
    case AppRoutes::download:
        return new DownloadScreen;
    }
    // Reached only by a route value without a case above; it keeps a widget returned on every
    // path.
    return centredText(QStringLiteral("Unknown route"));
}
