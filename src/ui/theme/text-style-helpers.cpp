#include "ui/theme/text-style-helpers.h"

#include "ui/theme/app-colors.h"
#include "ui/theme/app-fonts.h"
#include "ui/theme/current-theme.h"

TextStyle TextStyle::xSmallSize() const
{
    TextStyle style = withSize(FontSize::xSmall);
    style.ellipsis = true;
    return style;
}

TextStyle TextStyle::withColor(const QColor &fixed) const
{
    TextStyle style = *this;
    style.color = fixed;
    return style;
}

TextStyle TextStyle::withLineHeight(double factor) const
{
    TextStyle style = *this;
    style.lineHeight = factor;
    return style;
}

TextStyle TextStyle::underlined() const
{
    TextStyle style = *this;
    style.underline = true;
    return style;
}

TextStyle TextStyle::withWeight(int value) const
{
    TextStyle style = *this;
    style.weight = value;
    return style;
}

TextStyle TextStyle::withSize(FontSize value) const
{
    TextStyle style = *this;
    style.size = value;
    return style;
}

TextStyle TextStyle::withRole(TextColorRole value) const
{
    TextStyle style = *this;
    style.role = value;
    style.color.reset();
    return style;
}

QFont TextStyle::font() const
{
    QFont font(AppFonts::family());
    font.setPixelSize(pixelSize(size));
    font.setWeight(QFont::Weight(weight));
    font.setUnderline(underline);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QColor TextStyle::resolvedColor() const
{
    if (color)
        return *color;
    const ThemeColorsExtension &colors = ThemeColorsX::themeColors();
    switch (role) {
    case TextColorRole::buttonText:
        return colors.buttonText;
    case TextColorRole::tooltipText:
        return colors.tooltipTextColor;
    case TextColorRole::warning:
        // The orange itself reads on the dark background (7:1) but not on white (2.2:1): on a
        // light background, text takes a deeper shade of the same hue (5:1).
        return colors.bg.lightness() > 128 ? QColor::fromRgb(0xB4, 0x53, 0x09) : AppColors::orange;
    case TextColorRole::secondary:
        // The grey reads at 3.8:1 on white and 4.1:1 on the dark background: a shade deeper on
        // light, a shade lighter on dark.
        return colors.bg.lightness() > 128 ? QColor::fromRgb(0x6B, 0x6B, 0x6B) : QColor::fromRgb(0xA0, 0xA0, 0xA0);
    case TextColorRole::text:
        // The theme's grey reads at 3.8:1 on white: body text takes the secondary shade there
        // (5.3:1), while icons and marks keep the grey itself.
        if (colors.bg.lightness() > 128)
            return QColor::fromRgb(0x6B, 0x6B, 0x6B);
        break;
    }
    return colors.text;
}
