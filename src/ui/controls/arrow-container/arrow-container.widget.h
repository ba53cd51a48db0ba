#pragma once

#include <QWidget>
#include <optional>

// Content in a box with a pointer (the box of tooltips and dropdown menus), in the
// theme's tooltip colours. The content keeps 8 of extra space on the pointer's side.
// `shadowMargin` leaves room around the box for its shadow; the box itself starts there.
class ArrowContainerWidget : public QWidget {
    Q_OBJECT
public:
    ArrowContainerWidget(QWidget *content, double width, std::optional<double> pointerX, bool pointerAtBottom,
        int shadowMargin = 0, QWidget *parent = nullptr);

    // The box (without the shadow room), in this widget's coordinates.
    QRect boxRect() const;
    bool pointerAtBottom() const { return m_pointerAtBottom; }
    std::optional<double> pointerX() const { return m_pointerX; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<double> m_pointerX;
    bool m_pointerAtBottom;
    int m_shadowMargin;
};
