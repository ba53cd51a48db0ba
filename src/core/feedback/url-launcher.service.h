#pragma once

#include "core/feedback/url-opener.interface.h"

#include <QObject>
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

class AppConfig;
class ToastService;

// Opens web pages and local files with the system. Failures of the general operations
// end in the generic error toast; those of the main-site shortcuts reach the caller.
class UrlLauncherService : public QObject {
    Q_OBJECT
public:
    UrlLauncherService(
        ToastService *toast, const AppConfig *config, std::unique_ptr<UrlOpener> opener, QObject *parent = nullptr);
    ~UrlLauncherService() override;

    QCoro::Task<void> openUrl(QString url);
    QCoro::Task<void> openFile(QString path);
    QCoro::Task<void> openSite(QString address);
    QCoro::Task<void> openMainSite();
    QCoro::Task<void> openMainSiteAccountSection();
    QCoro::Task<void> openMainSiteBillingSection();
    // The help centre (the "contact us." link of the generic error toast).
    QCoro::Task<void> openSupport();

    // "https://" in front unless the address already starts with "http://" or "https://".
    static QString siteAddress(const QString &address);

private:
    QCoro::Task<void> openReportingFailure(QUrl url);
    QCoro::Task<void> openUnhandled(QUrl url);

    ToastService *m_toast;
    const AppConfig *m_config;
    std::unique_ptr<UrlOpener> m_opener;
};
