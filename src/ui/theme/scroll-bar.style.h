#pragma once

#include <QProxyStyle>

// The app's scroll bars: thin, without arrow buttons, a rounded handle in the theme's text colour
// over no track of their own (so a dark dialog keeps a dark bar), and short of the ends of their
// box so they stay inside its rounded corners. Everything else is the platform's style.
class ScrollBarStyle : public QProxyStyle {
    Q_OBJECT
public:
    static constexpr int extent = 10;
    static constexpr int endInset = 6;
    static constexpr int sliderMin = 24;

    // Over the platform style named `base`.
    explicit ScrollBarStyle(const QString &base);

    // Makes it the application's style (once; nothing without a widget application).
    static void install();

    int pixelMetric(
        PixelMetric metric, const QStyleOption *option = nullptr, const QWidget *widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl subControl,
        const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
        const QWidget *widget = nullptr) const override;
    // A scroll bar repaints with the theme's colours when they change.
    void polish(QWidget *widget) override;
    using QProxyStyle::polish;
    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
        QStyleHintReturn *returnData = nullptr) const override;
};
