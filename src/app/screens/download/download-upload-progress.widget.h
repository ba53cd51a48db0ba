#pragma once

#include <QWidget>

class QVariantAnimation;
class TextLabelWidget;

// The bar along the bottom of the download screen while a new site's archive uploads:
// a track with a blue fill as wide as the progress, the upload icon, a title and a subtitle.
class DownloadUploadProgressWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 78;

    explicit DownloadUploadProgressWidget(QWidget *parent = nullptr);

    // `transferring` false shows the finished bar: blue all over, "Upload", the site's address.
    void setState(bool transferring, double progress, const QString &url);
    QString title() const;
    QString subtitle() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_transferring = false;
    double m_shownFraction = 0;
    QVariantAnimation *m_fill;
    TextLabelWidget *m_title;
    TextLabelWidget *m_subtitle;
};
