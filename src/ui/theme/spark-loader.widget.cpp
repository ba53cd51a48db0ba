/*
 * Paints the logo with a light band running down its bolt, driven by a looping animation from 0 to
 * 1. Each new value is stored in m_progress and requests a repaint, and paintEvent() hands it to
 * the static paintFrame(), which depends on its arguments alone. The animation runs only between
 * the show and hide events.
 */
#include "ui/theme/spark-loader.widget.h"

#include "ui/theme/current-theme.h"
#include "ui/theme/logo-shape.h"

#include <QLinearGradient>
#include <QPainter>
#include <QVariantAnimation>

SparkLoader::SparkLoader(QWidget *parent)
    : QWidget(parent)
    , m_animation(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
    m_animation->setDuration(cycleMs);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        const double t = value.toDouble();
        if (t == m_progress && letterColor() == m_paintedLetter)
            return;
        m_progress = t;
        update();
    });
    // Covers a theme change between animation values; m_paintedLetter holds the colour last drawn,
    // so a change that leaves it the same costs no repaint.
    CurrentTheme::follow(this, [this] {
        if (letterColor() != m_paintedLetter)
            update();
    });
}

QColor SparkLoader::letterColor() const
{
    return CurrentTheme::instance().isDark() ? QColor(Qt::white) : QColor::fromRgba(0xFF1D1D1D);
}

void SparkLoader::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_animation->start();
}

void SparkLoader::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_animation->stop();
}

void SparkLoader::paintFrame(QPainter &painter, const QSizeF &size, double t, const QColor &letterColor)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size.width() / LogoShape::designWidth, size.height() / LogoShape::designHeight);
    painter.fillPath(LogoShape::letter(), letterColor);
    const QPainterPath bolt = LogoShape::bolt();
    painter.fillPath(bolt, QColor::fromRgba(0xFF00BA4F));

    // The sweep starts just above the bolt and ends just below it: t = 0 covers y -34 to 0, t =
    // 0.5 covers 0 to 34, t = 1 covers 34 to 68. The jump back to 0 is therefore not seen.
    const double top = t * 68 - 34;
    const QRectF sweep(QPointF(20, top), QPointF(44, top + 34));
    QLinearGradient gradient(sweep.topLeft(), sweep.bottomLeft());
    const QColor dim = QColor::fromRgba(0x3F00BA4F);
    const QColor glow = QColor::fromRgba(0xD9AAFFCC);
    gradient.setStops({{0.0, dim}, {0.3, dim}, {0.42, glow}, {0.46, Qt::white}, {0.54, Qt::white}, {0.58, glow},
        {0.7, dim}, {1.0, dim}});
    // Set after the scaling, so the clip is in design units; it keeps the sweep's rectangle off
    // the letter and the background.
    painter.setClipPath(bolt);
    painter.fillRect(sweep, gradient);
    painter.restore();
}

void SparkLoader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    m_paintedLetter = letterColor();
    paintFrame(painter, QSizeF(loaderWidth, loaderHeight), m_progress, m_paintedLetter);
}
