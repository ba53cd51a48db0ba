/*
 * Lays out title, message and two buttons in a fixed-width column. A click on either button goes
 * through PopupRouteWidget::close, which finds the enclosing dialog and pops it with the answer.
 * The texts are taken from the model once, at construction.
 */
#include "ui/dialogs/confirm-popup.widget.h"

#include "ui/controls/button/button.widget.h"
#include "ui/controls/text/text-label.widget.h"
#include "ui/dialogs/popup-route.widget.h"
#include "ui/theme/current-theme.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

ConfirmPopupWidget::ConfirmPopupWidget(const ConfirmPopupModel &model, QWidget *parent)
    : QWidget(parent)
    , m_cancel(new ButtonWidget(QStringLiteral("Cancel"), [this] { PopupRouteWidget::close(this, false); }))
    , m_confirm(new ButtonWidget(model.confirmText, [this] { PopupRouteWidget::close(this, true); }))
{
    setFixedWidth(340);
    // Titles and messages may carry file names: they are shown as written, never read as markup.
    auto *title = new TextLabelWidget({}, TextStyle().lSize().mediumWeight().buttonTextColor());
    title->setTextFormat(Qt::PlainText);
    title->setText(model.title);
    title->setWordWrap(true);
    auto *message = new TextLabelWidget({}, TextStyle().slSize().regularWeight().withLineHeight(1.4));
    message->setTextFormat(Qt::RichText); // the line height needs the rich-text layout
    // Escaping runs before the line breaks go in; the other way round the break tags would be
    // escaped too and shown as text.
    message->setText(model.message.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>")));
    message->setWordWrap(true);

    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_cancel->setBorderless(true);
    m_confirm->setObjectName(QStringLiteral("confirm"));
    m_confirm->setBorderless(true);
    m_confirm->setBackground(QColor::fromRgba(model.confirmColor));
    m_confirm->setTextColor(QColor(Qt::white));
    // The hover colour belongs to the theme, so it is read again at each change, while the confirm
    // colour comes from the model and stays.
    auto applyCancelColor = [this] { m_cancel->setBackground(ThemeColorsX::themeColors().hover); };
    applyCancelColor();
    CurrentTheme::follow(this, applyCancelColor);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    // Equal stretch shares the row evenly: 340 less the two margins of 24 and the gap of 12 leaves
    // 280, so 140 for each button.
    buttons->addWidget(model.cancelFirst ? m_cancel : m_confirm, 1);
    buttons->addWidget(model.cancelFirst ? m_confirm : m_cancel, 1);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    column->addWidget(title);
    column->addSpacing(10);
    column->addWidget(message);
    column->addSpacing(24);
    column->addLayout(buttons);
}
