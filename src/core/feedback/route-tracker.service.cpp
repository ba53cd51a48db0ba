/*
 * Keeps the top route's name from push and pop notifications, and signals changes of that name
 * only.
 */
#include "core/feedback/route-tracker.service.h"

void RouteTracker::didPush(const std::optional<QString> &route, const std::optional<QString> &)
{
    setCurrentRouteName(route.value_or(QString()));
}

void RouteTracker::didPop(const std::optional<QString> &, const std::optional<QString> &previousRoute)
{
    setCurrentRouteName(previousRoute.value_or(QString()));
}

void RouteTracker::setCurrentRouteName(const QString &name)
{
    // Pushing a second route with the same name therefore emits nothing.
    if (name == m_currentRouteName)
        return;
    // Stored before the signal, so a slot reading the property sees the new name.
    m_currentRouteName = name;
    Q_EMIT currentRouteNameChanged(name);
}
