#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

// Makes the desktop start `executable` with the URL when a browser opens a vantleapp: link.
// On Linux: a hidden .desktop entry in the user's applications folder, made the default
// handler of x-scheme-handler/vantleapp with xdg-mime. macOS declares the scheme in the
// bundle's Info.plist instead, so there is nothing to do there.
namespace UrlSchemeRegistration {

inline constexpr char kDesktopFileName[] = "vantle-sync-url-handler.desktop";
// The entry a package installs (it handles vantleapp: links too).
inline constexpr char kInstalledDesktopFileName[] = "com.vantle.Sync.desktop";

// The entry's full path (Linux).
QString desktopFilePath();
// The Exec line for executable, quoted as desktop entries require.
QString execLine(const QString &executable);
// Whether an installed desktop entry already sends vantleapp: links to `executable` (Linux).
bool installedEntryHandles(const QString &executable);
// Writes the entry and registers it; an error text, or empty on success. Nothing is written when
// an installed entry already handles the links, and an entry written by an earlier run goes.
QCoro::Task<QString> registerHandler(QString executable);

} // namespace UrlSchemeRegistration
