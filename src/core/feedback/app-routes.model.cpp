/*
 * Maps routes to paths and diagnostic names, and paths back to routes. The reverse lookup searches
 * allAppRoutes through routePath, so a new route needs an entry in that list as well as in both
 * switches.
 */
#include "core/feedback/app-routes.model.h"

QList<AppRoutes> allAppRoutes()
{
    return {AppRoutes::home, AppRoutes::localFolder, AppRoutes::sites, AppRoutes::download};
}

QString routePath(AppRoutes route)
{
    switch (route) {
    case AppRoutes::home:
        return QStringLiteral("/");
    case AppRoutes::localFolder:
        return QStringLiteral("/local-folder");
    case AppRoutes::sites:
        return QStringLiteral("/sites");
    case AppRoutes::download:
        return QStringLiteral("/download");
    }
    // Reached only by a value outside the listed cases, which then shares home's path.
    return QStringLiteral("/");
}

QString toString(AppRoutes route)
{
    switch (route) {
    case AppRoutes::home:
        return QStringLiteral("AppRoutes.home");
    case AppRoutes::localFolder:
        return QStringLiteral("AppRoutes.localFolder");
    case AppRoutes::sites:
        return QStringLiteral("AppRoutes.sites");
    case AppRoutes::download:
        return QStringLiteral("AppRoutes.download");
    }
    return {};
}

std::optional<AppRoutes> appRouteForPath(const QString &path)
{
    // No normalising takes place: "/sites" finds a route, "/sites/" gives nullopt.
    for (AppRoutes route : allAppRoutes())
        if (routePath(route) == path)
            return route;
    return std::nullopt;
}
