#include "ui/theme/readable-colors.h"

#include <algorithm>
#include <cmath>

namespace {

double channel(double value)
{
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double luminance(const QColor &color)
{
    const QColor rgb = color.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

} // namespace

namespace ReadableColors {

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor over(const QColor &top, const QColor &below)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + below.redF() * (1 - a)),
        float(top.greenF() * a + below.greenF() * (1 - a)), float(top.blueF() * a + below.blueF() * (1 - a)));
}

namespace {

QColor deepenedUntil(const QColor &colour, const QColor &against, double ratio)
{
    QColor shade = colour.toHsl();
    for (int step = 0; step < 40 && contrast(against, shade) < ratio; ++step)
        shade = QColor::fromHslF(shade.hslHueF(), shade.hslSaturationF(), shade.lightnessF() * 0.97, colour.alphaF());
    return shade.toRgb();
}

QColor lightenedUntil(const QColor &colour, const QColor &against, double ratio)
{
    QColor shade = colour.toHsl();
    for (int step = 0; step < 40 && contrast(against, shade) < ratio; ++step)
        shade = QColor::fromHslF(shade.hslHueF(), shade.hslSaturationF(),
            shade.lightnessF() + (1 - shade.lightnessF()) * 0.06f, colour.alphaF());
    return shade.toRgb();
}

bool isDark(const QColor &background)
{
    return luminance(background) < 0.18;
}

} // namespace

QColor asTextOn(const QColor &text, const QColor &background)
{
    return isDark(background) ? lightenedUntil(text, background, 4.5) : deepenedUntil(text, background, 4.5);
}

QColor underWhiteText(const QColor &fill)
{
    return deepenedUntil(fill, Qt::white, 4.5);
}

QColor asMarkOn(const QColor &mark, const QColor &background)
{
    // Deepening only helps on a light background; the app's colours already stand out on a dark one.
    if (isDark(background))
        return mark;
    return deepenedUntil(mark, background, 3.0);
}

} // namespace ReadableColors
