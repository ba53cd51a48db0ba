#pragma once

#include "ui/theme/colors-set.h"

// The colour roles of the current theme, as views read them. lerp() blends two
// themes so that a theme change can animate.
struct ThemeColorsExtension {
#define VANTLE_ROLE_FIELD(role) QColor role;
    VANTLE_COLOR_ROLES(VANTLE_ROLE_FIELD)
#undef VANTLE_ROLE_FIELD

    static ThemeColorsExtension fromSet(const IColorsSet &set);

    // Every role blended linearly towards `other` by t; without another extension, this one.
    ThemeColorsExtension lerp(const ThemeColorsExtension *other, double t) const;

    bool operator==(const ThemeColorsExtension &other) const;
};

// Linear blend of the four components, rounded to the nearest value.
QColor lerpColor(const QColor &from, const QColor &to, double t);
