#pragma once

#include "services/updates/appcast-item.model.h"
#include "services/updates/update-package-fetcher.h"
#include "services/updates/update-scheduler.h"

#include <QObject>
#include <QUrl>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class UpdateDialogs;
class UrlOpener;

// Our update framework: reads the update feed, checks on a schedule and when asked, and walks
// the person through its own dialogs: up to date, new version, download, install. Installing
// hands the verified package to the system; the running binary is never replaced by us.
class UpdateFramework : public QObject {
    Q_OBJECT
public:
    UpdateFramework(std::unique_ptr<UpdateDialogs> dialogs, std::unique_ptr<UrlOpener> packageOpener,
        UpdatePackageFetcher fetcher = UpdatePackageFetcher(), QObject *parent = nullptr);
    ~UpdateFramework() override;

    // Throws when the address is not an http(s) address.
    void setFeedUrl(const QUrl &url);
    QUrl feedUrl() const { return m_feedUrl; }
    // Seconds between scheduled checks; 0: none.
    void setScheduledCheckInterval(int seconds);
    int scheduledCheckInterval() const { return m_scheduler.intervalSeconds(); }
    bool hasScheduledChecks() const { return m_scheduler.isActive(); }

    // A check the person asked for: each outcome ends in a dialog. A feed that cannot be
    // fetched or read is thrown to the caller. Completes when the dialogs are done.
    QCoro::Task<void> checkForUpdates();
    // A scheduled check: says nothing unless there is a newer version; failures are only logged.
    QCoro::Task<void> checkForUpdatesInBackground();

    bool isBusy() const { return m_busy; }

private:
    QCoro::Task<std::optional<AppcastItem>> fetchNewest(QUrl feed);
    QCoro::Task<void> offer(AppcastItem item);
    QCoro::Task<void> downloadAndInstall(AppcastItem item);

    std::unique_ptr<UpdateDialogs> m_dialogs;
    std::unique_ptr<UrlOpener> m_opener;
    UpdatePackageFetcher m_fetcher;
    UpdateScheduler m_scheduler;
    QUrl m_feedUrl;
    QString m_currentVersion;
    // One session (check, dialogs, download) at a time.
    bool m_busy = false;
};
