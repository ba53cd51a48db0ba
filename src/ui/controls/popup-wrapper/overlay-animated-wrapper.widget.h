#pragma once

#include <QString>
#include <QWidget>

class AnimatedFrameEffect;
class OverlayAnimatedWrapperController;

// Wraps the box of a tooltip or dropdown menu: it slides into place from 5 % of its
// height above (shown above its anchor) or below, and fades in, over 200 ms.
class OverlayAnimatedWrapperWidget : public QWidget {
    Q_OBJECT
public:
    OverlayAnimatedWrapperWidget(QWidget *child, bool above, QWidget *parent = nullptr);
    ~OverlayAnimatedWrapperWidget() override;

    QWidget *child() const { return m_child; }
    // Fades out (ignoring the pointer meanwhile) and deletes itself.
    void fadeOutAndDelete();
    OverlayAnimatedWrapperController *controller() const;

private:
    void applyFrame();

    QWidget *m_child;
    AnimatedFrameEffect *m_effect;
    QString m_tag;
};
