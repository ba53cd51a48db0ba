/*
 * Keeps a list of routes in step with child page widgets and shows the part of it that should be
 * visible. Pushes, pops and resizes go through arrange(), which gives pages their geometry,
 * visibility and stacking order; removed routes end in dispose(), which hides the page and hands
 * the pop result to the callback. Constructor and destructor maintain a process-wide list of live
 * stacks, which find() searches.
 */
#include "ui/navigation/navigation-stack.widget.h"

#include <QVBoxLayout>

namespace {
QList<NavigationStackWidget *> &liveStacks()
{
    static QList<NavigationStackWidget *> stacks;
    return stacks;
}
} // namespace

NavigationStackWidget::NavigationStackWidget(
    const QString &id, RouteFactory factory, const QString &initialRoute, QWidget *parent)
    : QWidget(parent)
    , m_id(id)
    , m_factory(std::move(factory))
{
    // Listed before the first page is built, so code run by the factory can already find this
    // stack.
    liveStacks().append(this);
    // A null name leaves the stack empty, while an empty but non-null one is pushed like any
    // other.
    if (!initialRoute.isNull())
        pushNamed(initialRoute);
}

NavigationStackWidget::~NavigationStackWidget()
{
    liveStacks().removeAll(this);
    // Pages go top first, so that a dialog is gone before the screen beneath it.
    while (!m_routes.isEmpty()) {
        Route route = m_routes.takeLast();
        dispose(route, std::nullopt);
    }
}

NavigationStackWidget *NavigationStackWidget::find(const QString &id)
{
    for (auto it = liveStacks().crbegin(); it != liveStacks().crend(); ++it)
        if ((*it)->m_id == id)
            return *it;
    return nullptr;
}

void NavigationStackWidget::pushNamed(const QString &name)
{
    push(m_factory ? m_factory(name) : nullptr, name, true);
}

void NavigationStackWidget::push(QWidget *page, std::optional<QString> name, bool opaque, PopCallback onPopped)
{
    if (!page)
        page = new QWidget;
    const std::optional<QString> previous = m_routes.isEmpty() ? std::nullopt : m_routes.constLast().name;
    page->setParent(this);
    m_routes.append(Route {std::move(name), page, opaque, std::move(onPopped)});
    arrange();
    Q_EMIT didPush(m_routes.constLast().name, previous);
}

void NavigationStackWidget::pushNamedAndRemoveAll(const QString &name)
{
    // The old routes are set aside first, so didPush reports no previous route. They are disposed
    // without didPop, and their callbacks receive no value.
    QList<Route> removed = std::exchange(m_routes, {});
    pushNamed(name);
    for (Route &route : removed)
        dispose(route, std::nullopt);
}

bool NavigationStackWidget::maybePop(std::optional<QVariant> result)
{
    if (!canPop())
        return false;
    return popPage(m_routes.constLast().page, std::move(result));
}

bool NavigationStackWidget::popPage(QWidget *page, std::optional<QVariant> result)
{
    // Stops at index 1, so the bottom route is never popped.
    for (qsizetype i = m_routes.size() - 1; i >= 1; --i) {
        if (m_routes[i].page != page)
            continue;
        Route route = m_routes.takeAt(i);
        // The size is read after removal: taking index 2 of 3 leaves 2, so it was the top; taking
        // index 1 leaves 2, so it was not, and didPop stays silent.
        const bool wasTop = i == m_routes.size();
        arrange();
        if (wasTop)
            Q_EMIT didPop(route.name, m_routes.constLast().name);
        dispose(route, std::move(result));
        return true;
    }
    return false;
}

void NavigationStackWidget::dispose(Route &route, std::optional<QVariant> result)
{
    if (route.page) {
        route.page->hide();
        // Deferred deletion lets a page pop itself from its own event handler.
        route.page->deleteLater();
    }
    if (route.onPopped)
        route.onPopped(std::move(result));
}

QList<std::optional<QString>> NavigationStackWidget::routeNames() const
{
    QList<std::optional<QString>> names;
    for (const Route &route : m_routes)
        names << route.name;
    return names;
}

QWidget *NavigationStackWidget::topPage() const
{
    return m_routes.isEmpty() ? nullptr : m_routes.constLast().page.data();
}

void NavigationStackWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void NavigationStackWidget::arrange()
{
    // Everything from the topmost opaque route upwards is shown, in stack order.
    qsizetype firstShown = 0;
    // With opaque, opaque, see-through, the search stops at index 1: page 0 is hidden, 1 and 2 are
    // shown. Without an opaque route all are shown.
    for (qsizetype i = m_routes.size() - 1; i >= 0; --i)
        if (m_routes[i].opaque) {
            firstShown = i;
            break;
        }
    for (qsizetype i = 0; i < m_routes.size(); ++i) {
        QWidget *page = m_routes[i].page;
        if (!page)
            continue;
        page->setGeometry(rect());
        page->setVisible(i >= firstShown);
        page->raise();
    }
}
