#pragma once

#include "ui/theme/brightness.h"

#include <QColor>
#include <optional>

class QWidget;

// Colours with the same meaning on every screen, and the hover shades of buttons.
namespace AppColors {
inline const QColor green = QColor::fromRgba(0xFF27AE60); // download direction, positive actions
inline const QColor blue = QColor::fromRgba(0xFF3E87F8); // upload direction, primary actions, links
inline const QColor orange = QColor::fromRgba(0xFFF2994A); // deletions, destructive actions
inline const QColor grey = QColor::fromRgba(0xFF828282); // secondary text, disabled buttons

// The shade a button of this colour takes under the pointer, or nothing when the
// colour (compared exactly) has none in this theme.
std::optional<QColor> hover(const QColor &color, Brightness brightness);
// The same for the theme of the widget's window; nothing without a widget.
std::optional<QColor> hover(const QColor &color, const QWidget *widget);
} // namespace AppColors
