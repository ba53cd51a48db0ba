/*
 * Covers the window with a barrier and shows the dialog's frame on it. Escape, a click on the
 * barrier and the dialog's own buttons all end in the static close(), which climbs to the
 * enclosing route and asks the navigation stack holding it to pop that page. The first two pass no
 * value.
 */
#include "ui/dialogs/popup-route.widget.h"

#include "ui/controls/accessibility/described-widget.accessible.h"
#include "ui/controls/popup-wrapper/popup-wrapper.widget.h"
#include "ui/navigation/navigation-stack.widget.h"
#include "ui/theme/current-theme.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTextDocumentFragment>
#include <QVBoxLayout>

PopupRouteWidget::PopupRouteWidget(QWidget *content, QWidget *parent)
    : QWidget(parent)
    , m_frame(new PopupWrapperWidget(content))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_frame);
    setFocusPolicy(Qt::StrongFocus);
    // A modal dialog to screen readers, named by its title: the content's own name when it has
    // one, else the topmost text it shows (every dialog opens with its title).
    DescribedWidgetAccessible::describe(this, QAccessible::Dialog, [this, content = QPointer<QWidget>(content)] {
        if (content && !content->accessibleName().isEmpty())
            return content->accessibleName();
        return topmostText();
    });
    CurrentTheme::follow(this, [this] { update(); });
}

// Positions are mapped to the route, so labels at different nesting depths can be compared. Hidden
// and blank labels are skipped, and at equal height the leftmost wins: of labels at (24, 40), (10,
// 40) and (0, 60) the second is taken.
QString PopupRouteWidget::topmostText() const
{
    const QLabel *topmost = nullptr;
    QPoint topmostAt;
    for (const QLabel *label : findChildren<QLabel *>()) {
        if (!label->isVisibleTo(this) || label->text().trimmed().isEmpty())
            continue;
        const QPoint at = label->mapTo(this, QPoint(0, 0));
        if (!topmost || at.y() < topmostAt.y() || (at.y() == topmostAt.y() && at.x() < topmostAt.x())) {
            topmost = label;
            topmostAt = at;
        }
    }
    if (!topmost)
        return {};
    return topmost->textFormat() == Qt::PlainText ? topmost->text()
                                                  : QTextDocumentFragment::fromHtml(topmost->text()).toPlainText();
}

void PopupRouteWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // With the focus on the route, Escape works even when nothing in the content has been clicked.
    setFocus();
}

void PopupRouteWidget::keyPressEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Escape) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    close(this);
}

bool PopupRouteWidget::close(QWidget *inside, std::optional<QVariant> value)
{
    QWidget *widget = inside;
    // The search starts at the widget itself, so the route can pass itself as well as a button
    // deep in its content.
    while (widget && !qobject_cast<PopupRouteWidget *>(widget))
        widget = widget->parentWidget();
    if (!widget)
        return false;
    // The stack has to be the route's direct parent; otherwise nothing is popped and the result is
    // false.
    auto *stack = qobject_cast<NavigationStackWidget *>(widget->parentWidget());
    return stack && stack->popPage(widget, std::move(value));
}

void PopupRouteWidget::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), ThemeColorsX::themeColors().popupBack);
}

void PopupRouteWidget::mousePressEvent(QMouseEvent *event)
{
    // Assigned rather than only set, so a press with another button clears an earlier mark.
    m_pressedOnBarrier = event->button() == Qt::LeftButton;
    event->accept();
}

void PopupRouteWidget::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    // The mark is cleared before closing, so one press closes at most once, and a release without
    // a left press here does nothing.
    if (std::exchange(m_pressedOnBarrier, false))
        close(this);
}
