/*
 * Converts the theme choice to and from text. storedValue() and themeModeFromStored() must agree
 * on the words, because a word the reader does not know comes back as automatic and the user's
 * choice is lost.
 */
#include "ui/theme/theme-mode-custom.h"

QString storedValue(ThemeModeCustom mode)
{
    switch (mode) {
    case ThemeModeCustom::light:
        return QStringLiteral("light");
    case ThemeModeCustom::dark:
        return QStringLiteral("dark");
    case ThemeModeCustom::automatic:
        break;
    }
    return QStringLiteral("auto");
}

QString toString(ThemeModeCustom mode)
{
    return QStringLiteral("ThemeModeCustom.") + storedValue(mode);
}

ThemeModeCustom themeModeFromStored(const QString &value)
{
    if (value == QLatin1String("light"))
        return ThemeModeCustom::light;
    if (value == QLatin1String("dark"))
        return ThemeModeCustom::dark;
    return ThemeModeCustom::automatic;
}
