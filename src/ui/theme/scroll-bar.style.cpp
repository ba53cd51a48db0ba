/*
 * Measures and draws scroll bars on top of a named platform style, which still handles the other
 * controls. The groove and handle are computed from the style option alone, and subControlRect()
 * and drawComplexControl() share that geometry, so the handle is grabbed where it is painted.
 * polish() ties each bar to theme changes, and install() needs the QApplication to exist first.
 */
#include "ui/theme/scroll-bar.style.h"

#include "ui/theme/current-theme.h"

#include <QApplication>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <algorithm>

namespace {

// The groove: the bar less its ends (the box's corners) and a little air on either side.
QRect grooveOf(const QStyleOptionSlider *bar)
{
    const QRect box = bar->rect;
    if (bar->orientation == Qt::Horizontal)
        return box.adjusted(ScrollBarStyle::endInset, 2, -ScrollBarStyle::endInset, -2);
    return box.adjusted(2, ScrollBarStyle::endInset, -2, -ScrollBarStyle::endInset);
}

// The handle's share of the groove is pageStep out of range plus pageStep. A groove 188 long with
// values 0 to 300 and a page of 100 gives 188 * 100 / 400 = 47; with values 0 to 900 it gives 18,
// which is raised to sliderMin.
QRect sliderOf(const QStyleOptionSlider *bar)
{
    const QRect groove = grooveOf(bar);
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const int length = horizontal ? groove.width() : groove.height();
    // Widened before subtracting, since the span between two int limits may not fit an int.
    const qint64 range = qint64(bar->maximum) - bar->minimum;
    int sliderLength = length;
    if (range > 0)
        sliderLength = int(qint64(length) * bar->pageStep / (range + bar->pageStep));
    // The lower bound is cut to the groove's length because std::clamp needs its bounds in order;
    // a groove shorter than sliderMin is filled by the handle.
    sliderLength = std::clamp(sliderLength, std::min(ScrollBarStyle::sliderMin, length), length);
    const int start = QStyle::sliderPositionFromValue(
        bar->minimum, bar->maximum, bar->sliderPosition, length - sliderLength, bar->upsideDown);
    return horizontal ? QRect(groove.left() + start, groove.top(), sliderLength, groove.height())
                      : QRect(groove.left(), groove.top() + start, groove.width(), sliderLength);
}

} // namespace

ScrollBarStyle::ScrollBarStyle(const QString &base)
    : QProxyStyle(base)
{
}

void ScrollBarStyle::install()
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    // A second call stops here, so the style is not wrapped in another copy of itself.
    if (!app || qobject_cast<ScrollBarStyle *>(QApplication::style()))
        return;
    QApplication::setStyle(new ScrollBarStyle(QApplication::style()->name()));
}

void ScrollBarStyle::polish(QWidget *widget)
{
    QProxyStyle::polish(widget);
    auto *bar = qobject_cast<QScrollBar *>(widget);
    // A widget can be polished more than once; the property keeps a bar from being followed twice.
    if (!bar || bar->property("themeFollowed").toBool())
        return;
    bar->setProperty("themeFollowed", true);
    CurrentTheme::follow(bar, [bar] { bar->update(); });
}

int ScrollBarStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    switch (metric) {
    case PM_ScrollBarExtent:
        return extent;
    case PM_ScrollBarSliderMin:
        return sliderMin;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int ScrollBarStyle::styleHint(
    StyleHint hint, const QStyleOption *option, const QWidget *widget, QStyleHintReturn *returnData) const
{
    // A click on the track moves the view by a page, as on every desktop.
    if (hint == SH_ScrollBar_LeftClickAbsolutePosition || hint == SH_ScrollBar_ContextMenu)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QRect ScrollBarStyle::subControlRect(
    ComplexControl control, const QStyleOptionComplex *option, SubControl subControl, const QWidget *widget) const
{
    const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (control != CC_ScrollBar || !bar)
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    const QRect groove = grooveOf(bar);
    const QRect slider = sliderOf(bar);
    const bool horizontal = bar->orientation == Qt::Horizontal;
    switch (subControl) {
    case SC_ScrollBarAddLine:
    case SC_ScrollBarSubLine:
        return {};
    case SC_ScrollBarGroove:
        return groove;
    case SC_ScrollBarSlider:
        return slider;
    case SC_ScrollBarSubPage:
        // QRect's right() and bottom() are the last pixel inside, hence the - 1 here and the + 1
        // below: a handle with top 50 and length 47 ends at 96, so the pages stop at 49 and resume
        // at 97.
        return horizontal ? QRect(groove.topLeft(), QPoint(slider.left() - 1, groove.bottom()))
                          : QRect(groove.topLeft(), QPoint(groove.right(), slider.top() - 1));
    case SC_ScrollBarAddPage:
        return horizontal ? QRect(QPoint(slider.right() + 1, groove.top()), groove.bottomRight())
                          : QRect(QPoint(groove.left(), slider.bottom() + 1), groove.bottomRight());
    default:
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    }
}

void ScrollBarStyle::drawComplexControl(
    ComplexControl control, const QStyleOptionComplex *option, QPainter *painter, const QWidget *widget) const
{
    const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (control != CC_ScrollBar || !bar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    if (bar->maximum <= bar->minimum)
        return;
    const bool active = (bar->activeSubControls & SC_ScrollBarSlider) || (bar->state & State_Sunken);
    QColor handle = CurrentTheme::instance().colors().text;
    handle.setAlphaF(active ? 0.55 : 0.32);
    // The radius is half the shorter side, which makes the ends half circles: a bar 10 thick has a
    // groove of 6, a handle of 5 and a radius of 2.5.
    const QRectF slider = QRectF(sliderOf(bar)).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = std::min(slider.width(), slider.height()) / 2;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(handle);
    painter->drawRoundedRect(slider, radius, radius);
    painter->restore();
}
