#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

// One release of an update feed: an RSS item with its enclosure.
struct AppcastItem {
    QString title;
    // Compared with the running build's version; shortVersion is what people read.
    QString version;
    QString shortVersion;
    QUrl packageUrl;
    qint64 length = 0;
    // Lower-case hex SHA-256 of the package, when the feed gives one.
    std::optional<QByteArray> sha256;
    // An EdDSA signature of the package, when the feed gives one (base64, as published).
    std::optional<QString> edSignature;
    QUrl releaseNotesUrl;
    // The item's description as plain text (markup removed).
    QString releaseNotes;

    QString displayVersion() const { return shortVersion.isEmpty() ? version : shortVersion; }
};
