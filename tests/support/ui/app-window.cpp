#include "app-window.h"

#include "navigation/navigation.service.h"
#include "popup-wrapper/popup-wrapper.controller.h"
#include "popup-wrapper/popup-wrapper.widget.h"
#include "popup/popup-route.widget.h"
#include "test-environment.h"
#include "theme/current-theme.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QPalette>
#include <QTest>
#include <qcoro/qcorosignal.h>

AppWindow::AppWindow(QSize size)
{
    root = new NavigationStackWidget(
        QString::fromLatin1(NavigatorIds::root), [](const QString &) { return new QWidget; }, QStringLiteral("/"));
    layer.setContent(root);
    layer.resize(size);
    layer.show();
}

QCoro::Task<void> untilOpen(QWidget *window)
{
    const QList<PopupRouteWidget *> routes = window->findChildren<PopupRouteWidget *>();
    PopupWrapperController *frame = routes.isEmpty() ? nullptr : routes.last()->frame()->controller();
    while (frame && frame->isRunning())
        co_await qCoro(frame, &BaseAnimatedPopupController::finished);
}

void saveInBothThemes(QWidget *widget, const QString &name)
{
    const auto shoot = [widget](UiThemeMode mode, const QString &file) {
        CurrentTheme::instance().setMode(mode, false);
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, CurrentTheme::instance().colors().bg);
        widget->setPalette(palette);
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
        return widget->grab().save(QDir(screenshotsDir()).filePath(file));
    };
    QVERIFY(shoot(UiThemeMode::dark, name + QStringLiteral("-dark.png")));
    QVERIFY(shoot(UiThemeMode::light, name + QStringLiteral(".png")));
}

void setSystemDark(bool dark)
{
    QPalette palette;
    palette.setColor(QPalette::Window, dark ? QColor(0x20, 0x20, 0x20) : QColor(0xF0, 0xF0, 0xF0));
    palette.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
    QApplication::setPalette(palette);
    QCoreApplication::processEvents();
}
