#pragma once

#include "ui/controls/ink-well/tappable.widget.h"

#include <QColor>
#include <functional>

class IconWidget;
class TextLabelWidget;

// One of the two big choices of the download screen: a rounded area with the circled
// arrow and a text, highlighted in its accent colour under the pointer (or while told to,
// as the drop area is while a file is dragged over the screen). A click runs its action.
class DownloadAreaWidget : public TappableWidget {
    Q_OBJECT
public:
    enum class Kind { download, drop };

    DownloadAreaWidget(Kind kind, std::function<void()> onTap, QWidget *parent = nullptr);

    void setForcedHighlight(bool on);
    bool isHighlighted() const;
    QColor accent() const;
    TextLabelWidget *label() const { return m_label; }
    IconWidget *icon() const { return m_icon; }

protected:
    void tap() override;
    void interactionChanged() override;
    void paintEvent(QPaintEvent *event) override;

private:
    void restyle();
    // The light wash behind the area while it is highlighted, and the background it makes.
    static QColor wash();
    static QColor washedBackground();

    Kind m_kind;
    std::function<void()> m_onTap;
    bool m_forcedHighlight = false;
    IconWidget *m_icon;
    TextLabelWidget *m_label;
};
