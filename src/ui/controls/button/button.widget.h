#pragma once

#include "ui/controls/button/button-wrapper.widget.h"

class TextLabelWidget;
class ProgressCircleWidget;

// A labelled button (small, medium-weight text, centred). While loading, the label
// keeps its space but is hidden, a progress circle turns in its place, and clicks are
// ignored, so the button never changes width.
class ButtonWidget : public ButtonWrapperWidget {
    Q_OBJECT
public:
    explicit ButtonWidget(const QString &label, std::function<void()> onTap = {}, QWidget *parent = nullptr);

    void setLabel(const QString &label);
    QString label() const;
    // Default: the theme's button text colour.
    void setTextColor(std::optional<QColor> color);
    QColor textColor() const;
    void setLoading(bool loading);
    bool isLoading() const { return m_loading; }
    bool progressVisible() const;
    QColor currentFill() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyTextColor();
    void placeProgress();

    TextLabelWidget *m_label;
    ProgressCircleWidget *m_progress;
    std::optional<QColor> m_textColor;
    bool m_loading = false;
};
