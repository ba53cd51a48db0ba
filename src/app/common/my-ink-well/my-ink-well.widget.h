#pragma once

#include <QColor>
#include <QWidget>
#include <functional>
#include <optional>

// Makes its content clickable: runs an action on click, shows the pointing hand when
// it has one, and highlights under the pointer and while pressed unless effects are off.
class MyInkWell : public QWidget {
    Q_OBJECT
public:
    explicit MyInkWell(QWidget *content, std::function<void()> onTap = {}, QWidget *parent = nullptr);

    void setOnTap(std::function<void()> onTap);
    void setBorderRadius(double radius);
    void setHoverColor(std::optional<QColor> color);
    // No hover, highlight or splash at all.
    void setNoEffects(bool noEffects);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<void()> m_onTap;
    double m_radius = 0;
    std::optional<QColor> m_hoverColor;
    bool m_noEffects = false;
    bool m_hovered = false;
    bool m_pressed = false;
};
