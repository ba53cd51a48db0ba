#pragma once

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QSize>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <functional>

// How the window's benchmarks time a frame: the first paint of a view, and the longest stall of
// the event loop while it is scrolled from top to bottom.

inline void drainEvents()
{
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents();
}

// Builds the view at that size, shows it and paints it once: the work of the first frame, in
// seconds. The view is handed to keep, or deleted without one.
inline double firstPaint(
    const std::function<QWidget *()> &build, QSize size, const std::function<void(QWidget *)> &keep = {})
{
    QElapsedTimer timer;
    timer.start();
    QWidget *view = build();
    view->resize(size);
    view->show();
    QCoreApplication::processEvents();
    view->repaint();
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (keep)
        keep(view);
    else
        delete view;
    return seconds;
}

// Scrolls `area` from top to bottom with wheel notches, each followed by the frame it causes;
// the longest notch is the longest stall of the event loop, in seconds.
inline double longestScrollStall(QWidget *window, QAbstractScrollArea *area)
{
    QScrollBar *bar = area->verticalScrollBar();
    bar->setValue(0);
    drainEvents();
    double longest = 0;
    QWidget *viewport = area->viewport();
    const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
    for (int notch = 0; notch < 100000; ++notch) {
        const int before = bar->value();
        QElapsedTimer timer;
        timer.start();
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &wheel);
        window->repaint();
        QCoreApplication::processEvents();
        longest = std::max(longest, timer.nsecsElapsed() / 1e9);
        if (bar->value() == before || bar->value() >= bar->maximum())
            break;
    }
    if (bar->maximum() > 0 && bar->value() < bar->maximum())
        std::fprintf(stderr, "scrolling stopped at %d of %d\n", bar->value(), bar->maximum());
    return longest;
}
