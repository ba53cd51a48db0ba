#include "ui/dialogs/popup-route.widget.h"

#include "ui/controls/popup-wrapper/popup-wrapper.widget.h"
#include "ui/navigation/navigation-stack.widget.h"
#include "ui/theme/current-theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

PopupRouteWidget::PopupRouteWidget(QWidget *content, QWidget *parent)
    : QWidget(parent)
    , m_frame(new PopupWrapperWidget(content))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_frame);
    setFocusPolicy(Qt::StrongFocus);
    CurrentTheme::follow(this, [this] { update(); });
}

void PopupRouteWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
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
    while (widget && !qobject_cast<PopupRouteWidget *>(widget))
        widget = widget->parentWidget();
    if (!widget)
        return false;
    auto *stack = qobject_cast<NavigationStackWidget *>(widget->parentWidget());
    return stack && stack->popPage(widget, std::move(value));
}

void PopupRouteWidget::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), ThemeColorsX::themeColors().popupBack);
}

void PopupRouteWidget::mousePressEvent(QMouseEvent *event)
{
    m_pressedOnBarrier = event->button() == Qt::LeftButton;
    event->accept();
}

void PopupRouteWidget::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (std::exchange(m_pressedOnBarrier, false))
        close(this);
}
