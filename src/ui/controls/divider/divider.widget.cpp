/*
 * Paints a line across its full width, in the given colour or else the theme's, and repaints when
 * the theme changes.
 */
#include "ui/controls/divider/divider.widget.h"

#include "ui/theme/current-theme.h"

#include <QPainter>
#include <cmath>

DividerWidget::DividerWidget(double height, double thickness, std::optional<QColor> color, QWidget *parent)
    : QWidget(parent)
    , m_thickness(thickness)
    , m_color(color)
{
    // The larger value wins and is rounded up, so the line fits: height 1 with thickness 1.5 gives
    // 2.
    setFixedHeight(int(std::ceil(std::max(height, thickness))));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    CurrentTheme::follow(this, [this] { update(); });
}

void DividerWidget::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(QRectF(0, 0, width(), m_thickness), m_color.value_or(ThemeColorsX::themeColors().divider));
}
