#pragma once

#include "my-ink-well/tappable.widget.h"

#include <QColor>
#include <functional>

class QVariantAnimation;
class TextLabelWidget;
class IconWidget;

// The big button under the sites list for the selected site (78 tall, as wide as the window):
// a progress track with a fill in the button's colour, and in front the circled direction icon,
// a title and a subtitle in white. Not transferring, it is filled with its colour and a click
// starts the transfer; transferring, it is see-through so the fill shows, and clicks do nothing.
class SitesDownloadUploadButtonWidget : public TappableWidget {
    Q_OBJECT
public:
    static constexpr int buttonHeight = 78;

    explicit SitesDownloadUploadButtonWidget(std::function<void(bool download)> onTap, QWidget *parent = nullptr);

    // The whole state; the fill moves to `progress` over 300 ms while the button is on screen.
    void setState(bool download, bool transferring, double progress, const QString &subtitle);

    bool isDownload() const { return m_download; }
    bool isTransferring() const { return m_transferring; }
    QColor color() const;
    QString title() const;
    QString subtitle() const;
    double progress() const { return m_progress; }
    // The fill's width as a fraction of the button, as drawn now.
    double shownFraction() const { return m_shownFraction; }

protected:
    void tap() override;
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<void(bool)> m_onTap;
    bool m_download = false;
    bool m_transferring = false;
    double m_progress = 0;
    double m_shownFraction = 0;
    bool m_hasState = false;
    QVariantAnimation *m_fill;
    IconWidget *m_icon;
    TextLabelWidget *m_title;
    TextLabelWidget *m_subtitle;
};
