#pragma once

#include "ui/controls/button/transfer-bar.widget.h"

// The bar along the bottom of the download screen while a new site's archive uploads: blue,
// with the upload icon, its progress, a title and a subtitle.
class DownloadUploadProgressWidget : public TransferBarWidget {
    Q_OBJECT
public:
    explicit DownloadUploadProgressWidget(QWidget *parent = nullptr);

    // `transferring` false shows the finished bar: blue all over, "Upload", the site's address.
    void setState(bool transferring, double progress, const QString &url);
};
