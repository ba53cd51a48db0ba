/*
 * Shows the logo that matches the current look and swaps it when the look changes. The controller
 * takes darkness from the theme service or from CurrentTheme and passes changes on as
 * isDarkModeChanged; the widget answers by setting the icon's asset from the controller's state.
 */
#include "ui/theme/logo.widget.h"

#include "core/registry/service-registry.h"
#include "ui/controls/icon/icon.widget.h"
#include "ui/theme/current-theme.h"
#include "ui/theme/theme.service.h"

#include <QHBoxLayout>

LogoController::LogoController(QObject *parent)
    : QObject(parent)
{
    // The source is chosen once, here: a ThemeService registered later is not picked up by this
    // controller.
    if (ServiceRegistry::instance().isRegistered<ThemeService>()) {
        ThemeService *theme = Registry::find<ThemeService>();
        m_isDarkMode = theme->isDarkMode();
        connect(theme, &ThemeService::isDarkModeChanged, this, &LogoController::set);
    } else {
        m_isDarkMode = CurrentTheme::instance().isDark();
        connect(&CurrentTheme::instance(), &CurrentTheme::brightnessChanged, this,
            [this](Brightness brightness) { set(brightness == Brightness::dark); });
    }
}

void LogoController::set(bool dark)
{
    if (dark == m_isDarkMode)
        return;
    m_isDarkMode = dark;
    Q_EMIT isDarkModeChanged(dark);
}

LogoWidget::LogoWidget(double height, std::optional<double> width, QWidget *parent)
    : QWidget(parent)
    , m_controller(new LogoController(this))
    , m_icon(new IconWidget(ImageAsset::lightThemeLogo, this))
{
    m_icon->setIconSize(width, height);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_icon);
    connect(m_controller, &LogoController::isDarkModeChanged, this, &LogoWidget::refresh);
    // The signal reports later changes only, so the first asset is set by hand.
    refresh();
}

bool LogoWidget::showsDarkLogo() const
{
    return m_icon->assetPath() == assetPath(ImageAsset::darkThemeLogo);
}

void LogoWidget::refresh()
{
    m_icon->setAsset(m_controller->isDarkMode() ? ImageAsset::darkThemeLogo : ImageAsset::lightThemeLogo);
}
