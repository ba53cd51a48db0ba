/*
 * Watches paint events through an application-wide filter, writes one line for the window and one
 * for the first widget inside it, then stops listening.
 */
#include "first-paint-report.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <cstdio>

void FirstPaintReport::installIfAsked(QWidget *window)
{
    // The variable just has to exist; its value is not read. The window owns the filter object.
    if (qEnvironmentVariableIsSet("VANTLE_REPORT_FIRST_PAINT"))
        qApp->installEventFilter(new FirstPaintReport(window));
}

FirstPaintReport::FirstPaintReport(QWidget *window)
    : QObject(window)
    , m_window(window)
{
}

bool FirstPaintReport::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Paint || !watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    // Repaints of the window match neither branch once the flag is set. A separate top-level
    // dialog is its own window(), so it does not count as the screen.
    if (widget == m_window && !m_windowPainted) {
        m_windowPainted = true;
        std::fputs("first paint: window\n", stderr);
        std::fflush(stderr);
    } else if (widget != m_window && widget->window() == m_window) {
        std::fputs("first paint: screen\n", stderr);
        std::fflush(stderr);
        qApp->removeEventFilter(this);
    }
    // False lets the event go on to its widget.
    return false;
}
