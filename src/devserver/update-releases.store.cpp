/*
 * Builds and signs an update package and announces it in a Sparkle appcast whose details can be
 * distorted on request. The constructor sets defaults and loads or creates the signing key,
 * update() changes the settings, and packageJson(), packagePath() and appcast() build the matching
 * package on demand. Those calls hold one mutex while they use the settings and the package on
 * disk. The distortions alter only what the feed says; the package itself depends on the version
 * and the payload size.
 */
#include "update-releases.store.h"

#include "core/platform/operating-system.h"
#include "core/updates/appcast-item-signature.h"
#include "site-archive.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamWriter>
#include <algorithm>
#include <sodium.h>

namespace devserver {

namespace {

// One patch above the app this server is built with, so `./dev run` has an update to offer.
QString nextPatchOf(const QString &version)
{
    // "1.4.2" becomes "1.4.3". If the last part is not a plain number, as in "1.4.2-beta", the
    // text is kept and extended to "1.4.2-beta.1".
    QStringList parts = version.split(QLatin1Char('.'));
    bool ok = false;
    const int last = parts.isEmpty() ? 0 : parts.last().toInt(&ok);
    if (!ok)
        return version + QStringLiteral(".1");
    parts.last() = QString::number(last + 1);
    return parts.join(QLatin1Char('.'));
}

// Incompressible, and the same for the same version and size.
QByteArray filler(const QString &version, qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // A linear congruential generator seeded from the version. Its top byte is used because the
    // low bits of such a generator repeat after short periods, which a compressor could exploit.
    quint64 state = qHash(version) | 1;
    for (qint64 i = 0; i < size; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        bytes[i] = char(state >> 56);
    }
    return bytes;
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // A short write counts as a failure, so a package is not built from a truncated file.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

} // namespace

QJsonObject UpdateFeedSettings::toJson() const
{
    // These are the same keys update() reads, so a test can save this object and send it back
    // later to restore the feed.
    return {{"version", version}, {"short_version", shortVersion}, {"sha256", sha256}, {"length_offset", lengthOffset},
        {"wrong_sha256", wrongSha256}, {"ed_signature", edSignature}, {"wrong_ed_signature", wrongEdSignature},
        {"payload_bytes", payloadBytes}, {"os", os}, {"item_signature", itemSignature},
        {"rewritten_attributes", rewrittenAttributes}};
}

UpdateReleases::UpdateReleases(QString folder)
    : m_folder(std::move(folder))
{
    // The offered version is derived from the app version and the system is the one the server
    // runs on, so a local app finds a matching item without any setup.
    m_settings.version = nextPatchOf(QStringLiteral(VANTLE_APP_VERSION));
    m_settings.os = operatingSystemName();
    // Needs m_folder, which the initialiser has set by now. If no key can be loaded or stored, the
    // object still works but its feed carries no signatures.
    loadOrMakeKey();
}

void UpdateReleases::loadOrMakeKey()
{
    // libsodium has to be initialised before its other functions are used; a negative result means
    // that failed, while 1 means it was done already.
    if (sodium_init() < 0 || !QDir().mkpath(m_folder))
        return;
    const QString path = QDir(m_folder).filePath(QStringLiteral("signing.key"));
    QFile file(path);
    QByteArray secret;
    if (file.open(QIODevice::ReadOnly))
        secret = file.readAll();
    file.close();
    // Covers both a missing file, which leaves the secret empty, and one of the wrong length:
    // either way a new pair is made and stored. A key of the right length is reused, so the public
    // key stays the same across restarts.
    if (secret.size() != crypto_sign_SECRETKEYBYTES) {
        QByteArray publicKey(crypto_sign_PUBLICKEYBYTES, Qt::Uninitialized);
        secret = QByteArray(crypto_sign_SECRETKEYBYTES, Qt::Uninitialized);
        crypto_sign_keypair(
            reinterpret_cast<unsigned char *>(publicKey.data()), reinterpret_cast<unsigned char *>(secret.data()));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        // Access is narrowed to the owner before the secret is written, not after.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (file.write(secret) != secret.size())
            return;
    }
    // The public half is derived from the secret in both cases, so only the secret needs storing.
    QByteArray publicKey(crypto_sign_PUBLICKEYBYTES, Qt::Uninitialized);
    crypto_sign_ed25519_sk_to_pk(reinterpret_cast<unsigned char *>(publicKey.data()),
        reinterpret_cast<const unsigned char *>(secret.constData()));
    // Set only at the very end, so an early return leaves both keys empty, and sign() takes an
    // empty secret as having no key.
    m_secretKey = secret;
    m_publicKey = publicKey;
}

QByteArray UpdateReleases::sign(const QByteArray &bytes) const
{
    // Without a key the signature is empty, and appcast() leaves out attributes with empty values.
    if (m_secretKey.isEmpty())
        return {};
    // A detached Ed25519 signature has 64 bytes, which makes 88 characters in Base64.
    QByteArray signature(crypto_sign_BYTES, Qt::Uninitialized);
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
        reinterpret_cast<const unsigned char *>(bytes.constData()), static_cast<unsigned long long>(bytes.size()),
        reinterpret_cast<const unsigned char *>(m_secretKey.constData()));
    return signature.toBase64();
}

bool UpdateReleases::isVersionText(const QString &text)
{
    // One letter or digit and up to 39 further characters give the limit of 40. A slash or a
    // leading dot does not match, which matters because the version becomes part of a file name
    // and of the feed's URLs.
    static const QRegularExpression pattern(QStringLiteral("^[0-9A-Za-z][0-9A-Za-z.+-]{0,39}$"));
    return pattern.match(text).hasMatch();
}

UpdateFeedSettings UpdateReleases::settings() const
{
    std::lock_guard lock(m_mutex);
    return m_settings;
}

bool UpdateReleases::update(const QJsonObject &json, QString &error)
{
    std::lock_guard lock(m_mutex);
    // The changes are made to a copy, which replaces the settings only after the checks have
    // passed. A good version sent with a bad "payload_bytes" therefore changes nothing.
    UpdateFeedSettings next = m_settings;
    if (json.contains("version")) {
        next.version = json.value("version").toString();
        if (!isVersionText(next.version)) {
            error = QStringLiteral("version: letters, digits, '.', '+' or '-', at most 40");
            return false;
        }
    }
    // Keys that are absent keep their value. A key that is present with the wrong type is not
    // refused here but read as empty, false or 0.
    if (json.contains("short_version"))
        next.shortVersion = json.value("short_version").toString();
    if (json.contains("sha256"))
        next.sha256 = json.value("sha256").toBool();
    if (json.contains("length_offset"))
        next.lengthOffset = json.value("length_offset").toInteger();
    if (json.contains("wrong_sha256"))
        next.wrongSha256 = json.value("wrong_sha256").toBool();
    if (json.contains("ed_signature"))
        next.edSignature = json.value("ed_signature").toBool();
    if (json.contains("wrong_ed_signature"))
        next.wrongEdSignature = json.value("wrong_ed_signature").toBool();
    if (json.contains("os"))
        next.os = json.value("os").toString();
    if (json.contains("item_signature"))
        next.itemSignature = json.value("item_signature").toBool();
    if (json.contains("rewritten_attributes"))
        next.rewrittenAttributes = json.value("rewritten_attributes").toObject();
    if (json.contains("payload_bytes")) {
        // The default of -1 makes a value that is not a whole number fail the range check below
        // instead of passing as 0.
        next.payloadBytes = json.value("payload_bytes").toInteger(-1);
        if (next.payloadBytes < 0 || next.payloadBytes > 64ll * 1024 * 1024) {
            error = QStringLiteral("payload_bytes: 0 to 67108864");
            return false;
        }
    }
    m_settings = next;
    return true;
}

// The caller must hold m_mutex: two calls building the same package at once would compete for the
// same final name. Settings are passed in, so a caller can use the copy it is already working
// from.
std::optional<UpdateReleases::Package> UpdateReleases::latestPackage(const UpdateFeedSettings &settings)
{
    // Version and payload size both stand in the name because both decide the content. Changing
    // either leads to another file, and going back to earlier values finds the old one again.
    const QString name = QStringLiteral("VantleSync-%1-%2.zip").arg(settings.version).arg(settings.payloadBytes);
    const QString path = QDir(m_folder).filePath(name);
    if (!QFile::exists(path)) {
        if (!QDir().mkpath(m_folder))
            return std::nullopt;
        // Built in a temporary folder inside the target folder, so the final rename stays on one
        // file system and a half-written zip never appears under the name checked above.
        // QTemporaryDir removes the working files on each way out.
        QTemporaryDir work(m_folder + QStringLiteral("/.building-XXXXXX"));
        if (!work.isValid())
            return std::nullopt;
        const QString readme = work.filePath(QStringLiteral("README.txt"));
        const QString payload = work.filePath(QStringLiteral("payload.bin"));
        const QString zip = work.filePath(name);
        const QByteArray text = QStringLiteral("Vantle Sync %1\n\nA stand-in package served by vantle-devserver.\n")
                                    .arg(settings.version)
                                    .toUtf8();
        // The steps run in order and stop at the first failure. The rename comes last, as it is
        // what makes the package count as built.
        if (!writeFile(readme, text) || !writeFile(payload, filler(settings.version, settings.payloadBytes))
            || !SiteArchive::write(
                zip, {{QStringLiteral("README.txt"), readme}, {QStringLiteral("payload.bin"), payload}})
            || !QFile::rename(zip, path))
            return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Length, digest and signature are taken from the bytes on disk at each call, so they describe
    // the file that is there even if it was built in an earlier run.
    const QByteArray bytes = file.readAll();
    return Package {
        path, bytes.size(), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(), sign(bytes)};
}

std::optional<QString> UpdateReleases::packagePath(const QString &version)
{
    std::lock_guard lock(m_mutex);
    // Only the version now on offer can be fetched; after an update() to another version, the
    // earlier one gives nullopt although its zip may still be in the folder.
    if (version != m_settings.version)
        return std::nullopt;
    const auto package = latestPackage(m_settings);
    return package ? std::optional<QString>(package->path) : std::nullopt;
}

QJsonObject UpdateReleases::packageJson()
{
    std::lock_guard lock(m_mutex);
    const auto package = latestPackage(m_settings);
    // An empty object tells the caller that the package could not be built or read.
    if (!package)
        return {};
    return {{"length", package->length}, {"sha256", QString::fromLatin1(package->sha256)}, {"public_key", publicKey()}};
}

QByteArray UpdateReleases::appcast(const QString &publicUrl)
{
    std::lock_guard lock(m_mutex);
    // One copy of the settings serves both the package and the text of the feed, so the two agree.
    const UpdateFeedSettings s = m_settings;
    const auto package = latestPackage(s);
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("rss"));
    writer.writeAttribute(QStringLiteral("version"), QStringLiteral("2.0"));
    // Declared on the root element so that the sparkle names further down can use this prefix.
    writer.writeNamespace(
        QStringLiteral("http://www.andymatuschak.org/xml-namespaces/sparkle"), QStringLiteral("sparkle"));
    writer.writeStartElement(QStringLiteral("channel"));
    writer.writeTextElement(QStringLiteral("title"), QStringLiteral("Vantle Sync"));
    writer.writeTextElement(QStringLiteral("link"), publicUrl + QStringLiteral("/updates/appcast.xml"));
    writer.writeTextElement(
        QStringLiteral("description"), QStringLiteral("Releases of Vantle Sync (vantle-devserver)"));
    writer.writeTextElement(QStringLiteral("language"), QStringLiteral("en"));
    // Without a package the feed is still well-formed, but its channel has no item and so offers
    // no update.
    if (package) {
        const QString sparkle = QStringLiteral("http://www.andymatuschak.org/xml-namespaces/sparkle");
        writer.writeStartElement(QStringLiteral("item"));
        writer.writeTextElement(QStringLiteral("title"), QStringLiteral("Version ") + s.version);
        // The English locale keeps day and month names independent of the machine's language, as
        // the RSS date format requires. The fixed "+0000" is right because the time is in UTC.
        writer.writeTextElement(QStringLiteral("pubDate"),
            QLocale(QLocale::English)
                .toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss +0000")));
        writer.writeTextElement(sparkle, QStringLiteral("releaseNotesLink"),
            publicUrl + QStringLiteral("/updates/release-notes/%1.html").arg(s.version));
        writer.writeStartElement(QStringLiteral("description"));
        writer.writeCDATA(QStringLiteral("<ul><li>Faster uploads of large sites.</li>"
                                         "<li>The menu-bar item remembers its place.</li></ul>"));
        writer.writeEndElement();
        // The item as announced, signed as announced: a mistaken length or digest still fails
        // at the download, and rewritten attributes fail the signature.
        AppcastItem announced;
        announced.version = s.version;
        // Without a separate short version, the full version stands in for it.
        announced.shortVersion = s.shortVersion.isEmpty() ? s.version : s.shortVersion;
        announced.operatingSystem = s.os;
        // With a package of 5000 bytes and an offset of -1, the feed announces 4999.
        announced.length = package->length + s.lengthOffset;
        // The wrong digest is a real SHA-256 of other bytes, so it has the right form and fails
        // only when compared with the download.
        announced.sha256 = s.wrongSha256
            ? QCryptographicHash::hash(QByteArrayLiteral("other bytes"), QCryptographicHash::Sha256).toHex()
            : package->sha256;
        // Taken before the rewriting below, so the signature covers the values as first announced.
        // If no text can be formed, the item signature is left out.
        const std::optional<QByteArray> signedText = AppcastItemSignature::signedText(announced);
        // The wrong signature is a genuine one by the same key, but over other bytes, so it
        // decodes properly and fails only in verification.
        const QByteArray packageSignature
            = s.wrongEdSignature ? sign(QByteArrayLiteral("other bytes")) : package->signature;
        // An empty value marks an attribute to be left out, which is how the switches for digest
        // and signatures work. The URL names the version alone, although the file on disk also has
        // the payload size in its name.
        QList<std::pair<QString, QString>> attributes {
            {QStringLiteral("url"), publicUrl + QStringLiteral("/updates/VantleSync-%1.zip").arg(s.version)},
            {QStringLiteral("length"), QString::number(announced.length)},
            {QStringLiteral("type"), QStringLiteral("application/zip")},
            {QStringLiteral("sparkle:version"), announced.version},
            {QStringLiteral("sparkle:shortVersionString"), announced.shortVersion},
            {QStringLiteral("sparkle:os"), announced.operatingSystem},
            {QStringLiteral("sha256"), s.sha256 ? QString::fromLatin1(*announced.sha256) : QString()},
            {QStringLiteral("sparkle:edSignature"), s.edSignature ? QString::fromLatin1(packageSignature) : QString()},
            {QStringLiteral("itemSignature"),
                s.itemSignature && signedText ? QString::fromLatin1(sign(*signedText)) : QString()},
        };
        for (auto it = s.rewrittenAttributes.begin(); it != s.rewrittenAttributes.end(); ++it) {
            const auto same = [&](const auto &each) {
                // A key may be given with or without its prefix: "version" and "sparkle:version"
                // both reach the same attribute.
                return each.first == it.key() || each.first == QStringLiteral("sparkle:") + it.key();
            };
            const auto found = std::find_if(attributes.begin(), attributes.end(), same);
            // A match replaces the value and an unknown name is added as a new attribute. A value
            // that is empty or not a string removes a known attribute, because empty ones are
            // skipped when writing.
            if (found != attributes.end())
                found->second = it.value().toString();
            else
                attributes.append({it.key(), it.value().toString()});
        }
        writer.writeEmptyElement(QStringLiteral("enclosure"));
        for (const auto &[name, value] : attributes) {
            if (value.isEmpty())
                continue;
            // "sparkle:" has 8 characters, so mid(8) leaves the local name, and the writer adds
            // the prefix declared for the namespace.
            if (name.startsWith(QStringLiteral("sparkle:")))
                writer.writeAttribute(sparkle, name.mid(8), value);
            else
                writer.writeAttribute(name, value);
        }
    }
    // Also closes the elements still open at this point: the item, if there is one, the channel
    // and the root.
    writer.writeEndDocument();
    return xml;
}

} // namespace devserver
