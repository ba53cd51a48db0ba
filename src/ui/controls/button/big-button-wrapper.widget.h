#pragma once

#include "ui/controls/ink-well/tappable.widget.h"

#include <QColor>
#include <functional>

// A full-width bar 78 high in one colour with its content centred; a click, or Enter or
// Space with keyboard focus, runs the action.
class BigButtonWrapperWidget : public TappableWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 78;

    BigButtonWrapperWidget(
        QWidget *content, const QColor &color, std::function<void()> onTap = {}, QWidget *parent = nullptr);
    void setColor(const QColor &color);
    void setOnTap(std::function<void()> onTap);

protected:
    void tap() override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QColor m_color;
    std::function<void()> m_onTap;
};
