/*
 * Names the text sizes; their order also indexes the printable names.
 */
#pragma once

#include <QString>

enum class FontSize { regular, l, sl, small, xSmall, extraSmallText };

// In logical pixels: 15, 18, 14, 13, 12, 10.
int pixelSize(FontSize size);
// "FontSize.small"
QString toString(FontSize size);
