/*
 * Lays the content out inside a painted box with a pointer on one side. The layout margins hold
 * the content clear of both the shadow room and the pointer, while painting removes the shadow
 * room alone, so the box includes the pointer's strip.
 */
#include "ui/controls/arrow-container/arrow-container.widget.h"

#include "ui/theme/arrow-painter.h"
#include "ui/theme/current-theme.h"

#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

ArrowContainerWidget::ArrowContainerWidget(QWidget *content, double width, std::optional<double> pointerX,
    bool pointerAtBottom, int shadowMargin, QWidget *parent)
    : QWidget(parent)
    , m_pointerX(pointerX)
    , m_pointerAtBottom(pointerAtBottom)
    , m_shadowMargin(shadowMargin)
{
    setAttribute(Qt::WA_TranslucentBackground);
    const int zone = int(ArrowPainter::pointerZone);
    auto *layout = new QVBoxLayout(this);
    // With a shadow margin of 10, a zone of 8 and the pointer on top, the margins are 10, 18, 10,
    // 10.
    layout->setContentsMargins(shadowMargin, shadowMargin + (pointerAtBottom ? 0 : zone), shadowMargin,
        shadowMargin + (pointerAtBottom ? zone : 0));
    // The widget takes its layout's size hint and follows the content when that changes.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    content->setFixedWidth(int(std::lround(width)));
    layout->addWidget(content);
    CurrentTheme::follow(this, [this] { update(); });
}

QRect ArrowContainerWidget::boxRect() const
{
    return rect().adjusted(m_shadowMargin, m_shadowMargin, -m_shadowMargin, -m_shadowMargin);
}

void ArrowContainerWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect box = boxRect();
    painter.translate(box.topLeft());
    const ThemeColorsExtension &colors = ThemeColorsX::themeColors();
    ArrowPainter(colors.tooltip, colors.tooltipBorder, m_pointerX, m_pointerAtBottom).paint(painter, box.size());
}
