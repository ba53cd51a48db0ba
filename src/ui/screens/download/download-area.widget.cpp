/*
 * Builds a fixed-height clickable area with an icon above a text and keeps its look in step with
 * hover, forced highlight and theme. Each of these triggers restyle(), which picks the icon
 * drawing and text colour and asks for a repaint; paintEvent() then adds the wash behind them.
 * Both steps ask isHighlighted(), so the icon, text and wash agree.
 */
#include "ui/screens/download/download-area.widget.h"

#include "ui/controls/icon/icon.widget.h"
#include "ui/controls/text/text-label.widget.h"
#include "ui/theme/app-colors.h"
#include "ui/theme/current-theme.h"
#include "ui/theme/readable-colors.h"

#include <QPainter>
#include <QVBoxLayout>

namespace {

ImageAsset arrowAsset(DownloadAreaWidget::Kind kind, bool highlighted, bool dark)
{
    // The kind matters only while highlighted; at rest both areas share the same drawing for the
    // theme.
    if (!highlighted)
        return dark ? ImageAsset::darkThemeCircleUpload : ImageAsset::lightThemeCircleUpload;
    if (kind == DownloadAreaWidget::Kind::download)
        return dark ? ImageAsset::darkThemeGreenCircleUpload : ImageAsset::lightThemeGreenCircleUpload;
    return dark ? ImageAsset::darkThemeBlueCircleUpload : ImageAsset::lightThemeBlueCircleUpload;
}

} // namespace

DownloadAreaWidget::DownloadAreaWidget(Kind kind, std::function<void()> onTap, QWidget *parent)
    : TappableWidget(parent)
    , m_kind(kind)
    , m_onTap(std::move(onTap))
    , m_icon(new IconWidget(ImageAsset::lightThemeCircleUpload))
    , m_label(new TextLabelWidget({}, TextStyle().smallSize().mediumWeight()))
{
    setFixedHeight(204);
    m_icon->setIconSize(24, 24);
    // The same drawing as the upload arrow, turned to point down.
    if (kind == Kind::download)
        m_icon->setQuarterTurns(2);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);
    if (kind == Kind::download) {
        m_label->setText(QStringLiteral("Download sites hosted on vantle into a local folder"));
    } else {
        // Fixed words of our own, so markup is safe here; it underlines the link.
        m_label->setTextFormat(Qt::RichText);
        m_label->setText(QStringLiteral("Drag and drop your ZIP file, or <u>browse files.</u>"));
    }
    // Clicks on the text belong to the area.
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    column->addStretch(1);
    // Icon and label were made without a parent; adding them to this layout makes them children of
    // the area, which then deletes them. The equal stretches above and below keep the pair centred
    // in the 204 pixels.
    column->addWidget(m_icon, 0, Qt::AlignHCenter);
    column->addWidget(m_label);
    column->addStretch(1);

    setTappable(true);
    CurrentTheme::follow(this, [this] { restyle(); });
    // Sets the first icon and colour without waiting for a theme change.
    restyle();
}

void DownloadAreaWidget::setForcedHighlight(bool on)
{
    if (m_forcedHighlight == on)
        return;
    m_forcedHighlight = on;
    restyle();
}

bool DownloadAreaWidget::isHighlighted() const
{
    // Either cause is enough, so ending a forced highlight leaves the area lit while the pointer
    // is still over it.
    return m_forcedHighlight || isHovered();
}

QColor DownloadAreaWidget::accent() const
{
    return m_kind == Kind::download ? AppColors::green : AppColors::blue;
}

QColor DownloadAreaWidget::wash()
{
    QColor wash = ThemeColorsX::themeColors().hover;
    // Halves the opacity the theme gives its hover colour: 0.2 would become 0.1.
    wash.setAlphaF(wash.alphaF() * 0.5f);
    return wash;
}

QColor DownloadAreaWidget::washedBackground()
{
    // The text colour is chosen against this mix, because the label stands on the wash and not on
    // the plain background.
    return ReadableColors::over(wash(), ThemeColorsX::themeColors().bg);
}

void DownloadAreaWidget::tap()
{
    // The local copy keeps the callable alive while it runs, even if the action deletes this area.
    const auto action = m_onTap;
    if (action)
        action();
}

void DownloadAreaWidget::interactionChanged()
{
    restyle();
}

void DownloadAreaWidget::restyle()
{
    const bool highlighted = isHighlighted();
    m_icon->setAsset(arrowAsset(m_kind, highlighted, CurrentTheme::instance().isDark()));
    TextStyle style = m_label->style();
    style.color
        = highlighted ? std::optional<QColor>(ReadableColors::asTextOn(accent(), washedBackground())) : std::nullopt;
    m_label->setStyle(style);
    // The wash is drawn only in paintEvent(), so a highlight change needs a repaint besides the
    // new icon and text style.
    update();
}

void DownloadAreaWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isHighlighted()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(wash());
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    // Drawn last and in both states, so the wash cannot cover the ring.
    paintFocusRing(painter, rect(), 8);
}
