/*
 * Looks an icon up in memory, then on disk, then over HTTP, and answers at once with the image or
 * an empty one. A fetched icon is written to disk, put in memory and announced with arrived(),
 * after which the caller asks again. m_asked records the addresses that have missed memory, which
 * keeps repeated paints from repeating the disk read or the request.
 */
#include "icon/favicon-cache.gui.h"

#include "logging/app-logger.h"
#include "services/http/http.client.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

namespace {
// 512 KiB, applied both to a download and to a file read back from disk.
constexpr qint64 maxIconBytes = 512 * 1024;
}

FaviconCache &FaviconCache::instance()
{
    static FaviconCache cache;
    return cache;
}

QImage FaviconCache::icon(const QString &address)
{
    const auto found = m_icons.constFind(address);
    if (found != m_icons.constEnd())
        return *found;
    // True while a fetch is running and also after one has failed, so a failed address is not
    // tried again before clearMemory() or a new process.
    if (m_asked.contains(address))
        return {};
    m_asked.insert(address);
    QImage stored = readDisk(address);
    if (!stored.isNull()) {
        m_icons.insert(address, stored);
        return stored;
    }
    // Started, not awaited: the row paints its placeholder until arrived() says otherwise.
    auto fetching = fetch(address);
    // Dropping a QCoro task does not cancel it; the coroutine runs on to its end.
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
    // The hex form has a fixed length and no separators, so an address with slashes or a long
    // query still makes a valid file name.
    const QByteArray hash = QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha256).toHex();
    return diskDir() + QLatin1Char('/') + QString::fromLatin1(hash);
}

void FaviconCache::clearMemory()
{
    m_icons.clear();
    m_asked.clear();
}

QImage FaviconCache::readDisk(const QString &address) const
{
    QFile file(diskPath(address));
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxIconBytes)
        return {};
    // Bytes that do not decode give a null image, which icon() treats as a miss and fetches anew.
    return QImage::fromData(file.readAll());
}

void FaviconCache::writeDisk(const QString &address, const QByteArray &bytes) const
{
    const QString folder = diskDir();
    if (!QDir().mkpath(folder))
        return;
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failed write
    // leaves an earlier icon intact.
    QSaveFile file(diskPath(address));
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(bytes);
    if (!file.commit())
        AppLogger::log(QStringLiteral("FaviconCache: icon not stored"), {{"error", file.errorString()}});
}

// The address is taken by value because the coroutine still needs it after the caller's reference
// may be gone.
QCoro::Task<void> FaviconCache::fetch(QString address)
{
    const QUrl url(address);
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        co_return;
    // An icon is public: no credentials go with it, and a small cap keeps a wrong answer cheap.
    HttpOptions options;
    options.credentialed = false;
    options.maxBodyBytes = maxIconBytes;
    try {
        auto sending = HttpClient::send(QByteArrayLiteral("GET"), QNetworkRequest(url), QByteArray(), options);
        const HttpAnswer answer = co_await std::move(sending);
        if (answer.status != 200)
            co_return;
        QImage image = QImage::fromData(answer.body);
        // Only bytes that decode are stored, so a web page answered with status 200 does not end
        // up in the cache.
        if (image.isNull())
            co_return;
        writeDisk(address, answer.body);
        // Stored before the signal, so a slot that calls icon() gets the image from memory.
        m_icons.insert(address, image);
        Q_EMIT arrived(address);
    } catch (const std::exception &) {
        // A missing icon leaves its placeholder; nothing to tell the user.
    }
}
