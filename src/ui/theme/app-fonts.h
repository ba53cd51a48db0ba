#pragma once

#include <QString>

// The Inter font: taken from the system when installed, otherwise from the font files
// the packages put under /usr/share/fonts.
namespace AppFonts {
QString family();
// Loads the font files once; safe to call repeatedly.
void ensureLoaded();
} // namespace AppFonts
