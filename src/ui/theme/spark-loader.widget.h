#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

// The animated logo shown while a refresh runs: a bright band sweeps down the bolt
// once every 1400 ms, for as long as the loader is shown.
class SparkLoader : public QWidget {
    Q_OBJECT
public:
    static constexpr double loaderWidth = 31.6176;
    static constexpr double loaderHeight = 25;
    static constexpr int cycleMs = 1400;

    explicit SparkLoader(QWidget *parent = nullptr);

    QSize sizeHint() const override { return QSize(32, 25); }
    double progress() const { return m_progress; }
    // Paints the frame for animation value `t` (0 … 1) into a box of `size`.
    static void paintFrame(QPainter &painter, const QSizeF &size, double t, const QColor &letterColor);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor letterColor() const;
    QVariantAnimation *m_animation;
    double m_progress = 0;
    QColor m_paintedLetter;
};
