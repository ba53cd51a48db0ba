#include "main-window.h"

#include "app-delegate.h"

#include <QAction>
#include <QKeySequence>

MainWindow::MainWindow(AppDelegate *delegate, QWidget *parent)
    : QWidget(parent)
    , m_delegate(delegate)
{
    // The About command of the application menu; on macOS Qt moves it there by its role.
    auto *about = new QAction(QStringLiteral("About Vantle Sync"), this);
    about->setMenuRole(QAction::AboutRole);
    connect(about, &QAction::triggered, this, [this] { m_delegate->showAboutPanel(this); });
    addAction(about);
    hide();
}
