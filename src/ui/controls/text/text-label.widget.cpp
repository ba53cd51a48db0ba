/*
 * Keeps the caller's raw text and style and derives from them what the base QLabel holds. Each
 * setter stores its value and calls applyStyle(), which sets font, palette, format and the text
 * from decorated(). Painting stays with QLabel except for unwrapped ellipsis text, which is drawn
 * here.
 */
#include "ui/controls/text/text-label.widget.h"

#include "ui/theme/current-theme.h"

#include <QPainter>

TextLabelWidget::TextLabelWidget(const QString &text, TextStyle style, QWidget *parent)
    : QLabel(parent)
    , m_text(text)
    , m_style(std::move(style))
{
    setAttribute(Qt::WA_TranslucentBackground);
    applyStyle();
    CurrentTheme::follow(this, [this] { applyStyle(); });
}

void TextLabelWidget::setStyle(const TextStyle &style)
{
    m_style = style;
    applyStyle();
}

void TextLabelWidget::setText(const QString &text)
{
    m_text = text;
    applyStyle();
}

void TextLabelWidget::setTextFormat(Qt::TextFormat format)
{
    m_rich = format == Qt::RichText;
    applyStyle();
}

void TextLabelWidget::setLinkColor(std::optional<QColor> color)
{
    m_linkColor = color;
    applyStyle();
}

QString TextLabelWidget::decorated() const
{
    const bool rich = m_rich;
    if (!rich && m_style.lineHeight <= 0)
        return m_text;
    // Plain text is escaped before the break tags go in, so its own angle brackets show as typed;
    // without the tags, HTML would fold newlines into spaces.
    QString body = rich ? m_text : m_text.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>"));
    const QColor link = m_linkColor.value_or(m_style.resolvedColor());
    body.replace(QLatin1String("<a "), QStringLiteral("<a style=\"color:%1;\" ").arg(link.name(QColor::HexArgb)));
    // A line height of 1.5 becomes 150%. The body is filled in last, so a %1 within it is not
    // taken for a placeholder.
    if (m_style.lineHeight > 0)
        return QStringLiteral("<div style=\"line-height:%1%;\">%2</div>").arg(int(m_style.lineHeight * 100)).arg(body);
    return body;
}

void TextLabelWidget::applyStyle()
{
    setFont(m_style.font());
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, m_style.resolvedColor());
    palette.setColor(QPalette::Text, m_style.resolvedColor());
    palette.setColor(QPalette::Link, m_linkColor.value_or(m_style.resolvedColor()));
    setPalette(palette);
    // The line height needs the rich-text layout; plain text is escaped for it in decorated().
    QLabel::setTextFormat(m_rich || m_style.lineHeight > 0 ? Qt::RichText : Qt::PlainText);
    // The base class must be named: this class's setText() calls applyStyle() and would recurse
    // without end.
    QLabel::setText(decorated());
}

QSize TextLabelWidget::minimumSizeHint() const
{
    if (!m_style.ellipsis)
        return QLabel::minimumSizeHint();
    // Zero width lets a layout make the label narrower than its text, which is when the ellipsis
    // appears.
    return QSize(0, QLabel::minimumSizeHint().height());
}

void TextLabelWidget::paintEvent(QPaintEvent *event)
{
    if (!m_style.ellipsis || wordWrap()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(m_style.resolvedColor());
    const QRect box = contentsRect();
    painter.drawText(box, int(alignment()), fontMetrics().elidedText(m_text, Qt::ElideRight, box.width()));
}
