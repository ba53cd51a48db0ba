#include "ui/toast/toast.widget.h"

#include "core/feedback/url-launcher.service.h"
#include "core/registry/service-registry.h"
#include "ui/controls/accessibility/described-widget.accessible.h"
#include "ui/controls/ink-well/keyboard-use.gui.h"
#include "ui/controls/text/text-label.widget.h"
#include "ui/theme/current-theme.h"
#include "ui/toast/window-toast-service.gui.h"

#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QTextDocumentFragment>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

ToastWidget::ToastWidget(const QString &message, Kind kind, int displayMs, int animationMs, QWidget *parent)
    : QWidget(parent)
    , m_kind(kind)
    , m_label(new TextLabelWidget({}, WindowToastService::textStyle()))
    , m_opacity(new QGraphicsOpacityEffect(this))
    , m_animation(new QVariantAnimation(this))
{
    KeyboardUse::watch();
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_Hover);
    m_label->setWordWrap(true);
    if (kind == Kind::genericError) {
        m_label->setTextFormat(Qt::RichText);
        m_label->setAlignment(Qt::AlignCenter);
        m_label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
        m_label->setText(genericErrorText());
        connect(m_label, &QLabel::linkActivated, this, [] {
            if (ServiceRegistry::instance().isRegistered<UrlLauncherService>())
                Registry::find<UrlLauncherService>()->openSupport();
        });
    } else {
        m_label->setTextFormat(Qt::PlainText);
        m_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        m_label->setText(message);
    }
    m_label->installEventFilter(this);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(QTextDocumentFragment::fromHtml(m_label->text()).toPlainText());
    // A screen reader reads a toast out when it appears, as it does a notification.
    DescribedWidgetAccessible::describe(this, QAccessible::AlertMessage);
    setAccessibleDescription(kind == Kind::genericError ? QStringLiteral("Enter: contact us. Escape: dismiss.")
                                                        : QStringLiteral("Escape: dismiss."));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->addWidget(m_label);

    m_opacity->setOpacity(0);
    setGraphicsEffect(m_opacity);
    m_animationMs = animationMs;
    m_animation->setDuration(animationMs);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_shown = value.toDouble();
        m_opacity->setOpacity(m_shown);
        Q_EMIT geometryNeeded();
    });
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        if (m_dismissing)
            Q_EMIT dismissed();
    });
    m_animation->start();

    m_timer.setSingleShot(true);
    m_timer.setInterval(displayMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (!m_hovered && !m_keyboardFocus)
            dismiss();
    });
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
    if (m_dismissing)
        return;
    m_dismissing = true;
    m_timer.stop();
    const bool slidingIn = m_animation->state() == QAbstractAnimation::Running;
    m_animation->stop();
    // Dismissed before its first frame (a key pressed at once): nothing to take back.
    if (m_shown <= 0) {
        Q_EMIT dismissed();
        return;
    }
    // The way out always runs from where the toast is to nothing: a toast still sliding in turns
    // back from there on the entry's curve, one in place leaves on the ease-in curve, in the time
    // the entry took to get that far. (Turning the running entry around instead left a toast
    // stuck in place when the turn came at the entry's last frame.)
    {
        // Reconfiguring a stopped animation reports values of the half-changed curve: unseen.
        const QSignalBlocker quiet(m_animation);
        m_animation->setStartValue(m_shown);
        m_animation->setEndValue(0.0);
        m_animation->setEasingCurve(slidingIn ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
        m_animation->setDuration(std::max(1, int(std::lround(m_animationMs * m_shown))));
        m_animation->setDirection(QAbstractAnimation::Forward);
        m_animation->setCurrentTime(0);
    }
    m_animation->start();
}

void ToastWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Once: a toast that waited for room, or slid back in, has been read already.
    if (!std::exchange(m_announced, true))
        DescribedWidgetAccessible::announce(this);
}

void ToastWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ThemeColorsExtension &colors = ThemeColorsX::themeColors();
    // Keyboard focus shows as a ring in the text colour, as on every other control.
    painter.setPen(m_keyboardFocus ? QPen(colors.text, 2) : QPen(colors.toastBorder, 1));
    painter.setBrush(m_kind == Kind::success ? colors.toastBack : colors.toastBackError);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

void ToastWidget::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    m_hovered = true;
    holdChanged();
}

void ToastWidget::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_hovered = false;
    holdChanged();
}

void ToastWidget::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // Only Tab from a user on the keyboard counts: a window that turns active hands its first
    // stop focus, and a dialog that closes passes focus on with the Tab reason; a toast must
    // neither show a ring nor stay up for those.
    m_keyboardFocus = (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
        && KeyboardUse::isActive();
    holdChanged();
    update();
}

void ToastWidget::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    m_keyboardFocus = false;
    holdChanged();
    update();
}

void ToastWidget::holdChanged()
{
    if (m_hovered || m_keyboardFocus)
        m_timer.stop();
    else if (!m_dismissing && !m_timer.isActive())
        m_timer.start(); // always the full display time again
}

void ToastWidget::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (key == Qt::Key_Escape || key == Qt::Key_Space) {
        event->accept();
        dismiss();
    } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        event->accept();
        if (m_kind == Kind::genericError && ServiceRegistry::instance().isRegistered<UrlLauncherService>())
            Registry::find<UrlLauncherService>()->openSupport();
        dismiss();
    } else {
        QWidget::keyPressEvent(event);
    }
}

void ToastWidget::mousePressEvent(QMouseEvent *event)
{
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
