/*
 * Animates an overlay box in and out by means of a graphics effect. The constructor registers a
 * controller under a unique tag; its frame signals lead to applyFrame(), which copies opacity and
 * shift into the effect, and its finished signal removes the effect. fadeOutAndDelete() installs
 * an effect of its own and ends in deleteLater(). The destructor takes the controller out of the
 * registry.
 */
#include "ui/controls/popup-wrapper/overlay-animated-wrapper.widget.h"

#include "core/registry/service-registry.h"
#include "ui/controls/popup-wrapper/animated-frame.effect.h"
#include "ui/controls/popup-wrapper/popup-wrapper.controller.h"

#include <QUuid>
#include <QVBoxLayout>
#include <QVariantAnimation>

OverlayAnimatedWrapperWidget::OverlayAnimatedWrapperWidget(QWidget *child, bool above, QWidget *parent)
    : QWidget(parent)
    , m_child(child)
    , m_tag(QStringLiteral("overlay-wrapper-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(child);

    m_effect = new AnimatedFrameEffect(this);
    setGraphicsEffect(m_effect);
    auto *controller
        = ServiceRegistry::instance().put(std::make_unique<OverlayAnimatedWrapperController>(above), m_tag);
    connect(controller, &BaseAnimatedPopupController::frameChanged, this, &OverlayAnimatedWrapperWidget::applyFrame);
    connect(controller, &BaseAnimatedPopupController::finished, this, [this] {
        setGraphicsEffect(nullptr);
        m_effect = nullptr;
    });
    // A frame signalled during registration came before the connection above, so the current one
    // is applied by hand.
    applyFrame();
}

void OverlayAnimatedWrapperWidget::fadeOutAndDelete()
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const OverlayAnimatedWrapperController *frame = controller();
    const double from = frame ? frame->opacity() : 1.0;
    auto *effect = new AnimatedFrameEffect(this);
    setGraphicsEffect(effect);
    // Installing the new effect deleted the old one. The null also turns applyFrame() off, so
    // opening frames do not disturb the fade.
    m_effect = nullptr;
    auto *fade = new QVariantAnimation(this);
    // A box caught half open fades from where it stands in proportionally less time: opacity 0.5
    // gives 100 ms, 1 gives 200.
    fade->setDuration(int(BaseAnimatedPopupController::durationMs * from));
    fade->setStartValue(from);
    fade->setEndValue(0.0);
    fade->setEasingCurve(BaseAnimatedPopupController::easeOut());
    connect(fade, &QVariantAnimation::valueChanged, effect,
        [effect](const QVariant &value) { effect->setFrame(1, value.toDouble(), 0); });
    connect(fade, &QVariantAnimation::finished, this, &QObject::deleteLater);
    fade->start();
}

OverlayAnimatedWrapperWidget::~OverlayAnimatedWrapperWidget()
{
    ServiceRegistry::instance().remove<OverlayAnimatedWrapperController>(m_tag);
}

OverlayAnimatedWrapperController *OverlayAnimatedWrapperWidget::controller() const
{
    return ServiceRegistry::instance().isRegistered<OverlayAnimatedWrapperController>(m_tag)
        ? ServiceRegistry::instance().find<OverlayAnimatedWrapperController>(m_tag)
        : nullptr;
}

void OverlayAnimatedWrapperWidget::applyFrame()
{
    // The offset is a fraction of the height: -0.05 on a box 200 high shifts it by -10.
    const OverlayAnimatedWrapperController *frame = controller();
    if (m_effect && frame)
        m_effect->setFrame(1, frame->opacity(), frame->offset() * height());
}
