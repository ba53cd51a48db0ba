/*
 * Turns an upload's progress into the texts and fill of the shared transfer bar.
 */
#include "ui/screens/download/download-upload-progress.widget.h"

#include "ui/theme/app-colors.h"

#include <algorithm>
#include <cmath>

DownloadUploadProgressWidget::DownloadUploadProgressWidget(QWidget *parent)
    : TransferBarWidget(parent)
{
    setLook(ImageAsset::upload, AppColors::blue);
    setState(false, 0, {});
}

void DownloadUploadProgressWidget::setState(bool transferring, double progress, const QString &url)
{
    // Clamped once, so text and fill agree: 1.2 counts as full, and 0.999 is floored to 99%, not
    // rounded up to 100%.
    const double fraction = std::clamp(progress, 0.0, 1.0);
    setTexts(transferring ? QStringLiteral("Uploading...") : QStringLiteral("Upload"),
        transferring ? QString::number(int(std::floor(fraction * 100))) + QStringLiteral("% complete") : url);
    setProgress(transferring, fraction);
}
