#pragma once

#include "ui/theme/brightness.h"
#include "ui/theme/colors-set.h"
#include "ui/theme/text-style-helpers.h"
#include "ui/theme/theme-colors-extension.h"

// One of the two looks of the app: brightness, font, screen background, default text
// and the colour roles.
struct AppThemeData {
    Brightness brightness = Brightness::light;
    QString fontFamily;
    QColor scaffoldBackground;
    TextStyle bodyText;
    ThemeColorsExtension colors;
};

AppThemeData createTheme(const IColorsSet &set, Brightness brightness);

namespace ThemeHelper {
// Built once, on first use.
const AppThemeData &lightTheme();
const AppThemeData &darkTheme();
const AppThemeData &themeFor(Brightness brightness);
} // namespace ThemeHelper
