/*
 * Assembles the light and dark looks from their colour sets and hands out shared references to
 * them. Each look is a function-local static, so it is built on first request and then stays
 * unchanged.
 */
#include "ui/theme/theme-helper.h"

#include "ui/theme/app-fonts.h"

AppThemeData createTheme(const IColorsSet &set, Brightness brightness)
{
    AppThemeData theme;
    theme.brightness = brightness;
    theme.fontFamily = AppFonts::family();
    theme.scaffoldBackground = set.bg();
    theme.bodyText = TextStyle().regularSize().mediumWeight();
    // Copies the colours out, so the theme does not need `set` after this call.
    theme.colors = ThemeColorsExtension::fromSet(set);
    return theme;
}

const AppThemeData &ThemeHelper::lightTheme()
{
    static const AppThemeData theme = createTheme(ColorsSetLightTheme(), Brightness::light);
    return theme;
}

const AppThemeData &ThemeHelper::darkTheme()
{
    static const AppThemeData theme = createTheme(ColorsSetDarkTheme(), Brightness::dark);
    return theme;
}

const AppThemeData &ThemeHelper::themeFor(Brightness brightness)
{
    return brightness == Brightness::dark ? darkTheme() : lightTheme();
}
