#pragma once

#include "ui/controls/ink-well/tappable.widget.h"

#include <QColor>
#include <functional>
#include <optional>

class QHBoxLayout;

// The frame of a button: 40 high, corners of radius 6, a fill that takes its hover
// shade under the pointer, a 1-wide outline in the theme's border colour; a click runs
// the tap action, as do Enter and Space when it has keyboard focus.
class ButtonWrapperWidget : public TappableWidget {
    Q_OBJECT
public:
    static constexpr int buttonHeight = 40;

    explicit ButtonWrapperWidget(QWidget *content = nullptr, QWidget *parent = nullptr);

    void setContent(QWidget *content);
    void setOnTap(std::function<void()> onTap);
    // Default: the theme's button colour.
    void setBackground(std::optional<QColor> color);
    void setTransparent(bool transparent);
    void setBorderless(bool borderless);
    void setHorizontalPadding(int padding);
    void setHoverHighlight(bool on);
    void setMargin(const QMargins &margin);
    // A button that does not react ignores clicks (and keeps its plain colour).
    void setReactive(bool reactive);
    bool isReactive() const { return m_reactive; }

    // What the button is filled with now (its colour, or the hover shade).
    virtual QColor currentFill() const;

protected:
    void tap() override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QHBoxLayout *m_layout;
    QWidget *m_content = nullptr;
    std::function<void()> m_onTap;
    std::optional<QColor> m_background;
    bool m_transparent = false;
    bool m_borderless = false;
    bool m_hoverHighlight = false;
    bool m_reactive = true;
    int m_padding = 15;
};
