#pragma once

#include "ui/controls/ink-well/tappable.widget.h"

#include <QColor>
#include <functional>
#include <optional>

// Makes its content clickable: runs an action on click or from the keyboard, shows the
// pointing hand when it has one, and highlights under the pointer and while pressed
// unless effects are off.
class MyInkWell : public TappableWidget {
    Q_OBJECT
public:
    explicit MyInkWell(QWidget *content, std::function<void()> onTap = {}, QWidget *parent = nullptr);

    void setOnTap(std::function<void()> onTap);
    void setBorderRadius(double radius);
    void setHoverColor(std::optional<QColor> color);
    // No hover, highlight or splash at all (the focus ring stays: it is no effect).
    void setNoEffects(bool noEffects);

protected:
    void tap() override;
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<void()> m_onTap;
    double m_radius = 0;
    std::optional<QColor> m_hoverColor;
    bool m_noEffects = false;
};
