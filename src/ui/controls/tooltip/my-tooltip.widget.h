#pragma once

#include "ui/controls/ink-well/tappable.widget.h"
#include "ui/theme/image-asset.h"

#include <QPointer>
#include <QRectF>
#include <functional>
#include <optional>

class IconWidget;

// Where a tooltip goes: its box's top-left corner in window coordinates, its height
// without the pointer zone, and whether it opens above the icon.
struct MyTooltipPlacement {
    double left = 0;
    double top = 0;
    double height = 0;
    bool above = false;
};

// An icon with a rich-text tooltip (links inside it can be clicked) that opens while
// the pointer rests on the icon and stays while the pointer moves into it. An icon with
// a tap action is also a Tab stop: keyboard focus shows the tooltip as the pointer does,
// and Enter or Space runs the action.
class MyTooltipWidget : public TappableWidget {
    Q_OBJECT
public:
    static constexpr double tooltipWidth = 199;
    static constexpr double textWidth = 175;

    MyTooltipWidget(
        ImageAsset icon, const QString &richText, std::function<void()> onIconTap = {}, QWidget *parent = nullptr);
    ~MyTooltipWidget() override;

    IconWidget *icon() const { return m_icon; }
    void setText(const QString &richText) { m_text = richText; }
    // Where clicked links go; by default the URL launcher opens them.
    void setOnLinkTap(std::function<void(const QString &)> onLinkTap) { m_onLinkTap = std::move(onLinkTap); }

    static MyTooltipPlacement place(const QRectF &icon, const QSizeF &window, double textHeight);
    // The height of `richText` laid out 175 wide in the tooltip's text style.
    static double measureText(const QString &richText);

    // The tooltip this icon is showing, if it is still shown.
    QWidget *shownTooltip() const;

    // A screen reader reads the tooltip's text for the icon.
    QString shownText() const override;

protected:
    void tap() override;
    // An icon whose tooltip holds links is a Tab stop even without an action of its own, so the
    // links can be reached from the keyboard.
    bool takesKeyboardFocus() const override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void showTooltip();
    bool focusIsInTooltip() const;
    bool hasLinks() const;

    IconWidget *m_icon;
    QString m_text;
    std::function<void()> m_onIconTap;
    std::function<void(const QString &)> m_onLinkTap;
    QPointer<QWidget> m_tooltip;
};
