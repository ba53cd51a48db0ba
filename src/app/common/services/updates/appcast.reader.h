#pragma once

#include "services/updates/appcast-item.model.h"

#include <QByteArray>
#include <QList>
#include <QUrl>
#include <optional>

// Reads an update feed: RSS 2.0 whose items carry an enclosure with the package's address,
// length and version (Sparkle's attributes: sparkle:version, sparkle:shortVersionString,
// sparkle:edSignature, and our sha256), and optionally sparkle:releaseNotesLink.
namespace AppcastReader {

// Every release of the feed. Addresses are resolved against feedUrl and must be http(s).
// A document that is not such a feed, or an item whose enclosure lacks its address,
// length or version, or carries a malformed hash, throws: a feed we cannot read whole
// is never half trusted.
QList<AppcastItem> parse(const QByteArray &xml, const QUrl &feedUrl);

// The release with the highest version, or nothing for an empty list.
std::optional<AppcastItem> newest(const QList<AppcastItem> &items);

} // namespace AppcastReader
