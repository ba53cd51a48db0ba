/*
 * Runs a toast from entry to exit with one animation from 0 to 1, whose value is both the opacity
 * and m_shown, the share of the way in. The display timer, a press on the toast or a press on its
 * text leads to dismiss(), which plays the same animation backwards. At its end dismissed() is
 * emitted; the toast does not delete itself, that is left to whoever listens.
 */
#include "toast/toast.widget.h"

#include "registry/service-registry.h"
#include "text/text-label.widget.h"
#include "theme/current-theme.h"
#include "toast/window-toast-service.gui.h"
#include "url-launcher/url-launcher.service.h"

#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

ToastWidget::ToastWidget(const QString &message, Kind kind, int displayMs, int animationMs, QWidget *parent)
    : QWidget(parent)
    , m_kind(kind)
    , m_label(new TextLabelWidget({}, WindowToastService::textStyle()))
    , m_opacity(new QGraphicsOpacityEffect(this))
    , m_animation(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_Hover);
    m_label->setWordWrap(true);
    // For a generic error the message argument is ignored and the fixed text with its link is
    // shown.
    if (kind == Kind::genericError) {
        m_label->setTextFormat(Qt::RichText);
        m_label->setAlignment(Qt::AlignCenter);
        m_label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
        m_label->setText(genericErrorText());
        // The launcher is looked up at the click, so it may be registered after the toast is
        // built; without one the link does nothing.
        connect(m_label, &QLabel::linkActivated, this, [] {
            if (ServiceRegistry::instance().isRegistered<UrlLauncherService>())
                Registry::find<UrlLauncherService>()->openSupport();
        });
    } else {
        // Markup characters in a message appear as they are instead of being interpreted.
        m_label->setTextFormat(Qt::PlainText);
        m_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        m_label->setText(message);
    }
    // A label with clickable links handles mouse presses itself, so they would not reach
    // mousePressEvent() of the toast.
    m_label->installEventFilter(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->addWidget(m_label);

    // Transparent before the first frame, so the toast does not flash at full opacity.
    m_opacity->setOpacity(0);
    setGraphicsEffect(m_opacity);
    m_animation->setDuration(animationMs);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_shown = value.toDouble();
        m_opacity->setOpacity(m_shown);
        Q_EMIT geometryNeeded();
    });
    // The end of the entry arrives here too; only the end of the way out counts as dismissed.
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        if (m_dismissing)
            Q_EMIT dismissed();
    });
    m_animation->start();

    m_timer.setSingleShot(true);
    m_timer.setInterval(displayMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (!m_hovered)
            dismiss();
    });
    // Runs alongside the entry: with 3000 ms and 300 ms the toast stands fully in place for about
    // 2700 ms.
    m_timer.start();
    CurrentTheme::follow(this, [this] { update(); });
}

QString ToastWidget::genericErrorText()
{
    return QStringLiteral("Something went wrong! Please try again later or "
                          "<a href=\"contact\" style=\"text-decoration:underline;\">contact us.</a>");
}

QString ToastWidget::text() const
{
    return m_label->text();
}

void ToastWidget::dismiss()
{
    // A second press during the way out would otherwise start it again from full opacity.
    if (m_dismissing)
        return;
    m_dismissing = true;
    m_timer.stop();
    m_animation->setDirection(QAbstractAnimation::Backward);
    // A toast dismissed while it still slides in turns back from where it is; once in
    // place, the way out runs the entry backwards on the ease-in curve.
    if (m_animation->state() == QAbstractAnimation::Running)
        return;
    m_animation->setEasingCurve(QEasingCurve::InCubic);
    // A backward run goes from the full duration down to 0. After 60 ms of a 300 ms exit the time
    // stands at 240, so m_shown is 0.8 cubed, about 0.51.
    m_animation->setCurrentTime(m_animation->duration());
    m_animation->start();
}

void ToastWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ThemeColorsExtension &colors = ThemeColorsX::themeColors();
    painter.setPen(QPen(colors.toastBorder, 1));
    painter.setBrush(m_kind == Kind::success ? colors.toastBack : colors.toastBackError);
    // Half a pixel inwards, so the one-pixel border falls on whole pixels and is not cut off at
    // the edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

void ToastWidget::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    m_hovered = true;
    // Holds the toast while the pointer rests on it; a way out that has already begun goes on.
    m_timer.stop();
}

void ToastWidget::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_hovered = false;
    if (!m_dismissing)
        m_timer.start(); // always the full display time again
}

void ToastWidget::mousePressEvent(QMouseEvent *event)
{
    // Accepted so that the press does not travel on to the widget behind the toast.
    event->accept();
    dismiss();
}

bool ToastWidget::eventFilter(QObject *watched, QEvent *event)
{
    // A press on the text dismisses too; a link under it still gets its click.
    if (watched == m_label && event->type() == QEvent::MouseButtonPress)
        dismiss();
    return QWidget::eventFilter(watched, event);
}
