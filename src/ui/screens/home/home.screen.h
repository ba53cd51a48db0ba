#pragma once

#include <QWidget>

class ButtonWidget;
class HomeController;
class TextLabelWidget;

// The login screen: the logo, a welcome text with a link to the main site, and the
// sign-in button that turns while a sign-in runs.
class HomeScreen : public QWidget {
    Q_OBJECT
public:
    explicit HomeScreen(QWidget *parent = nullptr);

    ButtonWidget *loginButton() const { return m_login; }
    TextLabelWidget *welcomeText() const { return m_welcome; }

private:
    HomeController *m_controller;
    ButtonWidget *m_login;
    TextLabelWidget *m_welcome;
};
