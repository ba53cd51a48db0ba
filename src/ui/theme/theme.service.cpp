/*
 * Keeps the user's theme choice, works out from it whether the look is dark, and passes the mode
 * to CurrentTheme. init() loads the stored choice and hooks into SystemBrightness, and
 * switchTheme() moves to the next choice and saves it. Listeners hear the service's signals before
 * CurrentTheme gets the new mode.
 */
#include "ui/theme/theme.service.h"

#include "core/logging/app-logger.h"
#include "core/shared-preferences/shared-preferences.service.h"

ThemeService::ThemeService(SharedPreferencesService *preferences, QObject *parent)
    : QObject(parent)
    , m_preferences(preferences)
{
}

ThemeService::~ThemeService()
{
    restoreHandler();
}

QCoro::Task<std::unique_ptr<ThemeService>> ThemeService::create(SharedPreferencesService *preferences)
{
    auto service = std::make_unique<ThemeService>(preferences);
    co_await service->init();
    co_return service;
}

QCoro::Task<ThemeService *> ThemeService::init()
{
    const std::optional<QString> stored = co_await m_preferences->getString(SharedPreferencesConstants::theme);
    setThemeMode(themeModeFromStored(stored.value_or(QString())));
    // setThemeMode() returns early when the stored mode equals the current one, so darkness is
    // settled here for that case.
    updateIsDarkMode();
    CurrentTheme::instance().setMode(uiThemeMode(), false);

    // Without this guard a second init() would take the service's own handler as the previous one
    // and chain to it.
    if (!m_ownHandlerInstalled) {
        SystemBrightness &system = SystemBrightness::instance();
        m_previousHandler = system.handler();
        // The handler captures `this`, so it has to be removed before the service goes; the
        // destructor sees to that.
        system.setHandler([this, previous = system.handler()] {
            if (previous)
                previous();
            if (m_themeMode == ThemeModeCustom::automatic)
                updateIsDarkMode();
        });
        m_ownHandlerInstalled = true;
    }
    co_return this;
}

QCoro::Task<void> ThemeService::switchTheme()
{
    const ThemeModeCustom next = m_themeMode == ThemeModeCustom::automatic ? ThemeModeCustom::light
        : m_themeMode == ThemeModeCustom::light                            ? ThemeModeCustom::dark
                                                                           : ThemeModeCustom::automatic;
    // The new look is applied before the save is awaited, so it does not wait for storage.
    setThemeMode(next);
    updateIsDarkMode();
    CurrentTheme::instance().setMode(uiThemeMode());
    co_await m_preferences->saveData(SharedPreferencesConstants::theme, storedValue(next));
    AppLogger::log(QStringLiteral("ThemeService.switchTheme"), {{"mode", storedValue(next)}});
}

UiThemeMode ThemeService::uiThemeMode() const
{
    switch (m_themeMode) {
    case ThemeModeCustom::light:
        return UiThemeMode::light;
    case ThemeModeCustom::dark:
        return UiThemeMode::dark;
    case ThemeModeCustom::automatic:
        break;
    }
    return UiThemeMode::system;
}

ImageAsset ThemeService::logoAsset() const
{
    switch (m_themeMode) {
    case ThemeModeCustom::dark:
        return ImageAsset::darkTheme;
    case ThemeModeCustom::light:
        return ImageAsset::lightTheme;
    case ThemeModeCustom::automatic:
        break;
    }
    return m_isDarkMode ? ImageAsset::autoLightTheme : ImageAsset::autoDarkTheme;
}

void ThemeService::onClose()
{
    restoreHandler();
}

void ThemeService::setThemeMode(ThemeModeCustom mode)
{
    if (mode == m_themeMode)
        return;
    m_themeMode = mode;
    // Whoever hears of the new mode reads the icon of it: dark or not is settled first.
    updateIsDarkMode();
    Q_EMIT themeModeChanged(mode);
}

void ThemeService::updateIsDarkMode()
{
    const bool dark = m_themeMode == ThemeModeCustom::dark
        || (m_themeMode == ThemeModeCustom::automatic && SystemBrightness::instance().current() == Brightness::dark);
    // Changing the mode need not change the look: going from automatic on a light system to light
    // emits no isDarkModeChanged.
    if (dark == m_isDarkMode)
        return;
    m_isDarkMode = dark;
    Q_EMIT isDarkModeChanged(dark);
}

void ThemeService::restoreHandler()
{
    // Both onClose() and the destructor come here; the flag makes the second call do nothing, so
    // it cannot overwrite a handler set in between.
    if (!m_ownHandlerInstalled)
        return;
    SystemBrightness::instance().setHandler(m_previousHandler.value_or(SystemBrightness::Handler()));
    m_ownHandlerInstalled = false;
}
