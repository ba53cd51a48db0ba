/*
 * A small fixed-size busy indicator whose animation is tied to the widget's show and hide events.
 */
#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

// An endlessly turning arc: the busy state of buttons.
class ProgressCircleWidget : public QWidget {
    Q_OBJECT
public:
    explicit ProgressCircleWidget(int size = 16, double stroke = 2, QWidget *parent = nullptr);
    void setColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // Child of this widget, which deletes it; its current value sets the arc's angle and length.
    QVariantAnimation *m_spin;
    QColor m_color = Qt::black;
    double m_stroke;
};
