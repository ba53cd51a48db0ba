/*
 * Copies, blends and compares whole sets of theme colours. Each operation expands the same
 * VANTLE_COLOR_ROLES list that declares the fields, so a role added there is covered by all of
 * them.
 */
#include "ui/theme/theme-colors-extension.h"

#include <cmath>

QColor lerpColor(const QColor &from, const QColor &to, double t)
{
    // Rounded, not cut off: 10 to 20 at t = 0.25 is 12.5 and gives 13. The clamp keeps a t outside
    // 0 to 1 within a valid component.
    auto mix = [t](int a, int b) { return std::clamp(int(std::lround(a + (b - a) * t)), 0, 255); };
    return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()), mix(from.blue(), to.blue()),
        mix(from.alpha(), to.alpha()));
}

ThemeColorsExtension ThemeColorsExtension::fromSet(const IColorsSet &set)
{
    ThemeColorsExtension colors;
#define VANTLE_ROLE_COPY(role) colors.role = set.role();
    VANTLE_COLOR_ROLES(VANTLE_ROLE_COPY)
#undef VANTLE_ROLE_COPY
    return colors;
}

ThemeColorsExtension ThemeColorsExtension::lerp(const ThemeColorsExtension *other, double t) const
{
    if (!other)
        return *this;
    ThemeColorsExtension blended;
#define VANTLE_ROLE_LERP(role) blended.role = lerpColor(role, other->role, t);
    VANTLE_COLOR_ROLES(VANTLE_ROLE_LERP)
#undef VANTLE_ROLE_LERP
    return blended;
}

bool ThemeColorsExtension::operator==(const ThemeColorsExtension &other) const
{
    bool same = true;
#define VANTLE_ROLE_EQUAL(role) same = same && role.rgba() == other.role.rgba();
    VANTLE_COLOR_ROLES(VANTLE_ROLE_EQUAL)
#undef VANTLE_ROLE_EQUAL
    return same;
}
