#include "main-window.h"

#include "app-delegate.h"
#include "core/registry/service-registry.h"
#include "ui/controls/accessibility/described-widget.accessible.h"
#include "ui/theme/scroll-bar.style.h"
#include "ui/tray/tray.service.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

MainWindow::MainWindow(AppDelegate *delegate, QWidget *parent)
    : QWidget(parent)
    , m_delegate(delegate)
{
    ScrollBarStyle::install();
    // A screen reader meets the app as a window named by its title, not as an unnamed pane.
    DescribedWidgetAccessible::describe(this, QAccessible::Window);
#if defined(Q_OS_MACOS)
    // A menu bar without a parent is the application's own; Qt moves an action with the
    // About role into the application menu, where macOS users look for it.
    m_menuBar = std::make_unique<QMenuBar>();
    QMenu *menu = m_menuBar->addMenu(QStringLiteral("Vantle Sync"));
    QAction *about = menu->addAction(QStringLiteral("About Vantle Sync"));
    about->setMenuRole(QAction::AboutRole);
    connect(about, &QAction::triggered, this, [this] { showAppAbout(); });
#else
    // No application menu here: the window keeps its About action, which shows the
    // standard about box.
    auto *about = new QAction(QStringLiteral("About Vantle Sync"), this);
    about->setMenuRole(QAction::AboutRole);
    connect(about, &QAction::triggered, this, [this] { m_delegate->showAboutPanel(this); });
    addAction(about);
#endif
    hide();
}

MainWindow::~MainWindow() = default;

void MainWindow::showAppAbout()
{
    ServiceRegistry &registry = ServiceRegistry::instance();
    // Still starting: the system's standard about box is all there is yet.
    if (!registry.isRegistered<TrayService>()) {
        m_delegate->showAboutPanel(this);
        return;
    }
    registry.find<TrayService>()->onTrayMenuItemClick({QStringLiteral("open-about"), QString()});
}
