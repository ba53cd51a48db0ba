/*
 * Turns the transfer state handed to setState into colour, icon, texts, cursor and fill, and
 * passes a click on the idle button to the callback with the direction last set.
 */
#include "ui/screens/sites/sites-download-upload-button.widget.h"

#include "core/screens/sites/sites.controller.h"
#include "ui/theme/direction-colors.h"

#include <algorithm>

SitesDownloadUploadButtonWidget::SitesDownloadUploadButtonWidget(
    std::function<void(bool download)> onTap, QWidget *parent)
    : TransferBarWidget(parent)
    , m_onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("sitesDownloadUploadButton"));
    setState(false, false, 0, {});
}

void SitesDownloadUploadButtonWidget::setState(
    bool download, bool transferring, double progress, const QString &subtitle)
{
    // The bar and its text use the clamped value, while progress() returns the one given: 1.2
    // draws as 1.0 but reads back as 1.2.
    const double fraction = std::clamp(progress, 0.0, 1.0);
    m_download = download;
    m_progress = progress;
    setLook(download ? ImageAsset::download : ImageAsset::upload, AppColors::direction(download));
    setTexts(transferring ? (download ? QStringLiteral("Downloading...") : QStringLiteral("Uploading..."))
                          : (download ? QStringLiteral("Download Changes") : QStringLiteral("Upload Changes")),
        transferring ? SitesController::progressText(fraction) : subtitle);
    setTappable(!transferring);
    setCursor(transferring ? Qt::ArrowCursor : Qt::PointingHandCursor);
    setProgress(transferring, fraction);
}

void SitesDownloadUploadButtonWidget::tap()
{
    if (isTransferring() || !m_onTap)
        return;
    // The copy keeps the callable alive if the action leads to this button's deletion.
    const auto action = m_onTap;
    action(m_download);
}
