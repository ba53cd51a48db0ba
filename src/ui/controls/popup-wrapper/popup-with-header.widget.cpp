/*
 * Stacks a fixed-height header, a divider and the caller's body in one column without gaps, with
 * spare height going to the body. The constructor does all the work, and the layouts take the
 * parentless pieces in as children. The close control only runs the caller's callback; nothing
 * here closes or deletes the popup.
 */
#include "ui/controls/popup-wrapper/popup-with-header.widget.h"

#include "ui/controls/divider/divider.widget.h"
#include "ui/controls/icon/icon.widget.h"
#include "ui/controls/ink-well/my-ink-well.widget.h"
#include "ui/controls/text/text-label.widget.h"
#include "ui/theme/current-theme.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

PopupWithHeaderWidget::PopupWithHeaderWidget(
    const QString &title, std::function<void()> onClose, QWidget *body, QWidget *parent)
    : QWidget(parent)
    , m_body(body)
{
    auto *header = new QWidget;
    header->setFixedHeight(68);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(29, 0, 29, 0);
    row->addWidget(new TextLabelWidget(title, TextStyle().lSize().mediumWeight().buttonTextColor()));
    row->addStretch();

    auto *icon = new IconWidget(QStringLiteral("assets/icons/close.svg"));
    icon->setIconSize(14, 14);
    // setTint() gets a resolved colour, so the same lambda sets it now and is handed over for
    // later theme changes.
    auto tintIcon = [icon] { icon->setTint(ThemeColorsX::themeColors().buttonText); };
    tintIcon();
    CurrentTheme::follow(icon, tintIcon);
    auto *iconBox = new QWidget;
    auto *iconLayout = new QHBoxLayout(iconBox);
    // The padding of 5 on each side brings the 14-wide icon to a 24-wide box.
    iconLayout->setContentsMargins(5, 5, 5, 5);
    iconLayout->addWidget(icon);
    auto *close = new MyInkWell(iconBox, std::move(onClose));
    close->setBorderRadius(6);
    close->setObjectName(QStringLiteral("close"));
    close->setAccessibleName(QStringLiteral("Close"));
    m_close = close;
    row->addWidget(close);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header);
    column->addWidget(new DividerWidget(1, 1));
    column->addWidget(body, 1);
}
