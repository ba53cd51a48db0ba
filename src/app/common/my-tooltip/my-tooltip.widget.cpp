/*
 * Shows a rich-text tooltip as a bubble inside the icon's own window. Entering the icon measures
 * the text, computes a placement and hands a new bubble to the shared MyTooltipController. Leaving
 * the icon or the bubble starts a delay of leaveDelayMs, after which the bubble is removed unless
 * the controller has been told that the pointer is inside it. That delay lets the pointer cross
 * the gap to the bubble, for example to click a link.
 */
#include "my-tooltip/my-tooltip.widget.h"

#include "arrow-container/arrow-container.widget.h"
#include "icon/icon.widget.h"
#include "my-tooltip/my-tooltip.controller.h"
#include "popup-wrapper/overlay-animated-wrapper.widget.h"
#include "registry/service-registry.h"
#include "text/text-label.widget.h"
#include "url-launcher/url-launcher.service.h"

#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace {
// Passed to the arrow container and subtracted from the bubble's position in showTooltip; both
// uses must stay equal for the box to land where place() put it.
constexpr int shadowRoom = 12;

TextStyle tooltipTextStyle()
{
    return TextStyle().smallSize().regularWeight().tooltipTextColor();
}

// The label has no parent, so the caller takes ownership: measureText deletes it, showTooltip
// gives it to a layout. Sharing this setup keeps the measured height equal to the shown one.
TextLabelWidget *tooltipLabel(const QString &richText)
{
    auto *label = new TextLabelWidget(richText, tooltipTextStyle());
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setText(richText);
    return label;
}

// The shown tooltip: tells the shared controller while the pointer is inside it.
class TooltipBubble : public QWidget {
public:
    explicit TooltipBubble(QWidget *host)
        : QWidget(host)
    {
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void enterEvent(QEnterEvent *event) override
    {
        QWidget::enterEvent(event);
        MyTooltipController::shared()->setInside(true);
    }
    void leaveEvent(QEvent *event) override
    {
        QWidget::leaveEvent(event);
        MyTooltipController *controller = MyTooltipController::shared();
        controller->setInside(false);
        // With the bubble as context object, the timer is dropped if the bubble is destroyed
        // first.
        QTimer::singleShot(MyTooltipWidget::leaveDelayMs, this, [this] {
            MyTooltipController *controller = MyTooltipController::shared();
            if (!controller->isInside())
                controller->removeIfShown(this);
        });
    }
};
} // namespace

MyTooltipWidget::MyTooltipWidget(
    ImageAsset icon, const QString &richText, std::function<void()> onIconTap, QWidget *parent)
    : QWidget(parent)
    , m_icon(new IconWidget(icon))
    , m_text(richText)
    , m_onIconTap(std::move(onIconTap))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_icon);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (m_onIconTap)
        setCursor(Qt::PointingHandCursor);
}

MyTooltipWidget::~MyTooltipWidget()
{
    // A tooltip must not outlive the icon it explains (a row removed under the pointer).
    if (m_tooltip && ServiceRegistry::instance().isBuilt<MyTooltipController>())
        Registry::find<MyTooltipController>()->removeIfShown(m_tooltip);
}

MyTooltipPlacement MyTooltipWidget::place(const QRectF &icon, const QSizeF &window, double textHeight)
{
    MyTooltipPlacement placement;
    // 24 is the 12 px of padding above and below the label in showTooltip; the two must change
    // together.
    placement.height = textHeight + 24;
    placement.left = icon.left() + icon.width() / 2 - tooltipWidth / 2;
    if (placement.left + tooltipWidth > window.width())
        placement.left = window.width() - tooltipWidth - 16;
    // Tested after the right edge, so the left margin wins: in a window too narrow for the box,
    // the overflow goes to the right.
    if (placement.left < 16)
        placement.left = 16;
    placement.top = icon.top() + icon.height() + 8;
    // An icon at top 500 with height 20 and a text height of 40 gives height 64 and top 528, so
    // the box ends at 592. A window 600 high keeps it below; one 580 high moves it above, to 500 -
    // 64 - 16 = 420.
    if (placement.top + placement.height > window.height()) {
        placement.above = true;
        placement.top = icon.top() - placement.height - 16;
    }
    return placement;
}

double MyTooltipWidget::measureText(const QString &richText)
{
    std::unique_ptr<TextLabelWidget> label(tooltipLabel(richText));
    return label->heightForWidth(int(textWidth));
}

QWidget *MyTooltipWidget::shownTooltip() const
{
    // The controller is shared by all tooltips and may have moved on to another one, so holding a
    // bubble does not prove that it is the one shown.
    return m_tooltip && MyTooltipController::shared()->entry() == m_tooltip ? m_tooltip.data() : nullptr;
}

void MyTooltipWidget::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    showTooltip();
}

void MyTooltipWidget::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    // The lambda keeps the bubble of this visit. If the pointer returns before the delay ends,
    // m_tooltip names a new bubble, and this timer still asks only for the old one to be removed.
    QTimer::singleShot(leaveDelayMs, this, [this, tooltip = m_tooltip] {
        MyTooltipController *controller = MyTooltipController::shared();
        if (tooltip && !controller->isInside())
            controller->removeIfShown(tooltip);
    });
}

void MyTooltipWidget::mousePressEvent(QMouseEvent *event)
{
    // Without a tap callback the press is ignored and passes to the parent widget; with one it is
    // accepted, so the release comes here.
    event->setAccepted(bool(m_onIconTap));
}

void MyTooltipWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_onIconTap && rect().contains(event->position().toPoint()))
        m_onIconTap();
}

void MyTooltipWidget::showTooltip()
{
    QWidget *host = window();
    // The bubble becomes a child of the window, so the icon's box is mapped to window coordinates,
    // the ones place() works in.
    const QRectF iconBox(m_icon->mapTo(host, QPoint(0, 0)), QSizeF(m_icon->size()));
    const MyTooltipPlacement placement = place(iconBox, host->size(), measureText(m_text));

    auto *label = tooltipLabel(m_text);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // A link handler set on this widget takes precedence; otherwise the link goes to the URL
    // launcher if one is registered, and if not, the click does nothing.
    connect(label, &QLabel::linkActivated, this, [this](const QString &link) {
        if (m_onLinkTap)
            m_onLinkTap(link);
        else if (ServiceRegistry::instance().isRegistered<UrlLauncherService>())
            Registry::find<UrlLauncherService>()->openUrl(link);
    });
    auto *content = new QWidget;
    auto *padding = new QVBoxLayout(content);
    padding->setContentsMargins(12, 12, 12, 12);
    padding->addWidget(label);

    auto *bubble = new TooltipBubble(host);
    auto *box = new ArrowContainerWidget(content, tooltipWidth, std::nullopt, placement.above, shadowRoom);
    auto *frame = new OverlayAnimatedWrapperWidget(box, placement.above, bubble);
    auto *layout = new QVBoxLayout(bubble);
    layout->setContentsMargins(0, 0, 0, 0);
    // Ties the bubble to its layout's size hint, so it follows the frame when that changes size.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(frame);
    bubble->adjustSize();
    bubble->move(int(std::lround(placement.left)) - shadowRoom, int(std::lround(placement.top)) - shadowRoom);
    m_tooltip = bubble;
    MyTooltipController::shared()->show(bubble);
}
