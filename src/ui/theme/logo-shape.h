#pragma once

#include <QPainterPath>

// The outlines of the logo in its design space of 43 × 34: the letter V, and the
// lightning bolt that forms the letter's right arm (x ≈ 22.2 … 43, y 0 … 34).
// The SVG logo assets draw the same points.
namespace LogoShape {
inline constexpr double designWidth = 43;
inline constexpr double designHeight = 34;
QPainterPath letter();
QPainterPath bolt();
} // namespace LogoShape
