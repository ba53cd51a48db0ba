#pragma once

#include "core/updates/update-dialogs.interface.h"

#include <QPointer>

class PopupService;
class UpdateProgressPopupWidget;

// The update framework's dialogs as dialogs of the window, through the popup service
// (looked up when a dialog opens: the update service is registered before it).
class WindowUpdateDialogs : public UpdateDialogs {
public:
    void showUpToDate(QString currentVersion) override;
    QCoro::Task<bool> offerUpdate(UpdateOffer offer) override;
    void showDownloadProgress(QString version, qint64 total, std::function<void()> onCancel) override;
    void updateDownloadProgress(qint64 received, qint64 total) override;
    void closeDownloadProgress() override;
    void showError(QString message) override;
    QCoro::Task<bool> offerInstall(QString version) override;
    void bringForward() override;

private:
    static PopupService *popup();
    QCoro::Task<void> watchProgress(UpdateProgressPopupWidget *dialog, int download, std::function<void()> onCancel);

    QPointer<UpdateProgressPopupWidget> m_progress;
    // The dialog of ours shown last, while it is open.
    QPointer<QWidget> m_shown;
    // Which download the open progress dialog belongs to; 0 when none is open.
    int m_openDownload = 0;
    int m_downloads = 0;
};
