/*
 * A wide button that is also the progress bar of the transfer it starts. setState() sets the
 * direction, texts, icon and tappability together, then moves the fill, either directly or through
 * a 300 ms animation that updates m_shownFraction. paintEvent() draws from those members, and
 * tap() passes the direction currently shown to the callback. During a transfer the button ignores
 * taps until setState() reports that it is over.
 */
#include "screens/sites/sites-download-upload-button.widget.h"

#include "icon/icon.widget.h"
#include "screens/sites/sites.controller.h"
#include "text/text-label.widget.h"
#include "theme/app-colors.h"
#include "theme/current-theme.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

namespace {

// The white ring around the direction arrow.
class DirectionBadge : public QWidget {
public:
    // The layout makes the badge the parent of the icon, while the button keeps its own pointer to
    // it to swap the picture when the direction changes.
    explicit DirectionBadge(IconWidget *icon)
    {
        setFixedSize(40, 40);
        // The pointer passes through to the button, so hovering and pressing work on the ring too.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(10, 10, 10, 10);
        layout->addWidget(icon, 0, Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::white, 1.5));
        painter.setBrush(Qt::NoBrush);
        // The inset of 1 leaves room for the outer 0.75 of the pen, which would otherwise be
        // clipped.
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
};

} // namespace

SitesDownloadUploadButtonWidget::SitesDownloadUploadButtonWidget(
    std::function<void(bool download)> onTap, QWidget *parent)
    : TappableWidget(parent)
    , m_onTap(std::move(onTap))
    , m_fill(new QVariantAnimation(this))
    , m_icon(new IconWidget(ImageAsset::upload))
    , m_title(new TextLabelWidget({}, TextStyle().regularSize().mediumWeight().withColor(Qt::white)))
    , m_subtitle(new TextLabelWidget({}, TextStyle().smallSize().regularWeight().withColor(Qt::white)))
{
    setObjectName(QStringLiteral("sitesDownloadUploadButton"));
    setFixedHeight(buttonHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_icon->setIconSize(20, 20);
    m_icon->setTint(QColor(Qt::white));
    // Plain text: the subtitle shows the site's address.
    m_title->setTextFormat(Qt::PlainText);
    m_subtitle->setTextFormat(Qt::PlainText);
    // Like the badge, the labels let the mouse through, so the whole area acts as one button.
    for (QWidget *label : {static_cast<QWidget *>(m_title), static_cast<QWidget *>(m_subtitle)})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_fill->setDuration(300);
    m_fill->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_fill, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_shownFraction = value.toDouble();
        update();
    });

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addStretch(1);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    texts->addStretch(1);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(24, 0, 24, 0);
    row->setSpacing(12);
    row->addStretch(1);
    row->addWidget(new DirectionBadge(m_icon));
    row->addLayout(texts);
    row->addStretch(1);
    CurrentTheme::follow(this, [this] { update(); });
    // Gives the button a complete state from the start. It also sets m_hasState, so later calls
    // jump or animate depending on visibility alone.
    setState(false, false, 0, {});
}

void SitesDownloadUploadButtonWidget::setState(
    bool download, bool transferring, double progress, const QString &subtitle)
{
    // The fill and the percentage text both use the limited value, so a progress of 1.3 counts as
    // 1.
    const double fraction = std::clamp(progress, 0.0, 1.0);
    m_download = download;
    m_transferring = transferring;
    m_progress = progress;
    m_icon->setAsset(download ? ImageAsset::download : ImageAsset::upload);
    m_title->setText(transferring ? (download ? QStringLiteral("Downloading...") : QStringLiteral("Uploading..."))
                                  : (download ? QStringLiteral("Download Changes") : QStringLiteral("Upload Changes")));
    m_subtitle->setText(transferring ? SitesController::progressText(fraction) : subtitle);
    // Switched together with the cursor, so that the pointing hand appears only while a tap does
    // something.
    setTappable(!transferring);
    setCursor(transferring ? Qt::ArrowCursor : Qt::PointingHandCursor);
    if (!m_hasState || !isVisible()) {
        // Nothing on screen to move from: the fill appears at its place.
        m_hasState = true;
        // A run left over from when the button was visible would otherwise overwrite the fraction
        // set next.
        m_fill->stop();
        m_shownFraction = fraction;
        update();
        return;
    }
    // The same target may be reported again while the fill is still moving. Restarting would begin
    // a new 300 ms each time: with a report every 100 ms the fill would keep slowing down short of
    // its goal. The current run is left alone and only the rest is repainted.
    if (m_fill->state() == QAbstractAnimation::Running && m_fill->endValue().toDouble() == fraction) {
        update();
        return;
    }
    m_fill->stop();
    // Continues from the drawn position: a run from 0.2 to 0.6 stopped at 0.45 goes on from 0.45
    // to the new target.
    m_fill->setStartValue(m_shownFraction);
    m_fill->setEndValue(fraction);
    m_fill->start();
    // The direction or the transferring flag may have changed while the fraction did not, and then
    // the animation has no new value to trigger a repaint.
    update();
}

QColor SitesDownloadUploadButtonWidget::color() const
{
    return QColor::fromRgba(SitesController::buttonColor(m_download));
}

QString SitesDownloadUploadButtonWidget::title() const
{
    return m_title->text();
}

QString SitesDownloadUploadButtonWidget::subtitle() const
{
    return m_subtitle->text();
}

void SitesDownloadUploadButtonWidget::tap()
{
    // Checked here as well as through setTappable(), so a direct call during a transfer does
    // nothing. An empty callback is allowed.
    if (m_transferring || !m_onTap)
        return;
    // Runs a copy, so the function stays alive even if the callback leads to this button being
    // deleted. No member may be used after the call for the same reason.
    const auto action = m_onTap;
    action(m_download);
}

void SitesDownloadUploadButtonWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor fill = color();
    // Painted in layers: the track, the fill up to the shown fraction, then the face. At a width
    // of 400 and a fraction of 0.5 the fill covers 200.
    painter.fillRect(rect(), ThemeColorsX::themeColors().progressBarBack);
    painter.fillRect(QRectF(0, 0, width() * m_shownFraction, height()), fill);
    // Outside a transfer the face covers the track and the fill, so whatever fraction is left over
    // does not show.
    if (!m_transferring) {
        QColor face = fill;
        if (isHovered())
            face = AppColors::hover(fill, this).value_or(fill);
        painter.fillRect(rect(), face);
    }
    // Comes last so that the layers above do not paint over it.
    paintFocusRing(painter, rect(), 0);
}
