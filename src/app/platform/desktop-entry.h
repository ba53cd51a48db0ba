#pragma once

#include <QString>

// Pieces of the freedesktop.org desktop entries we write (the URL handler, the autostart
// entry).
namespace DesktopEntry {

// The executable as the first word of an Exec value: a plain path as it is, any other
// quoted and escaped as desktop entries require.
QString execArgument(const QString &executable);

} // namespace DesktopEntry
