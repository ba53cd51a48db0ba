#pragma once

#include "core/updates/app-version.h"
#include "core/updates/appcast-item.model.h"

#include <QByteArray>
#include <QList>
#include <QUrl>
#include <optional>

// Reads an update feed: RSS 2.0 whose items carry an enclosure with the package's address,
// length and version (Sparkle's attributes: sparkle:version, sparkle:shortVersionString,
// sparkle:edSignature, sparkle:os, and our sha256 and itemSignature, see
// AppcastItemSignature), and optionally sparkle:releaseNotesLink. Reading checks no
// signature: the update framework offers only the items whose itemSignature matches.
//
// Versions are compared like with like. sparkle:version is a build number and is compared
// with the running build's number (VANTLE_BUILD_NUMBER); sparkle:shortVersionString is a
// version people read and is compared with the app's version (the project's version). A
// release is newer when its short version is higher, or when the short versions are equal
// and its build number is higher. The reader requires both; compare() and isNewerThan() judge
// a release without a short version by its build number alone.
namespace AppcastReader {

// Packages are never announced larger than this (2 GiB).
constexpr qint64 kMaxPackageBytes = 2ll * 1024 * 1024 * 1024;

// The releases of the feed that this app could install. Addresses are resolved against
// feedUrl; a package must come over https (http only from a loopback address). An item whose
// sparkle:os is not this system's (or that names none) is left out; an item whose enclosure
// lacks its address, length, version or short version, announces more than kMaxPackageBytes,
// or carries a malformed hash is skipped.
// Throws when the document is not such a feed, or when it offers releases and none of them
// can be read: a feed is never half trusted, and one bad item does not hide the good ones.
QList<AppcastItem> parse(const QByteArray &xml, const QUrl &feedUrl);

// Whether url may carry an update: https, or http to a loopback address.
bool isTrustedAddress(const QUrl &url);

// Negative when release a is older than b, zero when the same, positive when newer.
int compare(const AppcastItem &a, const AppcastItem &b);
// Whether the release is newer than the running build.
bool isNewerThan(const AppcastItem &item, const AppVersion::Info &running);

// The newest release, or nothing for an empty list.
std::optional<AppcastItem> newest(const QList<AppcastItem> &items);

} // namespace AppcastReader
