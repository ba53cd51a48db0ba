#pragma once

#include "core/registry/lifecycle.h"
#include "ui/theme/current-theme.h"
#include "ui/theme/image-asset.h"
#include "ui/theme/system-brightness.h"
#include "ui/theme/theme-mode-custom.h"

#include <QObject>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class SharedPreferencesService;

// Keeps the user's choice of look (automatic, light, dark), stores it, and follows the
// system's light/dark setting while the choice is automatic.
class ThemeService : public QObject, public Lifecycle {
    Q_OBJECT
    Q_PROPERTY(bool isDarkMode READ isDarkMode NOTIFY isDarkModeChanged)
public:
    explicit ThemeService(SharedPreferencesService *preferences, QObject *parent = nullptr);
    ~ThemeService() override;

    // Builds and initialises the service (the registry's asynchronous registration).
    static QCoro::Task<std::unique_ptr<ThemeService>> create(SharedPreferencesService *preferences);

    // Reads the stored choice, applies it and starts following the system.
    QCoro::Task<ThemeService *> init();
    // automatic → light → dark → automatic; applied at once and stored.
    QCoro::Task<void> switchTheme();

    ThemeModeCustom themeMode() const { return m_themeMode; }
    bool isDarkMode() const { return m_isDarkMode; }
    UiThemeMode uiThemeMode() const;
    // The icon of the theme switch in the app bar.
    ImageAsset logoAsset() const;

    void onClose() override;

Q_SIGNALS:
    void themeModeChanged(ThemeModeCustom mode);
    void isDarkModeChanged(bool isDark);

private:
    void setThemeMode(ThemeModeCustom mode);
    void updateIsDarkMode();
    void restoreHandler();

    SharedPreferencesService *m_preferences;
    ThemeModeCustom m_themeMode = ThemeModeCustom::automatic;
    bool m_isDarkMode = false;
    std::optional<SystemBrightness::Handler> m_previousHandler;
    bool m_ownHandlerInstalled = false;
};
