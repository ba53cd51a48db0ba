#pragma once

#include <QWidget>

class NavigationStackWidget;

// The frame of every screen after start: a bar on top and the content area, an inner
// navigation stack whose routes are the AppRoutes paths.
class ShellScreen : public QWidget {
    Q_OBJECT
public:
    explicit ShellScreen(QWidget *parent = nullptr);

    NavigationStackWidget *stack() const { return m_stack; }

private:
    // The screen of a route name; "Unknown route" for a name that is no AppRoutes path.
    static QWidget *_resolveRoute(const QString &name);

    NavigationStackWidget *m_stack;
};
