#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <mutex>
#include <optional>

namespace devserver {

// What the update feed offers, as the test controls set it.
struct UpdateFeedSettings {
    QString version; // the latest release; by default one patch above the app's own version
    QString shortVersion; // shown to people; empty: the version
    bool sha256 = true; // the feed carries the package's SHA-256
    qint64 lengthOffset = 0; // added to the package's real length in the feed
    bool wrongSha256 = false; // the feed carries the SHA-256 of other bytes
    bool edSignature = true; // the feed carries the package's Ed25519 signature (sparkle:edSignature)
    bool wrongEdSignature = false; // the signature is one of other bytes
    qint64 payloadBytes = 256 * 1024; // filler in the package, so a download shows progress
    QString os; // sparkle:os; by default this server's system, empty: none
    bool itemSignature = true; // the feed carries the item's signature (itemSignature)
    // Enclosure attributes set after the item is signed, as someone between the publisher and
    // the app could ("version": "99.0.0"); an empty value removes the attribute.
    QJsonObject rewrittenAttributes;

    QJsonObject toJson() const;
};

// The app's releases for the update feed: the appcast and the latest release's package, a real
// ZIP built once per version and size under DIR/updates/. An Ed25519 key of the server's own
// (made at the first start, kept in DIR/updates/signing.key, user-only) signs the package and
// the item as it is announced (AppcastItemSignature: version, build, system, length, SHA-256).
class UpdateReleases {
public:
    explicit UpdateReleases(QString folder);

    // The signing key's public half in base64, the app's UPDATE_PUBLIC_KEY; empty when the key
    // could not be made or read (the feed then carries no signatures).
    QString publicKey() const { return QString::fromLatin1(m_publicKey.toBase64()); }

    UpdateFeedSettings settings() const;
    // Changes the fields present in json; false with error set on bad input (nothing changed).
    bool update(const QJsonObject &json, QString &error);

    // The RSS document; publicUrl is the origin the package and notes are served from.
    QByteArray appcast(const QString &publicUrl);
    // The package of the latest release, or nothing for any other version.
    std::optional<QString> packagePath(const QString &version);
    // Length and lower-case hex SHA-256 of the latest package, for the test controls.
    QJsonObject packageJson();

    static bool isVersionText(const QString &text);

private:
    struct Package {
        QString path;
        qint64 length = 0;
        QByteArray sha256;
        QByteArray signature; // base64; empty without a key
    };
    std::optional<Package> latestPackage(const UpdateFeedSettings &settings);
    void loadOrMakeKey();
    QByteArray sign(const QByteArray &bytes) const;

    QString m_folder;
    QByteArray m_secretKey;
    QByteArray m_publicKey;
    mutable std::mutex m_mutex;
    UpdateFeedSettings m_settings;
};

} // namespace devserver
