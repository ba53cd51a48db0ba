#pragma once

#include "ui/controls/button/transfer-bar.widget.h"

#include <functional>

// The big button under the sites list for the selected site (78 tall, as wide as the window),
// in the colour of its direction. Not transferring, a click starts the transfer; transferring,
// the bar shows the progress and clicks do nothing.
class SitesDownloadUploadButtonWidget : public TransferBarWidget {
    Q_OBJECT
public:
    static constexpr int buttonHeight = barHeight;

    explicit SitesDownloadUploadButtonWidget(std::function<void(bool download)> onTap, QWidget *parent = nullptr);

    // The whole state; the fill moves to `progress` over 300 ms while the button is on screen.
    void setState(bool download, bool transferring, double progress, const QString &subtitle);

    bool isDownload() const { return m_download; }
    double progress() const { return m_progress; }

protected:
    void tap() override;

private:
    std::function<void(bool)> m_onTap;
    bool m_download = false;
    double m_progress = 0;
};
