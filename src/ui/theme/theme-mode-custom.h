#pragma once

#include <QString>

// The user's choice of look, in the order the theme switch cycles through.
// (`auto` is a C++ keyword, hence `automatic`; its text form is still "ThemeModeCustom.auto".)
enum class ThemeModeCustom { automatic, light, dark };

QString toString(ThemeModeCustom mode);
// The stored preference: "auto", "light", "dark".
QString storedValue(ThemeModeCustom mode);
// "light" and "dark" give their mode; anything else (also nothing) gives automatic.
ThemeModeCustom themeModeFromStored(const QString &value);
