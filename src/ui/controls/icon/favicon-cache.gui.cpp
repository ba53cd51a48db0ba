#include "ui/controls/icon/favicon-cache.gui.h"

#include "core/http/address-scope.h"
#include "core/http/public-fetch.h"
#include "core/logging/app-logger.h"
#include "core/threads/background-work.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QImageReader>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

namespace {

constexpr qint64 maxIconBytes = 512 * 1024;

bool isWebAddress(const QUrl &url)
{
    return url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http");
}

// The icon in `bytes`, scaled to fit twice the drawn size; nothing when its format does not
// say how large it is or says it is larger than we decode. The size is read from the header,
// so a small file that unpacks to a huge picture costs nothing.
QImage decodeBounded(const QByteArray &bytes, int drawnSize)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || size.width() > FaviconCache::maxSourceSide
        || size.height() > FaviconCache::maxSourceSide)
        return {};
    const QSize kept(2 * drawnSize, 2 * drawnSize);
    if (size.width() > kept.width() || size.height() > kept.height())
        reader.setScaledSize(size.scaled(kept, Qt::KeepAspectRatio));
    return reader.read();
}

} // namespace

QString FaviconCache::siteIconAddress(const QString &siteAddress, const QString &favicon)
{
    const QUrl site(siteAddress);
    if (favicon.isEmpty() || !site.isValid() || !isWebAddress(site) || site.host().isEmpty())
        return {};
    const QUrl icon = site.resolved(QUrl(favicon));
    // Either scheme, but the site's own host and port: the port of the site's address as it
    // is written, so an icon on the site's default port may switch between http and https.
    if (!icon.isValid() || !isWebAddress(icon) || icon.host().compare(site.host(), Qt::CaseInsensitive) != 0
        || icon.port() != site.port() || !icon.userInfo().isEmpty())
        return {};
    // A query would let the service choose what a page on the site does when the app asks.
    return icon.toString(QUrl::FullyEncoded | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

void FaviconCache::setServiceAddress(const QString &apiBaseUrl)
{
    const QString host = QUrl(apiBaseUrl).host();
    const QHostAddress literal(host);
    m_serviceOnThisMachine = AddressScope::of(literal) == AddressScope::Scope::Loopback
        || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
}

FaviconCache &FaviconCache::instance()
{
    static FaviconCache cache;
    return cache;
}

QImage FaviconCache::icon(const QString &address, int drawnSize)
{
    const auto found = m_icons.constFind(address);
    if (found != m_icons.constEnd())
        return *found;
    if (m_asked.contains(address))
        return {};
    m_asked.insert(address);
    QImage stored = readDisk(address, drawnSize);
    if (!stored.isNull()) {
        m_icons.insert(address, stored);
        return stored;
    }
    // Started, not awaited: the row paints its placeholder until arrived() says otherwise.
    auto fetching = fetch(address, drawnSize);
    Q_UNUSED(fetching);
    return {};
}

QString FaviconCache::diskDir() const
{
    if (!m_diskDir.isEmpty())
        return m_diskDir;
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/favicons");
}

void FaviconCache::setDiskDir(const QString &folder)
{
    m_diskDir = folder;
}

QString FaviconCache::diskPath(const QString &address) const
{
    const QByteArray hash = QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha256).toHex();
    return diskDir() + QLatin1Char('/') + QString::fromLatin1(hash);
}

void FaviconCache::clearMemory()
{
    m_icons.clear();
    m_asked.clear();
}

QImage FaviconCache::readDisk(const QString &address, int drawnSize) const
{
    QFile file(diskPath(address));
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxIconBytes)
        return {};
    // Earlier versions kept the icon as it came: it is bounded and scaled like a fresh one.
    return decodeBounded(file.readAll(), drawnSize);
}

void FaviconCache::writeDisk(const QString &address, const QImage &image) const
{
    const QString folder = diskDir();
    if (!QDir().mkpath(folder))
        return;
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QSaveFile file(diskPath(address));
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!image.save(&file, "PNG") || !file.commit())
        AppLogger::log(QStringLiteral("FaviconCache: icon not stored"), {{"error", file.errorString()}});
}

QCoro::Task<void> FaviconCache::fetch(QString address, int drawnSize)
{
    // An icon is public: no credentials go with it, a redirect may not take it to another
    // host, and a small cap keeps a wrong answer cheap.
    HttpOptions options;
    options.credentialed = false;
    options.maxBodyBytes = maxIconBytes;
    const PublicFetch::Rules rules {.loopbackAllowed = m_serviceOnThisMachine, .sameOrigin = true};
    QImage image;
    try {
        auto fetching = PublicFetch::get(QUrl(address), rules, options);
        const HttpAnswer answer = co_await std::move(fetching);
        if (answer.status == 200) {
            // Decoding a picture of up to 1024 × 1024 pixels is work for a worker thread.
            auto decoding = runInBackground([body = answer.body, drawnSize] { return decodeBounded(body, drawnSize); });
            image = co_await std::move(decoding);
        }
    } catch (const std::exception &) {
        // A missing icon leaves its placeholder; nothing to tell the user.
    }
    if (image.isNull()) {
        Q_EMIT unavailable(address);
        co_return;
    }
    writeDisk(address, image);
    m_icons.insert(address, image);
    Q_EMIT arrived(address);
}
