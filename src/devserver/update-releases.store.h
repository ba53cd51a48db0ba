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
    bool edSignature = false; // the feed carries an edSignature attribute (not a real signature)
    qint64 payloadBytes = 256 * 1024; // filler in the package, so a download shows progress

    QJsonObject toJson() const;
};

// The app's releases for the update feed: the appcast and the latest release's package, a real
// ZIP built once per version and size under DIR/updates/.
class UpdateReleases {
public:
    explicit UpdateReleases(QString folder);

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
    };
    std::optional<Package> latestPackage(const UpdateFeedSettings &settings);

    QString m_folder;
    mutable std::mutex m_mutex;
    UpdateFeedSettings m_settings;
};

} // namespace devserver
