/*
 * Draws a folder path as one line in a bordered box, dropping middle components that lack room.
 * setBreadcrumbs stores the full list and asks for a repaint; each paint then has fit choose the
 * items for the current width, so nothing fitted is stored that a resize could make stale. Screen
 * readers get the whole path, joined from the stored list.
 */
#include "ui/screens/local-folder/local-folder-breadcrumb.widget.h"

#include "core/screens/local-folder/local-folder.controller.h"
#include "ui/controls/accessibility/described-widget.accessible.h"
#include "ui/controls/icon/icon.widget.h"
#include "ui/theme/current-theme.h"
#include "ui/theme/image-asset.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace {
const QString kEllipsis = QStringLiteral("...");
constexpr int kHeight = 40;
constexpr qreal kSeparatorIcon = 12;
} // namespace

LocalFolderBreadcrumbWidget::LocalFolderBreadcrumbWidget(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Read as the folder it stands for, whatever part of it fits the box.
    setAccessibleDescription(QStringLiteral("Local folder"));
    DescribedWidgetAccessible::describe(
        this, QAccessible::StaticText, [this] { return LocalFolderController::joinComponents(m_breadcrumbs); });
    CurrentTheme::follow(this, [this] { update(); });
}

void LocalFolderBreadcrumbWidget::setBreadcrumbs(const QStringList &breadcrumbs)
{
    m_breadcrumbs = breadcrumbs;
    update();
    // The accessible name is worked out from m_breadcrumbs on request, so the list has to be
    // stored before this event, as a reader may ask for the name at once.
    QAccessibleEvent renamed(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&renamed);
}

TextStyle LocalFolderBreadcrumbWidget::textStyle()
{
    return TextStyle().smallSize().mediumWeight().buttonTextColor();
}

// Adds middle components from the left and stops at the first that does not fit, even if a later
// one is shorter. With components A to D each 50 wide, "..." 10 wide and 300 available, the sum
// starts at 50 + 50 + 48 = 148. B makes it 222, and 222 + 24 + 10 = 256 fits. C makes it 296, and
// 330 does not, so the result is A, B, "...", D.
QStringList LocalFolderBreadcrumbWidget::fit(
    const QStringList &components, const std::function<qreal(const QString &)> &measure, qreal availableWidth)
{
    // Also keeps first() and last() from being called on an empty list, and a single component
    // from showing twice.
    if (components.size() <= 1)
        return components;
    const qreal ellipsisWidth = measure(kEllipsis);
    qreal running = measure(components.first()) + measure(components.last()) + 48;
    QStringList shown {components.first()};
    bool truncated = false;
    for (qsizetype i = 1; i + 1 < components.size(); ++i) {
        running += measure(components[i]) + kSeparatorWidth;
        if (running + kSeparatorWidth + ellipsisWidth > availableWidth) {
            truncated = true;
            break;
        }
        shown << components[i];
    }
    if (truncated)
        shown << kEllipsis;
    shown << components.last();
    return shown;
}

qreal LocalFolderBreadcrumbWidget::availableWidth() const
{
    return width() - 2 * kPadding;
}

QStringList LocalFolderBreadcrumbWidget::shownItems() const
{
    // The same font as in paintEvent, so measured and drawn widths match.
    const QFontMetricsF metrics(textStyle().font());
    return fit(
        m_breadcrumbs, [&metrics](const QString &text) { return metrics.horizontalAdvance(text); }, availableWidth());
}

QSize LocalFolderBreadcrumbWidget::sizeHint() const
{
    return QSize(300, kHeight);
}

QSize LocalFolderBreadcrumbWidget::minimumSizeHint() const
{
    // Zero width lets a layout squeeze the box freely; paintEvent then shortens the texts
    // themselves.
    return QSize(0, kHeight);
}

void LocalFolderBreadcrumbWidget::paintEvent(QPaintEvent *)
{
    if (m_breadcrumbs.isEmpty())
        return;
    const ThemeColorsExtension &colors = CurrentTheme::instance().colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colors.buttonBorder, 1));
    painter.setBrush(Qt::NoBrush);
    // The half-pixel inset centres the 1-pixel pen inside the widget; on the bare edge, half of
    // the line would be cut off.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);

    const TextStyle style = textStyle();
    painter.setFont(style.font());
    painter.setPen(style.resolvedColor());
    const QFontMetricsF metrics(style.font());
    const QStringList items = shownItems();
    const qreal right = width() - kPadding;
    const QImage separator = IconWidget::render(
        assetPath(ImageAsset::separator), QSizeF(kSeparatorIcon, kSeparatorIcon), devicePixelRatioF());
    qreal x = kPadding;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0) {
            // Centres the icon in its gap: (24 - 12) / 2 leaves 6 on each side.
            const QRectF icon(x + (kSeparatorWidth - kSeparatorIcon) / 2, (height() - kSeparatorIcon) / 2,
                kSeparatorIcon, kSeparatorIcon);
            painter.drawImage(icon, separator);
            x += kSeparatorWidth;
        }
        // The last component keeps what is left; a very long one ends in an ellipsis.
        const qreal room = right - x;
        const QString text = metrics.elidedText(items[i], Qt::ElideRight, room);
        painter.drawText(QRectF(x, 0, room, height()), Qt::AlignVCenter | Qt::AlignLeft, text);
        // Moves on by the shortened text, so the next separator follows what was really drawn.
        x += metrics.horizontalAdvance(text);
    }
}
