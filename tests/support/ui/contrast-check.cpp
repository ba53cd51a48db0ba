#include "contrast-check.h"

#include "ui/controls/button/button-wrapper.widget.h"
#include "ui/controls/text/text-label.widget.h"
#include "ui/theme/readable-colors.h"

#include <QHash>
#include <QImage>
#include <QWidget>
#include <algorithm>
#include <optional>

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

// The colour the text was drawn in, as it stands in the picture: the one that stands out most from
// the background among the colours of a fair share of the ink (edges are blends of the two). A
// widget may paint its labels again in another colour, so the label's own style is not enough.
std::optional<QColor> inkColour(const QImage &picture, const QRect &area, const QColor &background)
{
    QHash<QRgb, int> counts;
    int ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (const QRgb pixel = picture.pixel(x, y); pixel != background.rgb()) {
                ++counts[pixel];
                ++ink;
            }
    std::optional<QColor> best;
    double bestRatio = 0;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        if (it.value() < std::max(3, ink / 50))
            continue;
        const double ratio = ReadableColors::contrast(QColor::fromRgb(it.key()), background);
        if (ratio > bestRatio) {
            bestRatio = ratio;
            best = QColor::fromRgb(it.key());
        }
    }
    return best;
}

// A text that is not meant to be read now: one under a dialog's barrier (what covers its middle is
// neither the label nor a widget around it), or the label of a disabled control or of a button that
// does not react, which may be faint.
bool outOfPlay(QWidget *root, TextLabelWidget *label)
{
    if (!label->isEnabled())
        return true;
    const QWidget *top = root->childAt(label->mapTo(root, label->rect().center()));
    if (top && top != label && !label->isAncestorOf(top) && !top->isAncestorOf(label))
        return true;
    for (QWidget *up = label->parentWidget(); up && up != root; up = up->parentWidget())
        if (auto *button = qobject_cast<ButtonWrapperWidget *>(up); button && !button->isReactive())
            return true;
    return false;
}

} // namespace

QStringList lowContrastTexts(QWidget *root)
{
    const QImage picture = root->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const double scale = root->devicePixelRatioF();
    QStringList problems;
    for (TextLabelWidget *label : root->findChildren<TextLabelWidget *>()) {
        if (!label->isVisibleTo(root) || label->text().trimmed().isEmpty() || label->visibleRegion().isEmpty()
            || outOfPlay(root, label))
            continue;
        const QRect area = QRect(QPointF(QPointF(label->mapTo(root, QPoint(0, 0))) * scale).toPoint(),
            QSizeF(QSizeF(label->size()) * scale).toSize())
                               .intersected(picture.rect());
        if (area.isEmpty())
            continue;
        const QColor background = mostCommonColour(picture, area);
        const QColor text = inkColour(picture, area, background)
                                .value_or(ReadableColors::over(label->style().resolvedColor(), background));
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
