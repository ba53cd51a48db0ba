#include "ui/theme/colors-set.h"

namespace {
QColor argb(QRgb value)
{
    return QColor::fromRgba(value);
}
} // namespace

// Light: white surfaces, grey body text, near-black titles. The shades of buttonBack
// and hover are the ones AppColors::hover knows for the light theme.
QColor ColorsSetLightTheme::text() const
{
    return argb(0xFF828282);
}
QColor ColorsSetLightTheme::bg() const
{
    return argb(0xFFFFFFFF);
}
QColor ColorsSetLightTheme::buttonText() const
{
    return argb(0xFF333333);
}
QColor ColorsSetLightTheme::buttonBack() const
{
    return argb(0xFFFFFFFF);
}
QColor ColorsSetLightTheme::buttonBorder() const
{
    return argb(0xFFE4E8E9);
}
QColor ColorsSetLightTheme::badgeTint() const
{
    return argb(0xFF3E87F8);
}
QColor ColorsSetLightTheme::hover() const
{
    return argb(0xFFF2F2F2);
}
QColor ColorsSetLightTheme::divider() const
{
    return argb(0xFFEDEDED);
}
QColor ColorsSetLightTheme::tooltip() const
{
    return argb(0xFFF8FAFF);
}
QColor ColorsSetLightTheme::tooltipBorder() const
{
    return argb(0xFFE4E8ED);
}
QColor ColorsSetLightTheme::tooltipTextColor() const
{
    return argb(0xFF333333);
}
QColor ColorsSetLightTheme::progressBarBack() const
{
    return argb(0xFFC6C6C6);
}
QColor ColorsSetLightTheme::toastBack() const
{
    return argb(0xFFECF7EF);
}
QColor ColorsSetLightTheme::toastBackError() const
{
    return argb(0xFFFBEEEE);
}
QColor ColorsSetLightTheme::toastBorder() const
{
    return argb(0x17000000);
}
QColor ColorsSetLightTheme::dropdownIcon() const
{
    return argb(0xFF000000);
}
QColor ColorsSetLightTheme::popupBack() const
{
    return argb(0xB3181818);
}

// The compare view: a red and a green wash behind removed and added lines, a deeper shade
// behind the words that changed (about 1.9:1 against the wash, so a changed word is seen at a
// glance, with the text on it still at 5.7:1 or more), and a quiet gutter for line numbers
// and missing lines.
QColor ColorsSetLightTheme::diffRemoved() const
{
    return argb(0xFFFFEBE9);
}
QColor ColorsSetLightTheme::diffAdded() const
{
    return argb(0xFFE6FFEC);
}
QColor ColorsSetLightTheme::diffRemovedWord() const
{
    return argb(0xFFFF8F87);
}
QColor ColorsSetLightTheme::diffAddedWord() const
{
    return argb(0xFF60C97C);
}
QColor ColorsSetLightTheme::diffGutter() const
{
    return argb(0xFFF6F8FA);
}

// Dark: a charcoal surface with lighter greys for lines; buttons sit on 0xFF333333,
// the shade AppColors::hover knows for the dark theme.
QColor ColorsSetDarkTheme::text() const
{
    return argb(0xFFBDBDBD);
}
QColor ColorsSetDarkTheme::bg() const
{
    return argb(0xFF222222);
}
QColor ColorsSetDarkTheme::buttonText() const
{
    return argb(0xFFF2F2F2);
}
QColor ColorsSetDarkTheme::buttonBack() const
{
    return argb(0xFF333333);
}
QColor ColorsSetDarkTheme::buttonBorder() const
{
    return argb(0xFF4F4F4F);
}
QColor ColorsSetDarkTheme::badgeTint() const
{
    return argb(0xFF3E87F8);
}
QColor ColorsSetDarkTheme::hover() const
{
    return argb(0xFF333333);
}
QColor ColorsSetDarkTheme::divider() const
{
    return argb(0xFF3A3A3A);
}
QColor ColorsSetDarkTheme::tooltip() const
{
    return argb(0xFF323232);
}
QColor ColorsSetDarkTheme::tooltipBorder() const
{
    return argb(0xFF4A4A4A);
}
QColor ColorsSetDarkTheme::tooltipTextColor() const
{
    return argb(0xFFE0E0E0);
}
QColor ColorsSetDarkTheme::progressBarBack() const
{
    return argb(0xFF4F4F4F);
}
QColor ColorsSetDarkTheme::toastBack() const
{
    return argb(0xFF233E2E);
}
QColor ColorsSetDarkTheme::toastBackError() const
{
    return argb(0xFF4A2D2D);
}
QColor ColorsSetDarkTheme::toastBorder() const
{
    return argb(0x17FFFFFF);
}
QColor ColorsSetDarkTheme::dropdownIcon() const
{
    return argb(0xFFFFFFFF);
}
QColor ColorsSetDarkTheme::popupBack() const
{
    // Dark, not white at half: a white veil turned the dark window almost white under two
    // dialogs, and the white texts under it unreadable.
    return argb(0x99000000);
}
// Dark: the same washes, deep enough that light text stays readable on them.
QColor ColorsSetDarkTheme::diffRemoved() const
{
    return argb(0xFF4B2326);
}
QColor ColorsSetDarkTheme::diffAdded() const
{
    return argb(0xFF1F3D28);
}
QColor ColorsSetDarkTheme::diffRemovedWord() const
{
    return argb(0xFF8E3A3E);
}
QColor ColorsSetDarkTheme::diffAddedWord() const
{
    return argb(0xFF2E7241);
}
QColor ColorsSetDarkTheme::diffGutter() const
{
    return argb(0xFF2B2B2B);
}
