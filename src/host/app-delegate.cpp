#include "app-delegate.h"

#include <QApplication>
#include <QDate>
#include <QMessageBox>

AppDelegate::AppDelegate(QObject *parent)
    : QObject(parent)
{
    QApplication::setQuitOnLastWindowClosed(shouldTerminateAfterLastWindowClosed());
}

QString AppDelegate::copyrightLine()
{
    // The year is read on every call, so a process running over New Year shows the new one.
    return QStringLiteral("Copyright © %1 Vantle.").arg(QDate::currentDate().year());
}

void AppDelegate::showAboutPanel(QWidget *window)
{
    QMessageBox::about(window, QStringLiteral("About %1").arg(QApplication::applicationDisplayName()),
        QStringLiteral("%1 %2\n%3")
            .arg(QApplication::applicationDisplayName(), QApplication::applicationVersion(), copyrightLine()));
}
