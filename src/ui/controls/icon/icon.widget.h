#pragma once

#include "ui/theme/image-asset.h"

#include <QColor>
#include <QWidget>
#include <optional>

// How a drawing fills the box it is given.
enum class BoxFit { contain, cover, fill };

// One packaged SVG, drawn crisp at any scale: optional size, fit, quarter turns and a
// tint that recolours the whole drawing.
class IconWidget : public QWidget {
    Q_OBJECT
public:
    explicit IconWidget(ImageAsset asset, QWidget *parent = nullptr);
    // Any packaged SVG or PNG by its asset path ("assets/icons/close.svg").
    explicit IconWidget(const QString &assetPath, QWidget *parent = nullptr);

    void setAsset(ImageAsset asset);
    void setAssetPath(const QString &assetPath);
    QString assetPath() const { return m_assetPath; }
    // Either side may be left open; the other follows the drawing's proportions.
    void setIconSize(std::optional<double> width, std::optional<double> height);
    void setFit(BoxFit fit);
    void setQuarterTurns(int turns);
    void setTint(std::optional<QColor> tint);
    std::optional<QColor> tint() const { return m_tint; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The drawing at `size` logical pixels and `dpr` device pixels per logical pixel.
    static QImage render(const QString &assetPath, const QSizeF &size, qreal dpr, BoxFit fit = BoxFit::contain,
        std::optional<QColor> tint = std::nullopt);
    // The drawing's own size (the SVG's view box, or the image's size).
    static QSizeF naturalSize(const QString &assetPath);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QSizeF boxSize() const;

    QString m_assetPath;
    std::optional<double> m_width;
    std::optional<double> m_height;
    BoxFit m_fit = BoxFit::contain;
    int m_quarterTurns = 0;
    std::optional<QColor> m_tint;
    // The last drawing and what it was drawn for: repaints (hover, theme frames) reuse it.
    QImage m_rendered;
    QString m_renderedKey;
};
