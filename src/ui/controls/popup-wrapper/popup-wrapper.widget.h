#pragma once

#include <QString>
#include <QWidget>

class AnimatedFrameEffect;
class PopupWrapperController;

// The frame of every dialog: a card (radius 10, 1-wide border, the theme's background)
// kept at least 30 from every edge of the area it is placed in. It opens over 200 ms:
// the card scales from 0.9 while its content fades in; it closes without animation.
class PopupWrapperWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int edgeMargin = 30;

    explicit PopupWrapperWidget(QWidget *content, QWidget *parent = nullptr);
    ~PopupWrapperWidget() override;

    QWidget *card() const { return m_card; }
    QWidget *content() const { return m_content; }
    // The content's opacity now: below 1 while the frame opens.
    double contentOpacity() const;
    QString controllerTag() const { return m_tag; }
    PopupWrapperController *controller() const;

private:
    void applyFrame();

    QWidget *m_card;
    QWidget *m_content;
    AnimatedFrameEffect *m_effect;
    QString m_tag;
};
