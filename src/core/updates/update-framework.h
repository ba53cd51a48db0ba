#pragma once

#include "core/updates/app-version.h"
#include "core/updates/appcast-item.model.h"
#include "core/updates/update-package-fetcher.h"
#include "core/updates/update-scheduler.h"

#include <QByteArray>
#include <QObject>
#include <QUrl>
#include <functional>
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

    // Throws unless the address is https (or http to a loopback address).
    void setFeedUrl(const QUrl &url);
    QUrl feedUrl() const { return m_feedUrl; }
    // The publisher's Ed25519 public key in base64 (UPDATE_PUBLIC_KEY); empty: none. Only
    // releases for this system, newer than the running build and whose item signature matches
    // the key are offered, and a package installs only when it matches what the item claims.
    // Without a usable key nothing is offered: a check says why in an error dialog.
    void setPublicKey(const QString &base64);
    enum class KeyState { none, unreadable, usable };
    KeyState keyState() const;
    // Why updates cannot be checked, in words for a dialog; empty with a usable key.
    QString keyProblem() const;
    // What "Install and Relaunch" does once the package is handed to the system: end the app,
    // so the package's installer can replace it.
    void setQuitAction(std::function<void()> quit) { m_quit = std::move(quit); }
    // Seconds between scheduled checks; 0: none.
    void setScheduledCheckInterval(int seconds);
    int scheduledCheckInterval() const { return m_scheduler.intervalSeconds(); }
    bool hasScheduledChecks() const { return m_scheduler.isActive(); }

    // A check the person asked for: each outcome ends in a dialog. A feed that cannot be
    // fetched or read is thrown to the caller. Completes when the dialogs are done. While a
    // session is open, its dialog is brought forward instead.
    QCoro::Task<void> checkForUpdates();
    // A scheduled check: says nothing unless there is a newer version; failures are only logged.
    QCoro::Task<void> checkForUpdatesInBackground();

    bool isBusy() const { return m_busy; }
    const UpdateScheduler &scheduler() const { return m_scheduler; }

private:
    // The newest release that could be installed here and is newer than the running build.
    QCoro::Task<std::optional<AppcastItem>> fetchNewest(QUrl feed);
    bool isOfferable(const AppcastItem &item) const;
    QCoro::Task<void> offer(AppcastItem item);
    QCoro::Task<void> downloadAndInstall(AppcastItem item);

    std::unique_ptr<UpdateDialogs> m_dialogs;
    std::unique_ptr<UrlOpener> m_opener;
    UpdatePackageFetcher m_fetcher;
    UpdateScheduler m_scheduler;
    QUrl m_feedUrl;
    AppVersion::Info m_running;
    // Set when a key is configured; nothing in it when the configured text is no key.
    std::optional<std::optional<QByteArray>> m_publicKey;
    std::function<void()> m_quit;
    // One session (check, dialogs, download) at a time.
    bool m_busy = false;
};
