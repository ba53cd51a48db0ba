#pragma once

#include <QWidget>

class AppDelegate;

// The main window: created hidden, so that nothing shows until the library has given it
// its size, place and title; the library puts its root view inside.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(AppDelegate *delegate, QWidget *parent = nullptr);

private:
    AppDelegate *m_delegate;
};
