/*
 * Draws a full-width bar in two layers. The bar itself paints the track and the fill behind its
 * badge and labels, and an overlay raised above them repaints the content that stands past the
 * fill's end. Both layers take the fill's end from the same shown fraction, so a change to it has
 * to update both. Progress arrives through setProgress, which either writes that fraction at once
 * or starts an animation that writes it step by step.
 */
#include "ui/controls/button/transfer-bar.widget.h"

#include "ui/controls/icon/icon.widget.h"
#include "ui/controls/text/text-label.widget.h"
#include "ui/theme/app-colors.h"
#include "ui/theme/current-theme.h"
#include "ui/theme/readable-colors.h"
#include "ui/toast/toast-layer.widget.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

namespace {

// The white ring around the icon.
class IconBadge : public QWidget {
public:
    explicit IconBadge(IconWidget *icon)
    {
        setFixedSize(40, 40);
        // The attribute also covers the icon inside, so a press on the badge reaches the bar
        // behind it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *layout = new QVBoxLayout(this);
        // 40 less 10 on each side leaves 20 × 20, the icon size the bar sets.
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
        // The 1.5 wide pen reaches 0.75 outside the ellipse; the inset of 1 keeps the ring from
        // being cut off at the widget's edge.
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
};

// Lies over the bar's content and, while a transfer runs, paints the part of it that stands
// on the track again in the theme's text colour: white on the light track could not be read.
class TrackInk : public QWidget {
public:
    explicit TrackInk(TransferBarWidget *bar)
        : QWidget(bar)
        , m_bar(bar)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_bar->isTransferring())
            return;
        // Rounded up, so a pixel column the fill covers in part counts as fill: 401 wide at 0.5
        // gives 200.5, so the track starts at 201. At a fraction of 1 the track is empty and
        // nothing is painted.
        const int fillEnd = int(std::ceil(width() * m_bar->shownFraction()));
        const QRect track(fillEnd, 0, width() - fillEnd, height());
        if (track.isEmpty())
            return;
        // The white content, as drawn, becomes a mask filled with the text colour.
        QImage ink(size() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
        // The image holds device pixels but is painted in the bar's logical ones: at a ratio of 2,
        // a 400 × 78 bar gets an 800 × 156 image.
        ink.setDevicePixelRatio(devicePixelRatioF());
        ink.fill(Qt::transparent);
        // Each direct child draws its own descendants. The overlay is a child of the bar too and
        // must skip itself, or its painting would call itself again. With DrawChildren alone no
        // window background is drawn, so the image stays transparent around the glyphs.
        for (QWidget *child : m_bar->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (child != this && child->isVisible())
                child->render(&ink, child->pos(), QRegion(), QWidget::DrawChildren);
        QPainter recolour(&ink);
        // SourceIn takes the new colour but keeps the alpha already in the image, so smoothed
        // edges stay smooth.
        recolour.setCompositionMode(QPainter::CompositionMode_SourceIn);
        recolour.fillRect(QRect(QPoint(0, 0), size()), ThemeColorsX::themeColors().buttonText);
        recolour.end();

        QPainter painter(this);
        painter.setClipRect(track);
        // The track colour has to come first: it hides the white content under the overlay before
        // the recoloured copy goes on top.
        painter.fillRect(track, ThemeColorsX::themeColors().progressBarBack);
        painter.drawImage(QPoint(0, 0), ink);
    }

private:
    TransferBarWidget *m_bar;
};

} // namespace

TransferBarWidget::TransferBarWidget(QWidget *parent)
    : TappableWidget(parent)
    , m_color(AppColors::blue)
    , m_fill(new QVariantAnimation(this))
    , m_icon(new IconWidget(ImageAsset::upload))
    , m_title(new TextLabelWidget({}, TextStyle().regularSize().mediumWeight().withColor(Qt::white)))
    , m_subtitle(new TextLabelWidget({}, TextStyle().smallSize().regularWeight().withColor(Qt::white)))
{
    setFixedHeight(barHeight);
    ToastLayerWidget::keepClear(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_icon->setIconSize(20, 20);
    m_icon->setTint(QColor(Qt::white));
    // Plain text: the subtitle shows a site's address.
    m_title->setTextFormat(Qt::PlainText);
    m_subtitle->setTextFormat(Qt::PlainText);
    for (QWidget *label : {static_cast<QWidget *>(m_title), static_cast<QWidget *>(m_subtitle)})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_fill->setDuration(300);
    m_fill->setEasingCurve(QEasingCurve::OutCubic);
    // Single source of the moving fraction: each animation step stores it and repaints both
    // layers.
    connect(m_fill, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_shownFraction = value.toDouble();
        update();
        m_trackInk->update();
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
    row->addWidget(new IconBadge(m_icon));
    row->addLayout(texts);
    row->addStretch(1);
    // Built after the badge and labels and raised, since it has to paint over them.
    m_trackInk = new TrackInk(this);
    m_trackInk->raise();
    CurrentTheme::follow(this, [this] { update(); });
}

void TransferBarWidget::resizeEvent(QResizeEvent *event)
{
    TappableWidget::resizeEvent(event);
    // The overlay is in no layout, so it gets its size here. Covering the bar exactly makes its
    // coordinates the bar's own, which its use of child positions relies on.
    m_trackInk->setGeometry(rect());
}

// Keeps the colour as given; paintEvent derives the readable shade, so color() returns what was
// passed in.
void TransferBarWidget::setLook(ImageAsset icon, const QColor &color)
{
    m_icon->setAsset(icon);
    m_color = color;
    update();
}

void TransferBarWidget::setTexts(const QString &title, const QString &subtitle)
{
    m_title->setText(title);
    m_subtitle->setText(subtitle);
    // The overlay paints a copy of the labels, so new text needs a new copy.
    if (m_trackInk)
        m_trackInk->update();
}

QString TransferBarWidget::title() const
{
    return m_title->text();
}

QString TransferBarWidget::subtitle() const
{
    return m_subtitle->text();
}

// Out-of-range fractions are clamped, 1.3 to 1 and -0.2 to 0. The transferring flag switches at
// once; the fill's width may follow by animation.
void TransferBarWidget::setProgress(bool transferring, double fraction)
{
    m_transferring = transferring;
    m_trackInk->update();
    fraction = std::clamp(fraction, 0.0, 1.0);
    if (!m_hasProgress || !isVisible()) {
        // Nothing on screen to move from: the fill appears at its place.
        m_hasProgress = true;
        // A running animation would overwrite the fraction with its next step.
        m_fill->stop();
        m_shownFraction = fraction;
        update();
        m_trackInk->update();
        return;
    }
    // A repeated report of the same target lets the running move finish; a restart would begin the
    // 300 ms and the easing afresh.
    if (m_fill->state() == QAbstractAnimation::Running && m_fill->endValue().toDouble() == fraction) {
        update();
        return;
    }
    m_fill->stop();
    // Starts from the width on screen, not from the old target: a move from 0.2 to 0.6 interrupted
    // at 0.45 by 0.8 goes on from 0.45.
    m_fill->setStartValue(m_shownFraction);
    m_fill->setEndValue(fraction);
    m_fill->start();
    update();
}

void TransferBarWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), ThemeColorsX::themeColors().progressBarBack);
    // The white title and subtitle sit on the fill: a shade of the colour they can be read on.
    const QColor fill = ReadableColors::underWhiteText(m_color);
    painter.fillRect(QRectF(0, 0, width() * m_shownFraction, height()), fill);
    // Covers track and fill alike. TrackInk paints nothing in this state, so the content stays
    // white on the full colour.
    if (!m_transferring) {
        QColor face = fill;
        if (isTappable() && isHovered())
            face = AppColors::hover(fill, this).value_or(fill);
        painter.fillRect(rect(), face);
    }
    // Last, so that no fill covers the ring.
    paintFocusRing(painter, rect(), 0);
}
