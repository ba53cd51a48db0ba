#pragma once

#include <QObject>

class QWidget;

// For the start-up benchmark: with VANTLE_REPORT_FIRST_PAINT set, prints "first paint: window"
// on standard error when the main window first paints and "first paint: screen" when the first
// widget inside it (the app's first screen) does. Nothing is installed otherwise.
class FirstPaintReport : public QObject {
public:
    static void installIfAsked(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit FirstPaintReport(QWidget *window);

    QWidget *m_window;
    bool m_windowPainted = false;
};
