#pragma once

#include <QColor>

// Shades of the app's colours that text can be read on or in: the colours of the look stay as
// they are for fills, icons and marks; where text meets them, a deeper shade of the same hue
// keeps the contrast at 4.5:1 or more.
namespace ReadableColors {

// The contrast ratio of two opaque colours (1 to 21).
double contrast(const QColor &a, const QColor &b);

// What the eye sees of `top`, with its alpha, laid over the opaque `below`.
QColor over(const QColor &top, const QColor &below);

// `fill`, darkened in its own hue until white text reads on it.
QColor underWhiteText(const QColor &fill);

// `text`, in its own hue, made deeper on a light `background` or lighter on a dark one until it
// reads at 4.5:1.
QColor asTextOn(const QColor &text, const QColor &background);

// `mark` (an icon or a mark that carries meaning), made deeper in its own hue until it stands out
// from `background` at 3:1; on a dark background the colour is left as it is.
QColor asMarkOn(const QColor &mark, const QColor &background);

} // namespace ReadableColors
