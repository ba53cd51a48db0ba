/*
 * Looks up the shade a button takes under the pointer in a fixed table keyed by the exact ARGB
 * value. The widget overload only guards against null, then takes the brightness from CurrentTheme
 * and asks the other one.
 */
#include "ui/theme/app-colors.h"

#include "ui/theme/current-theme.h"

#include <QWidget>

std::optional<QColor> AppColors::hover(const QColor &color, Brightness brightness)
{
    const bool light = brightness == Brightness::light;
    // Alpha takes part in the match: 0xFFFFFFFF has a light shade, 0x80FFFFFF has none.
    switch (color.rgba()) {
    case 0xFF27AE60:
        return QColor::fromRgba(0xFF1F8B4D);
    case 0xFFF2994A:
        return QColor::fromRgba(0xFFC27A3B);
    case 0xFF3E87F8:
        return QColor::fromRgba(0xFF326CC6);
    case 0xFFFFFFFF:
        return light ? std::optional(QColor::fromRgba(0xFFDFDFDF)) : std::nullopt;
    case 0xFF333333:
        return light ? std::nullopt : std::optional(QColor::fromRgba(0xFF3F3F3F));
    case 0xFFF2F2F2:
        return light ? std::optional(QColor::fromRgba(0xFFDFDFDF)) : std::nullopt;
    default:
        return std::nullopt;
    }
}

std::optional<QColor> AppColors::hover(const QColor &color, const QWidget *widget)
{
    if (!widget || !widget->window())
        return std::nullopt;
    return hover(color, CurrentTheme::instance().brightness());
}
