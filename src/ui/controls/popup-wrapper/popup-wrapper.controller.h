#pragma once

#include "core/registry/lifecycle.h"

#include <QEasingCurve>
#include <QObject>

class QVariantAnimation;

// The 200 ms opening animation of a dialog frame or overlay; it starts when the
// controller is registered and ends with it.
class BaseAnimatedPopupController : public QObject, public Lifecycle {
    Q_OBJECT
public:
    static constexpr int durationMs = 200;

    explicit BaseAnimatedPopupController(QObject *parent = nullptr);
    ~BaseAnimatedPopupController() override;

    // The animation value through the ease-out curve, 0 … 1.
    double opacity() const;
    bool isRunning() const;

    void onInit() override;
    void onClose() override;

    // The ease-out curve of these frames (the cubic 0, 0, 0.58, 1).
    static QEasingCurve easeOut();

Q_SIGNALS:
    void frameChanged();
    void finished();

protected:
    double eased() const;

private:
    QVariantAnimation *m_controller;
};

// Dialog frame: scales the card from 0.9 to 1.0 while its content fades in.
class PopupWrapperController : public BaseAnimatedPopupController {
    Q_OBJECT
public:
    using BaseAnimatedPopupController::BaseAnimatedPopupController;
    double scale() const { return 0.9 + 0.1 * eased(); }
};

// Tooltips and dropdown menus: slide into place from 5 % of their height above
// (shown above the anchor) or below, while fading in.
class OverlayAnimatedWrapperController : public BaseAnimatedPopupController {
    Q_OBJECT
public:
    explicit OverlayAnimatedWrapperController(bool above, QObject *parent = nullptr)
        : BaseAnimatedPopupController(parent)
        , m_above(above)
    {
    }
    bool isAbove() const { return m_above; }
    // The shift as a fraction of the overlay's height (negative: upwards).
    double offset() const { return (m_above ? -0.05 : 0.05) * (1 - eased()); }

private:
    bool m_above;
};
