#pragma once

#include <QObject>

class QWidget;

// Application-level answers of the host: the process outlives its last window (the
// library ends it when the close button is used), and the About command.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(QObject *parent = nullptr);

    static bool shouldTerminateAfterLastWindowClosed() { return false; }
    // "Copyright © <current year> Vantle."
    static QString copyrightLine();
    // The system's standard about box over window.
    void showAboutPanel(QWidget *window);
};
