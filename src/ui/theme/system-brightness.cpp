/*
 * Derives light or dark from the application palette and reports changes, first to the single
 * handler and then through changed(). The application event filter triggers the rereading, so
 * instance() must first be called once the application object exists.
 */
#include "ui/theme/system-brightness.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

SystemBrightness &SystemBrightness::instance()
{
    static SystemBrightness *brightness = new SystemBrightness();
    return *brightness;
}

SystemBrightness::SystemBrightness()
    : m_current(fromPalette())
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

Brightness SystemBrightness::fromPalette()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return Brightness::light;
    const QPalette palette = QGuiApplication::palette();
    // A window colour darker than its text means a dark look; equal lightness counts as light.
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness()
        ? Brightness::dark
        : Brightness::light;
}

bool SystemBrightness::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == QCoreApplication::instance()
        && (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange))
        reread();
    return QObject::eventFilter(watched, event);
}

void SystemBrightness::reread()
{
    const Brightness now = fromPalette();
    if (now == m_current)
        return;
    // Stored before anyone is told, so a handler that asks current() gets the new value.
    m_current = now;
    if (m_handler)
        m_handler();
    Q_EMIT changed(now);
}
