#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

// One release of an update feed: an RSS item with its enclosure.
struct AppcastItem {
    QString title;
    // The build number (sparkle:version), compared with the running build's number.
    QString version;
    // The version people read (sparkle:shortVersionString), compared with the app's version.
    QString shortVersion;
    // The operating system the package is for (sparkle:os), as the feed writes it.
    QString operatingSystem;
    QUrl packageUrl;
    qint64 length = 0;
    // Lower-case hex SHA-256 of the package, when the feed gives one.
    std::optional<QByteArray> sha256;
    // An EdDSA signature of the package, when the feed gives one (base64, as published).
    std::optional<QString> edSignature;
    // The publisher's Ed25519 signature of what the item claims (base64): its version, build,
    // operating system, length and package digest together.
    std::optional<QString> itemSignature;
    QUrl releaseNotesUrl;
    // The item's description as plain text (markup removed).
    QString releaseNotes;

    QString displayVersion() const { return shortVersion.isEmpty() ? version : shortVersion; }
};
