/*
 * Turns addresses, file paths and configured pages into URLs and passes them to the injected
 * UrlOpener. Two private paths do the opening: openReportingFailure absorbs standard exceptions
 * and shows one toast, while openUnhandled lets exceptions through to whoever awaits it. The toast
 * service and the config are borrowed pointers read at call time, so both must outlive this
 * object; the opener is owned.
 */
#include "core/feedback/url-launcher.service.h"

#include "core/config/app-config.service.h"
#include "core/feedback/toast.service.h"
#include "core/logging/app-logger.h"

UrlLauncherService::UrlLauncherService(
    ToastService *toast, const AppConfig *config, std::unique_ptr<UrlOpener> opener, QObject *parent)
    : QObject(parent)
    , m_toast(toast)
    , m_config(config)
    , m_opener(std::move(opener))
{
}

UrlLauncherService::~UrlLauncherService() = default;

QString UrlLauncherService::siteAddress(const QString &address)
{
    if (address.startsWith(QLatin1String("http://")) || address.startsWith(QLatin1String("https://")))
        return address;
    return QStringLiteral("https://") + address;
}

QCoro::Task<void> UrlLauncherService::openUrl(QString url)
{
    co_await openReportingFailure(QUrl(url));
}

QCoro::Task<void> UrlLauncherService::openFile(QString path)
{
    // fromLocalFile keeps characters such as '#' as part of the file name, where parsing the path
    // as a URL would start a fragment.
    co_await openReportingFailure(QUrl::fromLocalFile(path));
}

QCoro::Task<void> UrlLauncherService::openSite(QString address)
{
    co_await openReportingFailure(QUrl(siteAddress(address)));
}

QCoro::Task<void> UrlLauncherService::openMainSite()
{
    co_await openUnhandled(QUrl(m_config->mainSiteDomain));
}

QCoro::Task<void> UrlLauncherService::openMainSiteAccountSection()
{
    co_await openUnhandled(QUrl(m_config->mainSiteDomain + QStringLiteral("/account")));
}

QCoro::Task<void> UrlLauncherService::openMainSiteBillingSection()
{
    co_await openUnhandled(QUrl(m_config->mainSiteDomain + QStringLiteral("/account/billing/plan")));
}

QCoro::Task<void> UrlLauncherService::openSupport()
{
    co_await openReportingFailure(QUrl(m_config->supportUrl));
}

QCoro::Task<void> UrlLauncherService::openReportingFailure(QUrl url)
{
    // The awaits stand in statements of their own: GCC 12 leaks the awaited frame of a
    // co_await inside a condition.
    bool opened = false;
    try {
        if (url.isValid())
            opened = co_await m_opener->open(url);
    } catch (const std::exception &error) {
        AppLogger::log(QStringLiteral("UrlLauncherService.open error"), {{"error", QString::fromUtf8(error.what())}});
    }
    // An invalid URL, an exception and a refusal all arrive here with opened still false, so each
    // ends in the same single toast.
    if (!opened) {
        AppLogger::log(QStringLiteral("UrlLauncherService.open refused"), {{"scheme", url.scheme()}});
        m_toast->showErrorToast();
    }
}

QCoro::Task<void> UrlLauncherService::openUnhandled(QUrl url)
{
    const bool opened = co_await m_opener->open(url);
    // A refusal is only logged here, without a toast and without an exception.
    if (!opened)
        AppLogger::log(QStringLiteral("UrlLauncherService.open refused"), {{"scheme", url.scheme()}});
}
