#pragma once

#include <QWidget>
#include <memory>

class AppDelegate;
class QMenuBar;

// The main window: created hidden, so that nothing shows until the library has given it
// its size, place and title; the library puts its root view inside.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(AppDelegate *delegate, QWidget *parent = nullptr);
    ~MainWindow() override;

    // The app's own about dialog over this window, as the menu-bar item's "About" entry
    // opens it (the standard about box while the app is still starting). The About
    // command of macOS's application menu runs it.
    void showAppAbout();

private:
    AppDelegate *m_delegate;
    // macOS: the application's menu bar, which holds the About command.
    std::unique_ptr<QMenuBar> m_menuBar;
};
