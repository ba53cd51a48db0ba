#pragma once

#include <QProperty>
#include <QWidget>

class AddButton;
class AvatarButton;
class DropdownOverlayWidget;
class LogoRefreshButton;
class MyAppBarController;
class ThemeSwitchButton;

// The bar across the top of the window: the logo (refreshes the sites), the add menu in the
// centre, the theme switch and the user menu on the right.
class MyAppBarWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 64;
    static constexpr double addMenuWidth = 214;

    explicit MyAppBarWidget(MyAppBarController *controller, QWidget *parent = nullptr);

    DropdownOverlayWidget *addMenu() const { return m_addMenu; }
    DropdownOverlayWidget *userMenu() const { return m_userMenu; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refreshUserMenu();
    void placeAddMenu();

    MyAppBarController *m_controller;
    LogoRefreshButton *m_logo;
    AddButton *m_addButton;
    DropdownOverlayWidget *m_addMenu;
    ThemeSwitchButton *m_themeSwitch;
    AvatarButton *m_avatar;
    DropdownOverlayWidget *m_userMenu;
    QPropertyNotifier m_addMenuOpenWatch;
    QPropertyNotifier m_userMenuOpenWatch;
};
