#pragma once

#include <QList>
#include <QString>
#include <optional>

// The screens the shell can show, in this order, each with the path the shell's
// navigation stack knows it by.
enum class AppRoutes { home, localFolder, sites, download };

QString routePath(AppRoutes route);
// "AppRoutes.sites": for diagnostics only.
QString toString(AppRoutes route);
// The route whose path is exactly `path` (case-sensitive), if any.
std::optional<AppRoutes> appRouteForPath(const QString &path);
QList<AppRoutes> allAppRoutes();
