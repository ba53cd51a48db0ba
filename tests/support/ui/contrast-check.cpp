#include "contrast-check.h"

#include "ui/controls/text/text-label.widget.h"
#include "ui/theme/readable-colors.h"

#include <QHash>
#include <QImage>
#include <QWidget>

namespace {

QColor mostCommonColour(const QImage &picture, const QRect &area)
{
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[picture.pixel(x, y)];
    QRgb best = 0;
    int bestCount = -1;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        if (it.value() > bestCount) {
            best = it.key();
            bestCount = it.value();
        }
    return QColor::fromRgb(best);
}

} // namespace

QStringList lowContrastTexts(QWidget *root)
{
    const QImage picture = root->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const double scale = root->devicePixelRatioF();
    QStringList problems;
    for (TextLabelWidget *label : root->findChildren<TextLabelWidget *>()) {
        if (!label->isVisibleTo(root) || label->text().trimmed().isEmpty() || label->visibleRegion().isEmpty())
            continue;
        const QRect area = QRect(QPointF(QPointF(label->mapTo(root, QPoint(0, 0))) * scale).toPoint(),
            QSizeF(QSizeF(label->size()) * scale).toSize())
                               .intersected(picture.rect());
        if (area.isEmpty())
            continue;
        const QColor background = mostCommonColour(picture, area);
        const QColor text = ReadableColors::over(label->style().resolvedColor(), background);
        const QFont font = label->style().font();
        const double pixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 4 / 3;
        const bool large = pixels >= 24 || (pixels >= 18.66 && font.weight() >= QFont::Bold);
        const double ratio = ReadableColors::contrast(text, background);
        if (ratio < (large ? 3.0 : 4.5))
            problems << QStringLiteral("\"%1\": %2 on %3 is %4:1")
                            .arg(label->text().left(40), text.name(), background.name())
                            .arg(ratio, 0, 'f', 2);
    }
    return problems;
}
