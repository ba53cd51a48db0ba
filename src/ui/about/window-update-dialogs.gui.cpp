/*
 * Opens the update dialogs through the popup service and turns the way they close into an answer.
 * The two offers suspend until their dialog closes, while messages and the download dialog return
 * at once. Each download gets a number, which tells a dialog closed by the person from one closed
 * by closeDownloadProgress(). The dialog shown last is remembered for bringForward().
 */
#include "ui/about/window-update-dialogs.gui.h"

#include "core/feedback/popup.service.h"
#include "core/registry/service-registry.h"
#include "ui/about/update-progress-popup.widget.h"
#include "ui/about/update-prompt-popup.widget.h"
#include "ui/dialogs/popup-route.widget.h"

PopupService *WindowUpdateDialogs::popup()
{
    return Registry::find<PopupService>();
}

void WindowUpdateDialogs::showUpToDate(QString currentVersion)
{
    // Started, not awaited: the dialog only informs and closes itself.
    auto *dialog = new UpdatePromptPopupWidget(UpdatePrompt::upToDate(currentVersion));
    m_shown = dialog;
    auto shown = popup()->show(dialog);
    Q_UNUSED(shown);
}

QCoro::Task<bool> WindowUpdateDialogs::offerUpdate(UpdateOffer offer)
{
    auto *dialog = new UpdatePromptPopupWidget(UpdatePrompt::newVersion(offer));
    m_shown = dialog;
    auto shown = popup()->showFor<bool>(dialog);
    const std::optional<bool> answer = co_await std::move(shown);
    // Closed without a value, as by a click outside, counts as "Later".
    co_return answer.value_or(false);
}

void WindowUpdateDialogs::showDownloadProgress(QString version, qint64 total, std::function<void()> onCancel)
{
    auto *dialog = new UpdateProgressPopupWidget(version, total);
    m_progress = dialog;
    m_shown = dialog;
    // Counted up before use, so the first download is 1 and 0 stays free for "none open". The
    // watcher compares against this number, so it is set first.
    m_openDownload = ++m_downloads;
    // Started, not awaited: it reports the person closing the dialog as a cancel.
    auto watching = watchProgress(dialog, m_openDownload, std::move(onCancel));
    Q_UNUSED(watching);
}

// For download 1 closed by the person, m_openDownload is still 1 and onCancel runs. After
// closeDownloadProgress() it is 0, and after a newer download 2, so the old watcher stays quiet.
QCoro::Task<void> WindowUpdateDialogs::watchProgress(
    UpdateProgressPopupWidget *dialog, int download, std::function<void()> onCancel)
{
    auto shown = popup()->show(dialog);
    co_await std::move(shown);
    // Still open for this download: the person closed it, not closeDownloadProgress().
    if (m_openDownload == download) {
        // Cleared before the callback, which may call closeDownloadProgress() and must then find
        // nothing open.
        m_openDownload = 0;
        m_progress = nullptr;
        onCancel();
    }
}

void WindowUpdateDialogs::updateDownloadProgress(qint64 received, qint64 total)
{
    // Null once the dialog is gone, so late reports are dropped.
    if (m_progress)
        m_progress->setProgress(received, total);
}

void WindowUpdateDialogs::closeDownloadProgress()
{
    // Both members are cleared before the close, so the watcher does not take it for a cancel even
    // if it resumes inside close().
    UpdateProgressPopupWidget *dialog = m_progress;
    m_progress = nullptr;
    m_openDownload = 0;
    if (dialog)
        PopupRouteWidget::close(dialog, true);
}

void WindowUpdateDialogs::showError(QString message)
{
    // Started, not awaited, as the up-to-date dialog.
    auto *dialog = new UpdatePromptPopupWidget(UpdatePrompt::error(message));
    m_shown = dialog;
    auto shown = popup()->show(dialog);
    Q_UNUSED(shown);
}

QCoro::Task<bool> WindowUpdateDialogs::offerInstall(QString version)
{
    auto *dialog = new UpdatePromptPopupWidget(UpdatePrompt::readyToInstall(version));
    m_shown = dialog;
    auto shown = popup()->showFor<bool>(dialog);
    const std::optional<bool> answer = co_await std::move(shown);
    co_return answer.value_or(false);
}

void WindowUpdateDialogs::bringForward()
{
    QWidget *dialog = m_shown;
    if (!dialog)
        return;
    // The dialog and the layers that hold it go above whatever opened since, then the window.
    for (QWidget *layer = dialog; layer && !layer->isWindow(); layer = layer->parentWidget())
        layer->raise();
    QWidget *window = dialog->window();
    // Only the minimized bit is taken away, so a maximized window comes back maximized.
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}
