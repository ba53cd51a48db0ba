#pragma once

#include <QObject>
#include <QWidget>
#include <optional>

class IconWidget;

// Holds whether the dark logo is due: the theme service's isDarkMode when the service
// is registered, the current look of the window otherwise.
class LogoController : public QObject {
    Q_OBJECT
public:
    explicit LogoController(QObject *parent = nullptr);
    bool isDarkMode() const { return m_isDarkMode; }

Q_SIGNALS:
    void isDarkModeChanged(bool isDark);

private:
    void set(bool dark);
    bool m_isDarkMode = false;
};

// The logo for the current look, scaled to fit a given height (and optional width).
class LogoWidget : public QWidget {
    Q_OBJECT
public:
    explicit LogoWidget(double height, std::optional<double> width = std::nullopt, QWidget *parent = nullptr);
    bool showsDarkLogo() const;

private:
    void refresh();
    LogoController *m_controller;
    IconWidget *m_icon;
};
