/*
 * Draws the buttons of the app bar and moves them between their states. Three of them run on a
 * value from 0 to 1 made by unitAnimation() and started by runTo(), which drives opacity, size or
 * glow. The logo button fades two child widgets, while the others paint themselves from their
 * members. The account button has no animation and repaints when its picture, menu state or theme
 * changes.
 */
#include "ui/app-bar/app-bar-buttons.widget.h"

#include "ui/controls/icon/favicon-cache.gui.h"
#include "ui/controls/icon/icon.widget.h"
#include "ui/theme/app-colors.h"
#include "ui/theme/current-theme.h"
#include "ui/theme/logo.widget.h"
#include "ui/theme/spark-loader.widget.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QStackedLayout>
#include <QVariantAnimation>

namespace {

constexpr double logoWidth = SparkLoader::loaderWidth;
constexpr double logoHeight = SparkLoader::loaderHeight;
// The account picture is drawn in a circle of 24 less a 2-pixel ring.
constexpr int kAvatarPictureSide = 20;

// The parent owns the animation and is also the context of the connection, so apply is not called
// once the widget it captures is gone. Start and end are left open here: runTo() must set them.
QVariantAnimation *unitAnimation(QObject *parent, int ms, QEasingCurve curve, std::function<void(double)> apply)
{
    auto *animation = new QVariantAnimation(parent);
    animation->setDuration(ms);
    animation->setEasingCurve(curve);
    QObject::connect(animation, &QVariantAnimation::valueChanged, parent,
        [apply = std::move(apply)](const QVariant &value) { apply(value.toDouble()); });
    return animation;
}

// Replaces a run still going. Callers that pass the value now on screen as the start turn round
// without a jump: a pointer leaving at 0.4 goes from 0.4 to 0, over the full duration.
void runTo(QVariantAnimation *animation, double from, double to)
{
    animation->stop();
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->start();
}

} // namespace

LogoRefreshButton::LogoRefreshButton(std::function<void()> onTap, QWidget *parent)
    : TappableWidget(parent)
    , m_onTap(std::move(onTap))
{
    setFixedSize(int(std::ceil(logoWidth)), int(logoHeight));
    auto *layout = new QStackedLayout(this);
    // Keeps both widgets visible at once, which the cross-fade needs; the default mode shows just
    // one.
    layout->setStackingMode(QStackedLayout::StackAll);
    auto *logo = new LogoWidget(logoHeight, logoWidth);
    m_loader = new SparkLoader;
    layout->addWidget(m_loader);
    layout->addWidget(logo);
    m_logoOpacity = new QGraphicsOpacityEffect(logo);
    m_logoOpacity->setOpacity(1);
    logo->setGraphicsEffect(m_logoOpacity);
    m_loaderOpacity = new QGraphicsOpacityEffect(m_loader);
    m_loaderOpacity->setOpacity(0);
    m_loader->setGraphicsEffect(m_loaderOpacity);
    m_loader->hide();
    // The children cover the button, so mouse events have to pass through them to reach it.
    for (QWidget *child : {static_cast<QWidget *>(logo), m_loader})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The two opacities add up to 1: at 0.25 the loader has 0.25 and the logo 0.75.
    m_fade = unitAnimation(this, 1000, QEasingCurve::InOutCubic, [this](double t) {
        m_loaderOpacity->setOpacity(t);
        m_logoOpacity->setOpacity(1 - t);
    });
    connect(m_fade, &QVariantAnimation::finished, this, [this] {
        // The signal also comes at the end of the fade-in, when the loader has to stay.
        if (!m_refreshing)
            m_loader->hide();
    });
    setTappable(true);
    setAccessibleName(QStringLiteral("Refresh"));
}

void LogoRefreshButton::setRefreshing(bool refreshing)
{
    if (m_refreshing == refreshing)
        return;
    m_refreshing = refreshing;
    if (refreshing)
        m_loader->show();
    // Starts from the present opacity, so a refresh that ends at 0.3 fades back from there. The
    // loader was shown just before, or the fade-in would not be seen.
    runTo(m_fade, m_loaderOpacity->opacity(), refreshing ? 1 : 0);
}

void LogoRefreshButton::tap()
{
    // Taps are ignored while refreshing, but count again during the fade-out, as the flag is
    // already down.
    if (!m_refreshing && m_onTap)
        m_onTap();
}

AddButton::AddButton(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    m_animation = unitAnimation(this, 200, QEasingCurve::OutCubic, [this](double t) {
        m_emphasis = t;
        update();
    });
    setAccessibleName(QStringLiteral("Add"));
}

void AddButton::setMenuOpen(bool open)
{
    if (m_open == open)
        return;
    m_open = open;
    animate();
}

void AddButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    animate();
    QWidget::enterEvent(event);
}

void AddButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    animate();
    QWidget::leaveEvent(event);
}

void AddButton::animate()
{
    // Either reason is enough, so the box stays lit when the pointer leaves it for the open menu.
    runTo(m_animation, m_emphasis, (m_hovered || m_open) ? 1 : 0);
}

void AddButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = 24 + 2 * m_emphasis;
    const QRectF box(QPointF(width() / 2.0 - side / 2, height() / 2.0 - side / 2), QSizeF(side, side));
    if (m_emphasis > 0) {
        // The glow: accent blue at half opacity, blurred 12 and pulled in by 4.
        const double spread = -4;
        const double blur = 12;
        // The negative spread shrinks the box: at full emphasis 26 becomes 18.
        const QRectF core = box.adjusted(-spread, -spread, spread, spread);
        QColor glow = AppColors::blue;
        glow.setAlphaF(0.5 * m_emphasis);
        QRadialGradient gradient(core.center(), core.width() / 2 + blur);
        gradient.setColorAt(0, glow);
        // Full colour up to the edge of the core, then out to nothing. At full emphasis that is 9
        // of a radius of 21, a stop at about 0.43.
        gradient.setColorAt(core.width() / 2 / (core.width() / 2 + blur), glow);
        glow.setAlphaF(0);
        gradient.setColorAt(1, glow);
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawEllipse(core.center(), core.width() / 2 + blur, core.height() / 2 + blur);
    }
    std::optional<QColor> tint;
    if (m_emphasis > 0)
        tint = AppColors::blue;
    // The tint comes in one step past the halfway point, while the box and the glow change
    // gradually.
    const QImage icon = IconWidget::render(assetPath(ImageAsset::add), box.size(), devicePixelRatioF(), BoxFit::contain,
        m_emphasis > 0.5 ? tint : std::nullopt);
    painter.drawImage(box, icon);
}

ThemeSwitchButton::ThemeSwitchButton(ImageAsset icon, std::function<void()> onTap, QWidget *parent)
    : TappableWidget(parent)
    , m_icon(icon)
    , m_onTap(std::move(onTap))
{
    setFixedSize(sizeHint());
    m_switch = unitAnimation(this, 200, QEasingCurve::OutCubic, [this](double t) {
        m_progress = t;
        update();
    });
    setTappable(true);
    setAccessibleName(QStringLiteral("Switch theme"));
}

void ThemeSwitchButton::setIcon(ImageAsset icon)
{
    if (m_icon == icon)
        return;
    m_icon = icon;
    // Always from 0, unlike the other buttons: the old icon vanishes at once and the new one grows
    // in its place.
    runTo(m_switch, 0, 1);
}

void ThemeSwitchButton::tap()
{
    if (m_onTap)
        m_onTap();
}

void ThemeSwitchButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // From 12 pixels at 0 through 16 at 0.5 to 20 at rest.
    const double side = 20 * (0.6 + 0.4 * m_progress);
    const QRectF box(QPointF(width() / 2.0 - side / 2, height() / 2.0 - side / 2), QSizeF(side, side));
    painter.setOpacity(m_progress);
    painter.drawImage(box, IconWidget::render(assetPath(m_icon), box.size(), devicePixelRatioF()));
    // Back to full, so the focus ring does not fade with the icon.
    painter.setOpacity(1);
    paintFocusRing(painter, rect(), 6);
}

AvatarButton::AvatarButton(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    // The cache is shared, so this also fires for other addresses; pictureArrived() picks out its
    // own.
    connect(&FaviconCache::instance(), &FaviconCache::arrived, this, &AvatarButton::pictureArrived);
    CurrentTheme::follow(this, [this] { update(); });
    setAccessibleName(QStringLiteral("Account"));
}

void AvatarButton::setAvatarUrl(const QString &url)
{
    m_url = url;
    // A null image is painted as the blank avatar until the cache reports the address and
    // pictureArrived() asks again.
    m_picture = url.isEmpty() ? QImage() : FaviconCache::instance().icon(url, kAvatarPictureSide);
    update();
}

void AvatarButton::pictureArrived(const QString &address)
{
    if (address == m_url)
        setAvatarUrl(m_url);
}

void AvatarButton::setMenuOpen(bool open)
{
    if (m_open == open)
        return;
    m_open = open;
    update();
}

void AvatarButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QRectF circle(0, (height() - 24) / 2.0, 24, 24);
    const QRectF picture = circle.adjusted(2, 2, -2, -2);
    QPainterPath clip;
    clip.addEllipse(picture);
    painter.save();
    painter.setClipPath(clip);
    const QImage image = m_picture.isNull() ? IconWidget::render(QStringLiteral("assets/images/blank-avatar.png"),
                             picture.size(), devicePixelRatioF(), BoxFit::cover)
                                            : m_picture;
    // Scaled to cover the circle, centred.
    const QSizeF covered = QSizeF(image.size()).scaled(picture.size(), Qt::KeepAspectRatioByExpanding);
    // An image of 100 × 50 becomes 40 × 20 here, and the clip cuts at least 10 off either side.
    painter.drawImage(QRectF(picture.center() - QPointF(covered.width() / 2, covered.height() / 2), covered), image);
    // Drops the clip, which would hide the ring and the arrow outside the picture.
    painter.restore();
    if (m_open) {
        painter.setPen(QPen(AppColors::blue, 2));
        painter.setBrush(Qt::NoBrush);
        // A pen of 2 lies half on each side of its path, so an inset of 1 fills exactly the ring
        // between picture and circle.
        painter.drawEllipse(circle.adjusted(1, 1, -1, -1));
    }
    // Starts 4 pixels after the circle and ends at 37, the width in sizeHint().
    const QRectF arrow(28, height() / 2.0 - 4.5, 9, 9);
    painter.drawImage(arrow,
        IconWidget::render(assetPath(ImageAsset::dropdown), arrow.size(), devicePixelRatioF(), BoxFit::contain,
            CurrentTheme::instance().colors().dropdownIcon));
}
