#pragma once

#include <QMap>
#include <QString>

// Pieces of the freedesktop.org desktop entries we write (the URL handler, the autostart
// entry).
namespace DesktopEntry {

// The executable as the first word of an Exec value: a plain path as it is, any other
// quoted and escaped as desktop entries require.
QString execArgument(const QString &executable);
// Whether executable can go into an Exec value at all: a line break (or another control
// character) would end the line early and make what follows a key of its own.
bool fitsExecLine(const QString &executable);

// The keys of an entry's [Desktop Entry] group; blank lines, comments and other groups skipped.
QMap<QString, QString> mainGroupKeys(const QString &text);

} // namespace DesktopEntry
