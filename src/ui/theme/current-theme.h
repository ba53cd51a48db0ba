#pragma once

#include "ui/theme/brightness.h"
#include "ui/theme/theme-helper.h"

#include <QObject>

class QVariantAnimation;
class QWidget;

// How the running UI picks its look: fixed light, fixed dark, or following the system.
enum class UiThemeMode { light, dark, system };

// The look the window is drawn in right now. Views read colours from here and repaint
// on changed(); a change of look blends the colours over 200 ms.
class CurrentTheme : public QObject {
    Q_OBJECT
public:
    static CurrentTheme &instance();

    void setMode(UiThemeMode mode, bool animate = true);
    UiThemeMode mode() const { return m_mode; }
    Brightness brightness() const { return m_brightness; }
    bool isDark() const { return m_brightness == Brightness::dark; }
    const AppThemeData &data() const { return ThemeHelper::themeFor(m_brightness); }
    // The colours now on screen (between two themes while a change animates).
    const ThemeColorsExtension &colors() const { return m_colors; }

    // Calls `update` now, and with `widget` as context whenever the colours change.
    static void follow(QWidget *widget, std::function<void()> update);

Q_SIGNALS:
    void changed();
    void brightnessChanged(Brightness brightness);

private:
    CurrentTheme();
    void apply(bool animate);
    static void applyToSystemTooltips(const ThemeColorsExtension &colors);

    UiThemeMode m_mode = UiThemeMode::system;
    Brightness m_brightness = Brightness::light;
    ThemeColorsExtension m_colors;
    ThemeColorsExtension m_from;
    QVariantAnimation *m_animation = nullptr;
};

namespace ThemeColorsX {
inline const ThemeColorsExtension &themeColors()
{
    return CurrentTheme::instance().colors();
}
} // namespace ThemeColorsX
