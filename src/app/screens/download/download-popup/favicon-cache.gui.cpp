#include "screens/download/download-popup/favicon-cache.gui.h"

#include "logging/app-logger.h"
#include "services/http/http.client.h"

#include <QNetworkRequest>
#include <QUrl>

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
    if (!m_asked.contains(address)) {
        m_asked.insert(address);
        // Started, not awaited: the row paints its empty place until arrived() says otherwise.
        auto fetching = fetch(address);
        Q_UNUSED(fetching);
    }
    return {};
}

QCoro::Task<void> FaviconCache::fetch(QString address)
{
    const QUrl url(address);
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        co_return;
    // An icon is public: no credentials go with it, and a small cap keeps a wrong answer cheap.
    HttpOptions options;
    options.credentialed = false;
    options.maxBodyBytes = 512 * 1024;
    try {
        auto sending = HttpClient::send(QByteArrayLiteral("GET"), QNetworkRequest(url), QByteArray(), options);
        const HttpAnswer answer = co_await std::move(sending);
        if (answer.status != 200)
            co_return;
        QImage image = QImage::fromData(answer.body);
        if (image.isNull())
            co_return;
        m_icons.insert(address, image);
        Q_EMIT arrived(address);
    } catch (const std::exception &) {
        // A missing icon leaves its place empty; nothing to tell the user.
    }
}
