/*
 * Paints a packaged picture by rendering it to an off-screen image and drawing that image turned
 * about the widget's centre. Setters store their value and ask for a repaint; those that can
 * change the size hint also call updateGeometry, so layouts measure again. SVG files share parsed
 * renderers, while other formats are read from their resource on each use.
 */
#include "ui/controls/icon/icon.widget.h"

#include <QHash>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <memory>

namespace {
QSvgRenderer *rendererFor(const QString &assetPath)
{
    // Renderers live as long as the process, one per path, so callers only borrow the pointer. The
    // map has no lock, which keeps render and naturalSize to one thread for SVG files.
    static QHash<QString, std::shared_ptr<QSvgRenderer>> cache;
    auto it = cache.find(assetPath);
    if (it == cache.end())
        it = cache.insert(assetPath, std::make_shared<QSvgRenderer>(resourcePathOf(assetPath)));
    return it->get();
}

bool isSvg(const QString &assetPath)
{
    return assetPath.endsWith(QLatin1String(".svg"));
}

// A 20x10 drawing in a 40x40 box becomes 40x20 at (0, 10) with contain, and 80x40 at (-20, 0) with
// cover, where the clip in render cuts the overhang. Without a natural size there are no
// proportions to keep, so the whole box is used.
QRectF fitted(const QSizeF &natural, const QSizeF &box, BoxFit fit)
{
    if (fit == BoxFit::fill || natural.isEmpty())
        return QRectF(QPointF(0, 0), box);
    const QSizeF scaled
        = natural.scaled(box, fit == BoxFit::contain ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding);
    return QRectF(QPointF((box.width() - scaled.width()) / 2, (box.height() - scaled.height()) / 2), scaled);
}
} // namespace

IconWidget::IconWidget(ImageAsset asset, QWidget *parent)
    : IconWidget(::assetPath(asset), parent)
{
}

IconWidget::IconWidget(const QString &assetPath, QWidget *parent)
    : QWidget(parent)
    , m_assetPath(assetPath)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void IconWidget::setAsset(ImageAsset asset)
{
    setAssetPath(::assetPath(asset));
}

void IconWidget::setAssetPath(const QString &path)
{
    if (path == m_assetPath)
        return;
    m_assetPath = path;
    updateGeometry();
    update();
}

void IconWidget::setIconSize(std::optional<double> width, std::optional<double> height)
{
    m_width = width;
    m_height = height;
    updateGeometry();
    update();
}

void IconWidget::setFit(BoxFit fit)
{
    // The size hint does not depend on the fit, so a repaint is enough.
    m_fit = fit;
    update();
}

void IconWidget::setQuarterTurns(int turns)
{
    // A C++ remainder keeps the dividend's sign, so -1 stays -1, then becomes 3 after adding 4.
    // The result is within 0 to 3.
    m_quarterTurns = ((turns % 4) + 4) % 4;
    updateGeometry();
    update();
}

void IconWidget::setTint(std::optional<QColor> tint)
{
    m_tint = tint;
    update();
}

QSizeF IconWidget::naturalSize(const QString &assetPath)
{
    if (isSvg(assetPath)) {
        const QRectF box = rendererFor(assetPath)->viewBoxF();
        return box.isEmpty() ? QSizeF(rendererFor(assetPath)->defaultSize()) : box.size();
    }
    return QImageReader(resourcePathOf(assetPath)).size();
}

QSizeF IconWidget::boxSize() const
{
    const QSizeF natural = naturalSize(m_assetPath);
    // A 20x10 drawing has ratio 2, so a width of 30 alone gives 30x15. An unreadable image reports
    // a negative height and gets ratio 1.
    const double ratio = natural.height() > 0 ? natural.width() / natural.height() : 1;
    if (m_width && m_height)
        return {*m_width, *m_height};
    if (m_width)
        return {*m_width, *m_width / ratio};
    if (m_height)
        return {*m_height * ratio, *m_height};
    return natural;
}

QSize IconWidget::sizeHint() const
{
    const QSizeF box = boxSize();
    const QSize rounded(qCeil(box.width()), qCeil(box.height()));
    return m_quarterTurns % 2 ? rounded.transposed() : rounded;
}

QImage IconWidget::render(
    const QString &assetPath, const QSizeF &size, qreal dpr, BoxFit fit, std::optional<QColor> tint)
{
    QImage image((size * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // An empty size gives a null image, which a painter cannot draw on.
    if (image.isNull())
        return image;
    {
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        painter.scale(dpr, dpr);
        painter.setClipRect(QRectF(QPointF(0, 0), size));
        const QRectF target = fitted(naturalSize(assetPath), size, fit);
        if (isSvg(assetPath))
            rendererFor(assetPath)->render(&painter, target);
        else
            painter.drawImage(target, QImage(resourcePathOf(assetPath)));
        if (tint) {
            // SourceIn takes the tint's colour but multiplies its alpha by what is already drawn,
            // so clear areas stay clear and soft edges survive.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(QRectF(QPointF(0, 0), size), *tint);
        }
    }
    // Set after drawing, because a painter scales by an image's ratio itself and would add that to
    // the explicit scale above.
    image.setDevicePixelRatio(dpr);
    return image;
}

void IconWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The drawing is fitted into its own box; a quarter turn swaps the box's sides.
    const QSizeF box = m_quarterTurns % 2 ? QSizeF(size()).transposed() : QSizeF(size());
    // The key must name everything render depends on. Turns are absent because they are applied to
    // the finished image below.
    const QString key = QStringLiteral("%1|%2x%3|%4|%5|%6")
                            .arg(m_assetPath)
                            .arg(box.width())
                            .arg(box.height())
                            .arg(devicePixelRatioF())
                            .arg(int(m_fit))
                            .arg(m_tint ? m_tint->name(QColor::HexArgb) : QString());
    if (key != m_renderedKey) {
        m_rendered = render(m_assetPath, box, devicePixelRatioF(), m_fit, m_tint);
        m_renderedKey = key;
    }
    const QImage &image = m_rendered;
    // A 20x40 widget turned once has a 40x20 box, drawn from (-20, -10) around the centre, which
    // the rotation lays exactly over the widget.
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(90.0 * m_quarterTurns);
    painter.drawImage(QPointF(-box.width() / 2, -box.height() / 2), image);
}
