#pragma once

#include <QObject>
#include <QString>
#include <optional>

// Publishes the name of the route on top of the shell's navigation stack; the shell
// connects its stack's push and pop notifications here. A route without a name
// (nullopt) reads as "".
class RouteTracker : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString currentRouteName READ currentRouteName NOTIFY currentRouteNameChanged)
public:
    using QObject::QObject;

    QString currentRouteName() const { return m_currentRouteName; }

    void didPush(const std::optional<QString> &route, const std::optional<QString> &previousRoute);
    // `previousRoute` is the route the pop uncovers.
    void didPop(const std::optional<QString> &route, const std::optional<QString> &previousRoute);

Q_SIGNALS:
    void currentRouteNameChanged(const QString &name);

private:
    void setCurrentRouteName(const QString &name);
    QString m_currentRouteName;
};
