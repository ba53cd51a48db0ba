/*
 * Drives a single 0 to 1 animation, from which the derived controllers compute scale and offset.
 * onInit() starts it and onClose() stops it. The signals carry no value, so listeners read the
 * state back through the getters.
 */
#include "ui/controls/popup-wrapper/popup-wrapper.controller.h"

#include <QPointF>
#include <QVariantAnimation>

BaseAnimatedPopupController::BaseAnimatedPopupController(QObject *parent)
    : QObject(parent)
    , m_controller(new QVariantAnimation(this))
{
    m_controller->setDuration(durationMs);
    m_controller->setStartValue(0.0);
    m_controller->setEndValue(1.0);
    m_controller->setEasingCurve(easeOut());
    connect(m_controller, &QVariantAnimation::valueChanged, this, &BaseAnimatedPopupController::frameChanged);
    connect(m_controller, &QVariantAnimation::finished, this, &BaseAnimatedPopupController::finished);
}

BaseAnimatedPopupController::~BaseAnimatedPopupController() = default;

QEasingCurve BaseAnimatedPopupController::easeOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // The arguments are two control points and the end point; the second control point already
    // lies at height 1, so the motion slows to rest.
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

void BaseAnimatedPopupController::onInit()
{
    m_controller->start();
}

void BaseAnimatedPopupController::onClose()
{
    // Stopping before the end does not emit finished(), so listeners do not take it for a
    // completed opening.
    m_controller->stop();
}

double BaseAnimatedPopupController::eased() const
{
    // Before the start the animation has no value yet: the frame is fully closed.
    const QVariant value = m_controller->currentValue();
    return value.isValid() ? value.toDouble() : 0.0;
}

double BaseAnimatedPopupController::opacity() const
{
    return eased();
}

bool BaseAnimatedPopupController::isRunning() const
{
    return m_controller->state() == QAbstractAnimation::Running;
}
