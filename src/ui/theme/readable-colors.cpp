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

QColor underWhiteText(const QColor &fill)
{
    QColor shade = fill.toHsl();
    const QColor white(Qt::white);
    for (int step = 0; step < 40 && contrast(white, shade) < 4.5; ++step)
        shade = QColor::fromHslF(shade.hslHueF(), shade.hslSaturationF(), shade.lightnessF() * 0.97, fill.alphaF());
    return shade.toRgb();
}

} // namespace ReadableColors
