#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <optional>

// A stack of routes, each a page widget filling the stack. Named routes are built by
// the route factory; pages pushed directly (dialogs) may be unnamed and see-through, so
// that the routes beneath stay visible. No transition animation. Stacks are found by
// their identifier (NavigatorIds).
class NavigationStackWidget : public QWidget {
    Q_OBJECT
public:
    using RouteFactory = std::function<QWidget *(const QString &name)>;
    using PopCallback = std::function<void(std::optional<QVariant>)>;

    NavigationStackWidget(
        const QString &id, RouteFactory factory, const QString &initialRoute, QWidget *parent = nullptr);
    ~NavigationStackWidget() override;

    // The live stack with this identifier, if any (the newest when several exist).
    static NavigationStackWidget *find(const QString &id);
    QString id() const { return m_id; }

    void pushNamed(const QString &name);
    // Pushes `page` (taken over). A see-through page leaves the routes beneath visible;
    // `onPopped` receives the value the page was popped with.
    void push(QWidget *page, std::optional<QString> name, bool opaque, PopCallback onPopped = {});
    // Pushes `name` and removes every other route.
    void pushNamedAndRemoveAll(const QString &name);

    bool canPop() const { return m_routes.size() > 1; }
    // Pops the top route if there is one beneath it.
    bool maybePop(std::optional<QVariant> result = std::nullopt);
    // Pops the route showing `page` (a dialog closing itself) with `result`.
    bool popPage(QWidget *page, std::optional<QVariant> result = std::nullopt);

    QList<std::optional<QString>> routeNames() const;
    QWidget *topPage() const;
    int depth() const { return int(m_routes.size()); }

Q_SIGNALS:
    void didPush(const std::optional<QString> &route, const std::optional<QString> &previousRoute);
    void didPop(const std::optional<QString> &route, const std::optional<QString> &previousRoute);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Route {
        std::optional<QString> name;
        QPointer<QWidget> page;
        bool opaque = true;
        PopCallback onPopped;
    };
    void arrange();
    void dispose(Route &route, std::optional<QVariant> result);

    QString m_id;
    RouteFactory m_factory;
    QList<Route> m_routes;
};
