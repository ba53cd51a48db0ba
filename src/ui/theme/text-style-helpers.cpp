#include "ui/theme/text-style-helpers.h"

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
    case TextColorRole::text:
        break;
    }
    return colors.text;
}
