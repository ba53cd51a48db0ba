#include "ui/screens/sites/changes-popup/file-list.widget.h"

#include "ui/controls/checkbox/painted-checkbox.widget.h"
#include "ui/theme/current-theme.h"
#include "ui/theme/text-style-helpers.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <algorithm>

namespace {

constexpr int kSidePadding = 12;
constexpr int kTextLeft = kSidePadding + 18 + 12;

} // namespace

FileListWidget::FileListWidget(QWidget *parent)
    : QListView(parent)
{
    setFixedHeight(boxHeight);
    setFrameShape(QFrame::NoFrame);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(rowHeight / 2);
    setMouseTracking(true);
    setViewportMargins(1, 1, 1, 1);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    CurrentTheme::follow(this, [this] {
        update();
        viewport()->update();
    });
}

bool FileListWidget::event(QEvent *event)
{
    // paintEvent() draws the rows on the viewport; the box's own paint event is the frame
    // around it, where the border lies.
    if (event->type() != QEvent::Paint)
        return QListView::event(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ThemeColorsX::themeColors().tooltipBorder, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    return true;
}

FileRowDelegate::FileRowDelegate(bool wholeRowClickable, std::function<void(int row)> toggle, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_wholeRowClickable(wholeRowClickable)
    , m_toggle(std::move(toggle))
{
}

QRect FileRowDelegate::checkboxRect(const QRect &row)
{
    return QRect(row.left() + kSidePadding, row.top() + (row.height() - 18) / 2, 18, 18);
}

QSize FileRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return QSize(0, FileListWidget::rowHeight);
}

void FileRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const ThemeColorsExtension &colors = ThemeColorsX::themeColors();
    const QRect row = option.rect;
    painter->save();
    if (option.state & QStyle::State_MouseOver)
        painter->fillRect(row.adjusted(0, 0, -1, 0), colors.hover);

    paintCheckbox(painter, checkboxRect(row), index.data(FileRow::selected).toBool(),
        index.data(FileRow::checkColor).value<QColor>());

    const int textWidth = row.width() - kTextLeft - kSidePadding;
    const TextStyle pathStyle = TextStyle().smallSize().mediumWeight().buttonTextColor();
    const QFont pathFont = pathStyle.font();
    const QFontMetrics pathMetrics(pathFont);
    // Painted as plain text: a file name is never read as markup.
    const QString path = pathMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textWidth);
    painter->setFont(pathFont);
    painter->setPen(pathStyle.resolvedColor());
    const int pathTop = row.top() + 8;
    painter->drawText(QRect(row.left() + kTextLeft, pathTop, textWidth, pathMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter, path);

    const TextStyle noteStyle = TextStyle().extraSmallText().regularWeight();
    const QFont strongFont = noteStyle.mediumWeight().font();
    const QFont noteFont = noteStyle.font();
    const int noteTop = pathTop + pathMetrics.height() + 4;
    int x = row.left() + kTextLeft;
    const int right = row.left() + kTextLeft + textWidth;
    painter->setPen(noteStyle.resolvedColor());
    const QString strong = index.data(FileRow::strongNote).toString();
    if (!strong.isEmpty()) {
        const QFontMetrics strongMetrics(strongFont);
        const QString shown = strongMetrics.elidedText(strong, Qt::ElideRight, right - x);
        painter->setFont(strongFont);
        painter->drawText(
            QRect(x, noteTop, right - x, strongMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
        x += strongMetrics.horizontalAdvance(shown) + strongMetrics.horizontalAdvance(QLatin1Char(' ')) * 2;
    }
    if (x < right) {
        const QFontMetrics noteMetrics(noteFont);
        painter->setFont(noteFont);
        painter->drawText(QRect(x, noteTop, right - x, noteMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
            noteMetrics.elidedText(index.data(FileRow::note).toString(), Qt::ElideRight, right - x));
    }
    painter->restore();
}

bool FileRowDelegate::editorEvent(
    QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        if (!m_wholeRowClickable && !checkboxRect(option.rect).adjusted(-6, -6, 6, 6).contains(mouse->pos()))
            return false;
        m_toggle(index.row());
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key != Qt::Key_Space && key != Qt::Key_Select)
            return false;
        m_toggle(index.row());
        return true;
    }
    return false;
}

DialogScrollArea::DialogScrollArea(QWidget *content, int preferredWidth, QWidget *parent)
    : QScrollArea(parent)
    , m_preferredWidth(preferredWidth)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setWidget(content);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
}

QSize DialogScrollArea::sizeHint() const
{
    // The whole content when there is room; the frame shrinks it, and it scrolls, when not.
    return QSize(std::max(m_preferredWidth, widget()->minimumSizeHint().width()), widget()->sizeHint().height());
}

QSize DialogScrollArea::minimumSizeHint() const
{
    return QSize(widget()->minimumSizeHint().width(), 160);
}
