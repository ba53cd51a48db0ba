/*
 * Draws an upload bar whose texts change at once while its fill glides. setState() is the single
 * way in: it sets the labels, then either puts the fill in place or starts a 300 ms animation
 * towards the new fraction. Each animation step stores m_shownFraction and asks for a repaint, and
 * paintEvent() draws from that value and m_transferring alone.
 */
#include "screens/download/download-upload-progress.widget.h"

#include "icon/icon.widget.h"
#include "text/text-label.widget.h"
#include "theme/app-colors.h"
#include "theme/current-theme.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

namespace {

// The white ring around the upload arrow.
class UploadBadge : public QWidget {
public:
    UploadBadge()
    {
        setFixedSize(40, 40);
        auto *layout = new QVBoxLayout(this);
        // Leaves 40 - 2 * 10 = 20 pixels each way, exactly the icon's size.
        layout->setContentsMargins(10, 10, 10, 10);
        auto *icon = new IconWidget(ImageAsset::upload);
        icon->setIconSize(20, 20);
        icon->setTint(QColor(Qt::white));
        layout->addWidget(icon, 0, Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::white, 1.5));
        painter.setBrush(Qt::NoBrush);
        // The pen reaches 0.75 beyond the outline, so an inset of 1 keeps the ring from being
        // clipped.
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
};

} // namespace

DownloadUploadProgressWidget::DownloadUploadProgressWidget(QWidget *parent)
    : QWidget(parent)
    , m_fill(new QVariantAnimation(this))
    , m_title(new TextLabelWidget({}, TextStyle().regularSize().mediumWeight().withColor(Qt::white)))
    , m_subtitle(new TextLabelWidget({}, TextStyle().smallSize().regularWeight().withColor(Qt::white)))
{
    setFixedHeight(barHeight);
    // Plain text: the subtitle may show the site's address.
    m_subtitle->setTextFormat(Qt::PlainText);
    m_fill->setDuration(300);
    m_fill->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_fill, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_shownFraction = value.toDouble();
        update();
    });

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Equal stretches before and after the labels keep them centred vertically; the row does the
    // same sideways.
    texts->addStretch(1);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    texts->addStretch(1);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(24, 0, 24, 0);
    row->setSpacing(12);
    row->addStretch(1);
    row->addWidget(new UploadBadge);
    row->addLayout(texts);
    row->addStretch(1);
    CurrentTheme::follow(this, [this] { update(); });
    // The widget is not visible yet, so this takes the direct path and gives the labels their
    // first texts without animating.
    setState(false, 0, {});
}

void DownloadUploadProgressWidget::setState(bool transferring, double progress, const QString &url)
{
    m_transferring = transferring;
    // Keeps the percentage and the fill within the bar: 1.2 becomes 1, and -0.1 becomes 0.
    const double fraction = std::clamp(progress, 0.0, 1.0);
    m_title->setText(transferring ? QStringLiteral("Uploading...") : QStringLiteral("Upload"));
    // Rounded down, so 0.996 reads 99% and 100% appears only when the fraction is a full 1.
    m_subtitle->setText(
        transferring ? QString::number(int(std::floor(fraction * 100))) + QStringLiteral("% complete") : url);
    // Stopped before either path, or an old run would go on overwriting m_shownFraction.
    m_fill->stop();
    if (!isVisible()) {
        // Nothing on screen to move from: the bar appears at its place.
        m_shownFraction = fraction;
        update();
        return;
    }
    // Starts from what is on screen, not from the last target: a fill at 0.42 on its way to 0.5
    // that is now sent to 0.6 runs from 0.42 without a jump.
    m_fill->setStartValue(m_shownFraction);
    m_fill->setEndValue(fraction);
    m_fill->start();
}

QString DownloadUploadProgressWidget::title() const
{
    return m_title->text();
}

QString DownloadUploadProgressWidget::subtitle() const
{
    return m_subtitle->text();
}

void DownloadUploadProgressWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The fraction does not matter here: the bar is blue all over even when the state was set with
    // progress 0.
    if (!m_transferring) {
        painter.fillRect(rect(), AppColors::blue);
        return;
    }
    painter.fillRect(rect(), ThemeColorsX::themeColors().progressBarBack);
    // Drawn over the track: at a width of 600 and a fraction of 0.25 the blue part is 150 wide.
    painter.fillRect(QRectF(0, 0, width() * m_shownFraction, height()), AppColors::blue);
}
