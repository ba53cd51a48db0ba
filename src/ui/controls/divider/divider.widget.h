#pragma once

#include <QColor>
#include <QWidget>
#include <optional>

// A horizontal line of a given thickness at the top of a box of a given height.
class DividerWidget : public QWidget {
    Q_OBJECT
public:
    explicit DividerWidget(
        double height = 1, double thickness = 1, std::optional<QColor> color = std::nullopt, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_thickness;
    std::optional<QColor> m_color; // default: the theme's divider colour
};
