/*
 * Adds a text label and a busy circle to the button frame. The label is the frame's content, while
 * the circle floats outside the layout and is placed by hand after each resize or loading change.
 * One text style feeds both, and the fill is chosen from the resulting text colour.
 */
#include "ui/controls/button/button.widget.h"

#include "ui/controls/button/progress-circle.widget.h"
#include "ui/controls/text/text-label.widget.h"
#include "ui/theme/current-theme.h"
#include "ui/theme/readable-colors.h"

ButtonWidget::ButtonWidget(const QString &label, std::function<void()> onTap, QWidget *parent)
    : ButtonWrapperWidget(nullptr, parent)
    , m_label(new TextLabelWidget(label, TextStyle().smallSize().mediumWeight().buttonTextColor()))
    , m_progress(new ProgressCircleWidget(16, 2, this))
{
    QSizePolicy keepSpace = m_label->sizePolicy();
    // A hidden label still counts in the layout, so the button keeps its width while loading.
    keepSpace.setRetainSizeWhenHidden(true);
    m_label->setSizePolicy(keepSpace);
    m_label->setAlignment(Qt::AlignCenter);
    setContent(m_label);
    setOnTap(std::move(onTap));
    setHoverHighlight(true);
    m_progress->hide();
    applyTextColor();
    // The base class's theme handler just repaints; the label and circle need their colour
    // resolved again.
    CurrentTheme::follow(this, [this] { applyTextColor(); });
}

void ButtonWidget::setLabel(const QString &label)
{
    m_label->setText(label);
}

QString ButtonWidget::label() const
{
    return m_label->text();
}

void ButtonWidget::setTextColor(std::optional<QColor> color)
{
    m_textColor = color;
    applyTextColor();
}

QColor ButtonWidget::currentFill() const
{
    const QColor fill = ButtonWrapperWidget::currentFill();
    // A white label reads at only 2.9:1 on the green and 3.5:1 on the blue: the fill takes a
    // deeper shade of its own hue under it. A button that does not react keeps its plain grey.
    if (isReactive() && fill.alpha() == 255 && textColor() == QColor(Qt::white))
        return ReadableColors::underWhiteText(fill);
    return fill;
}

QColor ButtonWidget::textColor() const
{
    return m_label->style().resolvedColor();
}

void ButtonWidget::applyTextColor()
{
    // Built afresh each time, so clearing the custom colour brings back the theme's.
    TextStyle style = TextStyle().smallSize().mediumWeight().buttonTextColor();
    if (m_textColor)
        style = style.withColor(*m_textColor);
    m_label->setStyle(style);
    m_progress->setColor(style.resolvedColor());
}

void ButtonWidget::setLoading(bool loading)
{
    if (loading == m_loading)
        return;
    m_loading = loading;
    m_label->setVisible(!loading);
    m_progress->setVisible(loading);
    // Stops taps without dropping the action, which works again once loading ends.
    setReactive(!loading);
    placeProgress();
}

bool ButtonWidget::progressVisible() const
{
    return m_progress->isVisible();
}

void ButtonWidget::resizeEvent(QResizeEvent *event)
{
    ButtonWrapperWidget::resizeEvent(event);
    placeProgress();
}

void ButtonWidget::placeProgress()
{
    const QRect box = contentsRect();
    // QRect::center() rounds down for even sizes, hence the + 1: in a 100-wide box the centre is
    // 49, and 49 - 8 + 1 = 42 leaves 42 on both sides of a 16-wide circle.
    m_progress->move(box.center().x() - m_progress->width() / 2 + 1, box.center().y() - m_progress->height() / 2 + 1);
    m_progress->raise();
}
