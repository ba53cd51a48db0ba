#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <qcoro/qcorotask.h>

// What the new-version dialog shows.
struct UpdateOffer {
    QString version; // as people read it
    QString currentVersion;
    QString releaseNotes; // plain text, may be empty
    QUrl releaseNotesUrl; // may be empty
    qint64 length = 0; // bytes to download
};

// The update framework's own dialogs. The window shows them over the app; other front
// ends (and tests) bring their own. The framework never shows two of them at once.
class UpdateDialogs {
public:
    virtual ~UpdateDialogs() = default;

    // The running version is the newest: says so (a check the person asked for only).
    virtual void showUpToDate(QString currentVersion) = 0;
    // A newer version: completes with true when the person chose "Download".
    virtual QCoro::Task<bool> offerUpdate(UpdateOffer offer) = 0;

    // The package download: opened at its start, moved on as bytes arrive, closed at its end
    // (by success, failure or cancel). onCancel is what the person's cancel runs.
    virtual void showDownloadProgress(QString version, qint64 total, std::function<void()> onCancel) = 0;
    virtual void updateDownloadProgress(qint64 received, qint64 total) = 0;
    virtual void closeDownloadProgress() = 0;

    // Something went wrong after the check (download, verification, opening the package).
    virtual void showError(QString message) = 0;
    // The package is downloaded and verified: completes with true for "Install and Relaunch".
    virtual QCoro::Task<bool> offerInstall(QString version) = 0;
    // A check was asked for while a dialog of ours is open: that dialog comes to the front.
    virtual void bringForward() = 0;
};
