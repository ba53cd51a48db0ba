#pragma once

#include "ui/theme/font-size.h"

#include <QColor>
#include <QFont>
#include <optional>

// The colour roles text is drawn in; resolved against the current theme when drawn,
// so text follows a theme change.
// warning: the orange of problems and destructive actions, in a shade that reads as text on the
// theme's background.
// secondary: the grey of times and addresses, in a shade that reads on the theme's background.
enum class TextColorRole { text, buttonText, tooltipText, warning, secondary };

// A text style in the Inter font. The modifiers return a changed copy, so styles read
// as chains: TextStyle().smallSize().mediumWeight().buttonTextColor().
struct TextStyle {
    FontSize size = FontSize::regular;
    int weight = 500;
    TextColorRole role = TextColorRole::text;
    std::optional<QColor> color; // a fixed colour wins over the role
    bool ellipsis = false;
    double lineHeight = 0; // a multiple of the font size; 0 keeps the font's own
    bool underline = false;

    TextStyle regularWeight() const { return withWeight(400); }
    TextStyle mediumWeight() const { return withWeight(500); }
    TextStyle boldWeight() const { return withWeight(700); }
    TextStyle regularSize() const { return withSize(FontSize::regular); }
    TextStyle lSize() const { return withSize(FontSize::l); }
    TextStyle slSize() const { return withSize(FontSize::sl); }
    TextStyle smallSize() const { return withSize(FontSize::small); }
    TextStyle extraSmallText() const { return withSize(FontSize::extraSmallText); }
    // Size 12, cut with an ellipsis when it does not fit.
    TextStyle xSmallSize() const;
    TextStyle buttonTextColor() const { return withRole(TextColorRole::buttonText); }
    TextStyle tooltipTextColor() const { return withRole(TextColorRole::tooltipText); }
    TextStyle warningColor() const { return withRole(TextColorRole::warning); }
    TextStyle secondaryColor() const { return withRole(TextColorRole::secondary); }
    TextStyle withColor(const QColor &fixed) const;
    TextStyle withLineHeight(double factor) const;
    TextStyle underlined() const;

    QFont font() const;
    QColor resolvedColor() const;

private:
    TextStyle withWeight(int value) const;
    TextStyle withSize(FontSize value) const;
    TextStyle withRole(TextColorRole value) const;
};
