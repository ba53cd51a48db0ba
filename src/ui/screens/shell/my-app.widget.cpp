/*
 * Builds the outermost widget: a root navigation stack inside a toast layer that fills the window.
 * The stack gets buildRoute as its factory, which turns a route name into a new widget, and starts
 * at the home path. The window background follows the current theme.
 */
#include "ui/screens/shell/my-app.widget.h"

#include "core/feedback/app-routes.model.h"
#include "core/feedback/navigation.service.h"
#include "core/registry/service-registry.h"
#include "core/screens/home/home.controller.h"
#include "ui/controls/text/text-label.widget.h"
#include "ui/main.bindings.h"
#include "ui/navigation/navigation-stack.widget.h"
#include "ui/screens/local-folder/local-folder.screen.h"
#include "ui/screens/shell/shell.screen.h"
#include "ui/theme/current-theme.h"
#include "ui/toast/toast-layer.widget.h"

#include <QLocale>
#include <QPainter>
#include <QVBoxLayout>

MyAppWidget::MyAppWidget(QWidget *parent)
    : QWidget(parent)
{
    // The only locale is English (United States).
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    setAutoFillBackground(true);
    CurrentTheme::follow(this, [this] {
        // Copies the present palette and changes only the Window colour, so the other roles keep
        // their values.
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, CurrentTheme::instance().colors().bg);
        setPalette(palette);
    });
    // ThemeService, when registered, has set the look already; without it the system decides.
    m_stack = new NavigationStackWidget(
        QString::fromLatin1(NavigatorIds::root), &MyAppWidget::buildRoute, routePath(AppRoutes::home));
    m_toasts = new ToastLayerWidget(m_stack);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_toasts);
}

QWidget *MyAppWidget::buildRoute(const QString &name)
{
    if (name == routePath(AppRoutes::home)) {
        // The home controller is registered only when absent, so building this route again keeps
        // the existing one.
        if (!ServiceRegistry::instance().isRegistered<HomeController>())
            HomeBindings::dependencies();
        return new ShellScreen;
    }
    if (name == routePath(AppRoutes::localFolder))
        return new LocalFolderScreen;
    // An unmatched name still gives the stack a widget to show.
    auto *label = new TextLabelWidget(QStringLiteral("Unknown route"), TextStyle().regularSize().mediumWeight());
    label->setAlignment(Qt::AlignCenter);
    return label;
}
