#pragma once

#include "navigation/navigation-stack.widget.h"
#include "toast/toast-layer.widget.h"

#include <QList>
#include <QSize>
#include <QString>
#include <qcoro/qcorotask.h>

// The window as the app builds it, for dialogs and toasts: the toast layer over the root stack
// with a plain first route.
struct AppWindow {
    ToastLayerWidget layer;
    NavigationStackWidget *root;

    explicit AppWindow(QSize size = QSize(446, 599));

    // The newest widget of that type in the window.
    template <typename T> T *newest() const
    {
        const QList<T *> found = layer.findChildren<T *>();
        return found.isEmpty() ? nullptr : found.last();
    }
};

// Until the newest dialog of the window has finished its opening animation.
QCoro::Task<void> untilOpen(QWidget *window);

// Saves "<name>.png" in the light theme and "<name>-dark.png" in the dark one, on the window
// background the app's root view gives, and leaves the light theme on.
void saveInBothThemes(QWidget *widget, const QString &name);

// Switches the platform palette the way a system-wide light/dark change does.
void setSystemDark(bool dark);
