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

// colour in its own hue, made deeper (or lighter) a step at a time until it stands out from
// `against` at `ratio`.
QColor shadedUntil(const QColor &colour, const QColor &against, double ratio, bool lighter)
{
    QColor shade = colour.toHsl();
    for (int step = 0; step < 40 && contrast(against, shade) < ratio; ++step) {
        const float lightness = shade.lightnessF();
        shade = QColor::fromHslF(shade.hslHueF(), shade.hslSaturationF(),
            lighter ? lightness + (1 - lightness) * 0.06f : lightness * 0.97f, colour.alphaF());
    }
    return shade.toRgb();
}

bool isDark(const QColor &background)
{
    return luminance(background) < 0.18;
}

} // namespace

QColor asTextOn(const QColor &text, const QColor &background)
{
    return shadedUntil(text, background, 4.5, isDark(background));
}

QColor underWhiteText(const QColor &fill)
{
    return shadedUntil(fill, Qt::white, 4.5, false);
}

QColor asMarkOn(const QColor &mark, const QColor &background)
{
    // Deepening only helps on a light background; the app's colours already stand out on a dark one.
    if (isDark(background))
        return mark;
    return shadedUntil(mark, background, 3.0, false);
}

} // namespace ReadableColors
