/*
 * Shows a text bubble for an icon while it is hovered or holds keyboard focus. showTooltip()
 * measures the text, place() picks the spot, and the bubble, a child of the icon's window, goes to
 * the shared controller, which removes the previous one. When pointer or focus leaves, the
 * controller is only asked for a delayed close, so the pointer can cross the gap to the bubble.
 * m_tooltip may refer to a bubble that has since been replaced, so shownTooltip() compares it with
 * the controller's entry.
 */
#include "ui/controls/tooltip/my-tooltip.widget.h"

#include "core/feedback/url-launcher.service.h"
#include "core/registry/service-registry.h"
#include "ui/controls/arrow-container/arrow-container.widget.h"
#include "ui/controls/icon/icon.widget.h"
#include "ui/controls/popup-wrapper/overlay-animated-wrapper.widget.h"
#include "ui/controls/text/text-label.widget.h"
#include "ui/controls/tooltip/my-tooltip.controller.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QVBoxLayout>
#include <cmath>

namespace {
constexpr int shadowRoom = 12;

TextStyle tooltipTextStyle()
{
    return TextStyle().smallSize().regularWeight().tooltipTextColor();
}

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
        // If the pointer arrives from the icon within the close delay, this flag is what makes the
        // timer spare the bubble.
        MyTooltipController::shared()->setInside(true);
    }
    void leaveEvent(QEvent *event) override
    {
        QWidget::leaveEvent(event);
        MyTooltipController *controller = MyTooltipController::shared();
        controller->setInside(false);
        // A replaced bubble may still get a leave event; it must not start the delay for its
        // successor.
        if (controller->entry() == this)
            controller->closeSoon();
    }
};
} // namespace

MyTooltipWidget::MyTooltipWidget(
    ImageAsset icon, const QString &richText, std::function<void()> onIconTap, QWidget *parent)
    : TappableWidget(parent)
    , m_icon(new IconWidget(icon))
    , m_text(richText)
    , m_onIconTap(std::move(onIconTap))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_icon);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Tappable only with an action, because tap() calls it without checking.
    setTappable(bool(m_onIconTap));
    applyTappable();
}

namespace {

// Lets QTextDocument parse the markup and walks its fragments in text order; the result is empty
// when there is no link.
QString firstLink(const QString &richText)
{
    QTextDocument document;
    document.setHtml(richText);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment)
            if (fragment.fragment().charFormat().isAnchor())
                return fragment.fragment().charFormat().anchorHref();
    return {};
}

} // namespace

bool MyTooltipWidget::hasLinks() const
{
    return m_text.contains(QLatin1String("<a "), Qt::CaseInsensitive);
}

// An icon without an action still takes focus if its text has links, as Tab reaches them by way of
// the icon.
bool MyTooltipWidget::takesKeyboardFocus() const
{
    return isTappable() || (hasLinks() && isEnabled());
}

// A name set on the widget wins; otherwise the markup is reduced to plain text with each run of
// whitespace made one space.
QString MyTooltipWidget::shownText() const
{
    const QString given = accessibleName();
    return given.isEmpty() ? QTextDocumentFragment::fromHtml(m_text).toPlainText().simplified() : given;
}

bool MyTooltipWidget::focusIsInTooltip() const
{
    const QWidget *focus = QApplication::focusWidget();
    return m_tooltip && focus && m_tooltip->isAncestorOf(focus);
}

bool MyTooltipWidget::eventFilter(QObject *watched, QEvent *event)
{
    // Enter in the tooltip follows the link in focus, or the first one when Tab has not picked one yet.
    auto *label = qobject_cast<QLabel *>(watched);
    // QLabel selects the link that Tab has reached and then handles Enter itself, so this branch
    // is for a label with no selection.
    if (label && event->type() == QEvent::KeyPress && !label->hasSelectedText()) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        const QString link = firstLink(m_text);
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !link.isEmpty()) {
            Q_EMIT label->linkActivated(link);
            return true;
        }
    }
    // Focus that leaves the tooltip's links for anything but this icon closes it, as the pointer does.
    if (event->type() == QEvent::FocusOut && m_tooltip && shownTooltip()) {
        // Qt updates focusWidget() before it sends FocusOut, so this is already the new holder, or
        // null if there is none.
        const QWidget *focus = QApplication::focusWidget();
        if (focus != this && !focusIsInTooltip() && !isHovered())
            MyTooltipController::shared()->closeSoon();
    }
    return TappableWidget::eventFilter(watched, event);
}

// Asks isBuilt() instead of calling shared(), so that destroying an icon does not create a
// controller just to clear it.
MyTooltipWidget::~MyTooltipWidget()
{
    // A tooltip must not outlive the icon it explains (a row removed under the pointer).
    if (m_tooltip && ServiceRegistry::instance().isBuilt<MyTooltipController>())
        Registry::find<MyTooltipController>()->removeIfShown(m_tooltip);
}

// Centres the bubble below the icon and moves it above when it would pass the window's bottom.
// With a text height of 56, an icon at top 500 and 20 high, and a window 600 high, the bubble is
// 80 high and would span 528 to 608, so it goes above with its top at 500 - 80 - 16 = 404.
MyTooltipPlacement MyTooltipWidget::place(const QRectF &icon, const QSizeF &window, double textHeight)
{
    MyTooltipPlacement placement;
    // 24 is the padding of 12 above and below the text that showTooltip() sets.
    placement.height = textHeight + 24;
    placement.left = icon.left() + icon.width() / 2 - tooltipWidth / 2;
    if (placement.left + tooltipWidth > window.width())
        placement.left = window.width() - tooltipWidth - 16;
    // Tested after the right edge, so in a window too narrow for both, the left margin wins.
    if (placement.left < 16)
        placement.left = 16;
    placement.top = icon.top() + icon.height() + 8;
    if (placement.top + placement.height > window.height()) {
        placement.above = true;
        placement.top = icon.top() - placement.height - 16;
    }
    return placement;
}

// Lays out a throwaway label built like the shown one, because place() needs the height before the
// bubble exists.
double MyTooltipWidget::measureText(const QString &richText)
{
    std::unique_ptr<TextLabelWidget> label(tooltipLabel(richText));
    return label->heightForWidth(int(textWidth));
}

QWidget *MyTooltipWidget::shownTooltip() const
{
    return m_tooltip && MyTooltipController::shared()->entry() == m_tooltip ? m_tooltip.data() : nullptr;
}

void MyTooltipWidget::tap()
{
    // A copy: the action may delete this icon.
    const auto action = m_onIconTap;
    action();
}

void MyTooltipWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintFocusRing(painter, rect(), 4);
}

void MyTooltipWidget::enterEvent(QEnterEvent *event)
{
    TappableWidget::enterEvent(event);
    // Builds a new bubble even if this icon's own is still up; show() then removes the old one and
    // cancels a pending close.
    showTooltip();
}

void MyTooltipWidget::leaveEvent(QEvent *event)
{
    TappableWidget::leaveEvent(event);
    // Keyboard focus keeps the tooltip open.
    if (shownTooltip() && !showsFocusRing())
        MyTooltipController::shared()->closeSoon();
}

void MyTooltipWidget::focusInEvent(QFocusEvent *event)
{
    TappableWidget::focusInEvent(event);
    if (showsFocusRing() && !shownTooltip())
        showTooltip();
}

void MyTooltipWidget::focusOutEvent(QFocusEvent *event)
{
    TappableWidget::focusOutEvent(event);
    // Tab from the icon into the bubble's links also arrives here, and the last test keeps the
    // bubble open for it.
    if (shownTooltip() && !isHovered() && !focusIsInTooltip())
        MyTooltipController::shared()->closeSoon();
}

void MyTooltipWidget::showTooltip()
{
    // As a child of the window the bubble is not clipped by the icon's parents, and place() can
    // work in window coordinates.
    QWidget *host = window();
    const QRectF iconBox(m_icon->mapTo(host, QPoint(0, 0)), QSizeF(m_icon->size()));
    const MyTooltipPlacement placement = place(iconBox, host->size(), measureText(m_text));

    auto *label = tooltipLabel(m_text);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // A bubble opened by hover alone gets no focusable label, so the Tab order stays as it was.
    const bool byKeyboard = showsFocusRing() && hasLinks();
    if (byKeyboard) {
        // Tab goes on from the icon into the tooltip's links; Enter follows the one in focus.
        label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        label->setFocusPolicy(Qt::StrongFocus);
        // Through this, eventFilter() sees Enter and the loss of focus on the label.
        label->installEventFilter(this);
    }
    connect(label, &QLabel::linkActivated, this, [this](const QString &link) {
        // The link leads elsewhere (a dialog, a page): the bubble must not stay over it.
        MyTooltipController::shared()->removeIfShown(m_tooltip);
        // The caller's handler comes first, then the launcher if one is registered; with neither,
        // the click only closes the bubble.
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
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(frame);
    bubble->adjustSize();
    // The bubble includes room for the shadow around its box, so it starts that much further out:
    // a left of 100 becomes 88, and the visible box still begins at 100.
    bubble->move(int(std::lround(placement.left)) - shadowRoom, int(std::lround(placement.top)) - shadowRoom);
    // Must be set before show(). While show() hides this icon's old bubble, shownTooltip() is then
    // null, so focus lost through the hiding does not start a close that would hit the new bubble.
    m_tooltip = bubble;
    MyTooltipController::shared()->show(bubble);
    // The label was created last, so Tab would not reach it straight from the icon without this;
    // both are in the same window by now, as setTabOrder() requires.
    if (byKeyboard)
        QWidget::setTabOrder(this, label);
}
