#pragma once

#include "ui/theme/text-style-helpers.h"

#include <QLabel>

// A label drawn in a TextStyle; it follows theme changes, cuts overflowing text with an
// ellipsis when the style asks for it, and keeps rich text (links) working when asked for.
class TextLabelWidget : public QLabel {
    Q_OBJECT
public:
    explicit TextLabelWidget(const QString &text = {}, TextStyle style = {}, QWidget *parent = nullptr);

    void setStyle(const TextStyle &style);
    const TextStyle &style() const { return m_style; }
    void setText(const QString &text);
    // Plain text unless Qt::RichText is asked for: names of files and sites are never read
    // as markup.
    void setTextFormat(Qt::TextFormat format);
    // Colour of links while not hovered (the text's own colour by default).
    void setLinkColor(std::optional<QColor> color);

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyStyle();
    QString decorated() const;

    QString m_text;
    TextStyle m_style;
    std::optional<QColor> m_linkColor;
    bool m_rich = false;
};
