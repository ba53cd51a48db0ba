#pragma once

#include "ui/navigation/navigation-stack.widget.h"
#include "ui/theme/theme-mode-custom.h"
#include "ui/toast/toast-layer.widget.h"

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

// Until no animation that ends runs in the window: the theme's cross-fade, dialog frames, toasts
// sliding, fades of rows and bars (spinners that turn for ever are not waited for).
void untilAnimationsEnd(QWidget *window);

// Switches light or dark the way the user does, through the app bar's theme service when the app
// has one (so everything that follows its mode shows it), else the theme alone.
void switchThemeTo(bool dark);
// Presses the app's theme switch until it shows that mode; the app's theme service must be there.
void switchThemeModeTo(ThemeModeCustom mode);

// Saves "<name>.png" in the light theme and "<name>-dark.png" in the dark one, on the window
// background the app's root view gives, once animations have ended; fails when a control in the
// picture cannot be announced by a screen reader or a text in it does not read on its background. Leaves the light
// theme on (the app's own theme choice, when it has one, as it was).
void saveInBothThemes(QWidget *widget, const QString &name);

// Switches the platform palette the way a system-wide light/dark change does.
void setSystemDark(bool dark);
