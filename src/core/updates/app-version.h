#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

// What the running build calls itself, and the rule by which update versions are ordered.
namespace AppVersion {

struct Info {
    QString version; // "1.4.2", the build's marketing version
    QString buildNumber; // "318", the build's own counter
};

// The build's version and build number (both fixed at build time).
Info current();
// current(), read off the UI thread the way a bundle's metadata would be.
QCoro::Task<Info> read();

// Orders versions by their numeric segments: "1.10" > "1.9", "1.2" == "1.2.0". A segment's
// leading digits are its number; text after them marks a pre-release of that number
// ("1.2.0-beta" < "1.2.0") and such texts compare among themselves alphabetically.
// Negative when a < b, zero when equal, positive when a > b.
int compare(const QString &a, const QString &b);

} // namespace AppVersion
