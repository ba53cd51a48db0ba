/*
 * Draws the list of files and handles mouse, keyboard and screen reader input for its rows.
 * FileListWidget keeps the focus state, including whether the current row's checkbox or its
 * "Compare" has the keyboard, and paints the border. FileRowDelegate reads the FileRow roles from
 * the model, paints each row and reports clicks through callbacks. Painting and hit testing share
 * compareRect() and checkboxRect(), so what is drawn and what reacts stay in the same place.
 * DialogScrollArea is separate: it lets a dialog's content scroll when the window is too low.
 */
#include "ui/screens/sites/changes-popup/file-list.widget.h"

#include "ui/controls/accessibility/check-list.accessible.h"
#include "ui/controls/checkbox/painted-checkbox.widget.h"
#include "ui/controls/ink-well/keyboard-use.gui.h"
#include "ui/controls/ink-well/tappable.widget.h"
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
// Text starts after the side padding, the 18 pixel checkbox and a 12 pixel gap: 12 + 18 + 12 = 42.
constexpr int kTextLeft = kSidePadding + 18 + 12;
constexpr int kCompareWidth = 86;
constexpr int kCompareHeight = 26;
constexpr int kFailedCompareTop = 6;

// The keyboard's place in the row, drawn in the theme's text colour like every control's ring.
void paintFocusRing(QPainter *painter, const QRectF &box, double radius)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(ThemeColorsX::themeColors().text, TappableWidget::focusRingWidth));
    painter->setBrush(Qt::NoBrush);
    // A stroke is centred on its path, so the path is moved inwards to keep the ring inside the
    // box.
    const double inset = TappableWidget::focusRingWidth / 2;
    painter->drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), radius, radius);
    painter->restore();
}

void paintCompare(QPainter *painter, const QRect &box, bool busy)
{
    const ThemeColorsExtension &colors = ThemeColorsX::themeColors();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(colors.buttonBorder, 1));
    painter->setBrush(colors.buttonBack);
    // The half pixel puts the centre of the 1 pixel line in the middle of a pixel, which keeps the
    // straight edges sharp.
    painter->drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    const TextStyle style = TextStyle().extraSmallText().mediumWeight();
    painter->setFont(style.font());
    painter->setPen(busy ? colors.text : colors.buttonText);
    painter->drawText(box, Qt::AlignCenter, busy ? QStringLiteral("Comparing…") : QStringLiteral("Compare"));
    painter->restore();
}

} // namespace

FileListWidget::FileListWidget(QWidget *parent)
    : QListView(parent)
{
    setFixedHeight(boxHeight);
    KeyboardUse::watch();
    setFrameShape(QFrame::NoFrame);
    // Lets the view measure one row and reuse the result for long lists. It holds because the
    // delegate's sizeHint() gives every row the same height.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(rowHeight / 2);
    // Without tracking, the pointer would be reported only while a button is held, and rows could
    // not light up on hover.
    setMouseTracking(true);
    // Leaves one pixel on each side for the border that event() paints around the viewport.
    setViewportMargins(1, 1, 1, 1);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // Both need a repaint: the border belongs to the widget, the rows to its viewport.
    CurrentTheme::follow(this, [this] {
        update();
        viewport()->update();
    });
    // To a screen reader each row is a check box reading its path and notes, with its
    // "Compare" as a button of its own.
    CheckListAccessible::install(this,
        {.checkedRole = FileRow::selected,
            .name =
                [](const QModelIndex &index) {
                    QStringList parts {index.data(Qt::DisplayRole).toString()};
                    // The strong note comes before the plain one, and empty notes add no comma.
                    // Path "a.txt", strong note "Deleted locally" and an empty note read as
                    // "a.txt, Deleted locally".
                    for (const int role : {int(FileRow::strongNote), int(FileRow::note)}) {
                        const QString note = index.data(role).toString().trimmed();
                        if (!note.isEmpty())
                            parts << note;
                    }
                    return parts.join(QStringLiteral(", "));
                },
            .buttonLabel =
                [this](const QModelIndex &index) {
                    if (!m_compareEnabled)
                        return QString();
                    switch (FileRow::Compare(index.data(FileRow::compare).toInt())) {
                    case FileRow::Compare::ready:
                        return QStringLiteral("Compare");
                    case FileRow::Compare::busy:
                        return QStringLiteral("Comparing…");
                    case FileRow::Compare::none:
                        break;
                    }
                    return QString();
                },
            .pressButton =
                [this](int row) {
                    // The state is checked again at the press, so a row that is busy or has
                    // nothing to compare emits no request.
                    const QModelIndex index = model() ? model()->index(row, 0) : QModelIndex();
                    if (m_compareEnabled && index.isValid()
                        && FileRow::Compare(index.data(FileRow::compare).toInt()) == FileRow::Compare::ready)
                        Q_EMIT compareRequested(row);
                }});
}

void FileListWidget::setCompareEnabled(bool enabled)
{
    m_compareEnabled = enabled;
    viewport()->update();
}

void FileListWidget::setCompareFocused(bool focused)
{
    if (m_compareFocused == focused)
        return;
    m_compareFocused = focused;
    viewport()->update();
}

void FileListWidget::focusCompare(int row)
{
    // Without a model or with a row out of range, the current row stays as it was, but the list
    // still takes the focus.
    const QModelIndex index = model() ? model()->index(row, 0) : QModelIndex();
    if (index.isValid()) {
        setCurrentIndex(index);
        scrollTo(index);
    }
    setCompareFocused(true);
    // Back from the compare view: a ring only for a user on the keyboard, not after a click.
    m_keyboardFocus = KeyboardUse::isActive();
    setFocus(Qt::OtherFocusReason);
}

// The checkbox and "Compare" act as two stops inside one widget. Tab on the checkbox (next true,
// flag false) moves to "Compare"; Tab again (true, true) leaves the list. Shift+Tab on "Compare"
// (false, true) returns to the checkbox, and once more (false, false) leaves. With no current row
// or with comparing off, the base class moves on at once.
bool FileListWidget::focusNextPrevChild(bool next)
{
    // Tab stops at the current row's "Compare" between its checkbox and the next control.
    if (m_compareEnabled && hasFocus() && currentIndex().isValid() && next != m_compareFocused) {
        setCompareFocused(next);
        return true;
    }
    return QListView::focusNextPrevChild(next);
}

void FileListWidget::focusInEvent(QFocusEvent *event)
{
    const Qt::FocusReason reason = event->reason();
    // Tabbing forwards enters at the checkbox, tabbing backwards at "Compare" if that is enabled,
    // matching the order in focusNextPrevChild().
    if (reason == Qt::TabFocusReason)
        setCompareFocused(false);
    else if (reason == Qt::BacktabFocusReason)
        setCompareFocused(m_compareEnabled);
    // Other reasons leave the ring flag alone, which is why focusCompare() sets it before it calls
    // setFocus().
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason)
        m_keyboardFocus = KeyboardUse::isActive();
    else if (reason == Qt::MouseFocusReason)
        m_keyboardFocus = false;
    QListView::focusInEvent(event);
}

void FileListWidget::mousePressEvent(QMouseEvent *event)
{
    // A click hides the focus ring until the next key press or keyboard focus.
    m_keyboardFocus = false;
    QListView::mousePressEvent(event);
}

void FileListWidget::keyPressEvent(QKeyEvent *event)
{
    m_keyboardFocus = true;
    const int key = event->key();
    const bool activates
        = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space || key == Qt::Key_Select;
    // Activation keys go to "Compare" only while it has the focus. Otherwise the base class gets
    // them, and it hands Space and Select to the delegate's editorEvent(), which toggles the row.
    if (compareFocused() && activates && currentIndex().isValid()) {
        event->accept();
        Q_EMIT compareRequested(currentIndex().row());
        return;
    }
    QListView::keyPressEvent(event);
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

// The compare callback may be left empty, as it is tested before use. The toggle callback is
// called without a test, so it must be set.
FileRowDelegate::FileRowDelegate(
    bool wholeRowClickable, std::function<void(int row)> toggle, QObject *parent, std::function<void(int row)> compare)
    : QStyledItemDelegate(parent)
    , m_wholeRowClickable(wholeRowClickable)
    , m_toggle(std::move(toggle))
    , m_compare(std::move(compare))
{
}

// Places the button against the right padding. For a row at x 0 and 400 wide, right() is 399, so
// the left edge is 399 - 12 - 86 + 1 = 302 and the button covers 302 to 387, leaving 12 pixels. It
// is centred vertically, except after a failure, when it moves up to make room for the message
// below.
QRect FileRowDelegate::compareRect(const QRect &row, bool failed)
{
    return QRect(row.right() - kSidePadding - kCompareWidth + 1,
        row.top() + (failed ? kFailedCompareTop : (row.height() - kCompareHeight) / 2), kCompareWidth, kCompareHeight);
}

QRect FileRowDelegate::checkboxRect(const QRect &row)
{
    // Centred by height: in a row 60 pixels high the box starts (60 - 18) / 2 = 21 pixels down.
    return QRect(row.left() + kSidePadding, row.top() + (row.height() - 18) / 2, 18, 18);
}

QSize FileRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // The width of 0 leaves the width to the view; only the height counts, and it must stay the
    // same for every row.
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

    const auto compare = FileRow::Compare(index.data(FileRow::compare).toInt());
    const QString failure = index.data(FileRow::compareFailure).toString();
    // A failure counts only while the row offers "Compare"; otherwise the row keeps its ordinary
    // notes.
    const bool failed = !failure.isEmpty() && compare != FileRow::Compare::none;
    // The delegate may be used in another kind of view; the cast then gives null and no ring is
    // drawn.
    const auto *list = qobject_cast<const FileListWidget *>(option.widget);
    const bool compareFocused = list && list->compareFocused();
    // The ring goes round "Compare" only if this row has one, and falls back to the checkbox, so
    // the keyboard's place is still visible.
    if ((option.state & QStyle::State_HasFocus) && list && list->showsFocusRing())
        paintFocusRing(painter,
            compareFocused && compare != FileRow::Compare::none
                ? QRectF(compareRect(row, failed)).adjusted(-3, -3, 3, 3)
                : QRectF(checkboxRect(row)).adjusted(-4, -4, 4, 4),
            6);
    // A 400 pixel row has 400 - 42 - 12 = 346 for text. With "Compare" this drops by 86 + 12 to
    // 248, so the text ends at 290, 12 pixels before the button at 302.
    int textWidth = row.width() - kTextLeft - kSidePadding;
    if (compare != FileRow::Compare::none) {
        paintCompare(painter, compareRect(row, failed), compare == FileRow::Compare::busy);
        textWidth -= kCompareWidth + kSidePadding;
    }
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

    if (failed) {
        // Why the comparison failed, under the path and "Compare", across the row; in full as
        // the row's tooltip when even that is too short.
        const TextStyle failureStyle = TextStyle().extraSmallText().mediumWeight().warningColor();
        const QFontMetrics failureMetrics(failureStyle.font());
        // The message lies below the button, so it can use the full width without the deduction
        // made for the path.
        const int width = row.width() - kTextLeft - kSidePadding;
        // With the row's top at 0 the raised button covers 6 to 31, so the message starts at 34.
        const int top = compareRect(row, true).bottom() + 3;
        painter->setFont(failureStyle.font());
        painter->setPen(failureStyle.resolvedColor());
        painter->drawText(QRect(row.left() + kTextLeft, top, width, failureMetrics.height()),
            Qt::AlignLeft | Qt::AlignVCenter, failureMetrics.elidedText(failure, Qt::ElideRight, width));
        // This early exit has to undo the save() itself; the two note texts are skipped because
        // the message takes their place.
        painter->restore();
        return;
    }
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
        // Both notes share one line, and the strong one may use all of it before it is cut short.
        const QString shown = strongMetrics.elidedText(strong, Qt::ElideRight, right - x);
        painter->setFont(strongFont);
        painter->drawText(
            QRect(x, noteTop, right - x, strongMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
        // Advances by the width of the text as shown, perhaps shortened, plus two spaces as a gap.
        x += strongMetrics.horizontalAdvance(shown) + strongMetrics.horizontalAdvance(QLatin1Char(' ')) * 2;
    }
    // Once the strong note has filled the line, the plain note is left out instead of being drawn
    // with no width.
    if (x < right) {
        const QFontMetrics noteMetrics(noteFont);
        painter->setFont(noteFont);
        painter->drawText(QRect(x, noteTop, right - x, noteMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
            noteMetrics.elidedText(index.data(FileRow::note).toString(), Qt::ElideRight, right - x));
    }
    painter->restore();
}

// Turns a left-button release or a Space or Select press into a callback. Returning true marks the
// event as used; false lets the view go on with it.
bool FileRowDelegate::editorEvent(
    QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        const bool hasCompare = FileRow::Compare(index.data(FileRow::compare).toInt()) != FileRow::Compare::none;
        const bool failed = !index.data(FileRow::compareFailure).toString().isEmpty();
        // Tested before the checkbox and the whole row, so a click on "Compare" never toggles the
        // file, even when there is no callback or a comparison is running.
        if (hasCompare && compareRect(option.rect, failed).contains(mouse->pos())) {
            if (m_compare)
                m_compare(index.row());
            return true;
        }
        // The box reacts 6 pixels beyond each edge, a 30 by 30 target for the 18 pixel square.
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
    // No stop of its own on the way through the dialog: Tab goes straight to its controls (and
    // scrolls them into view); a stop there showed nothing and a screen reader read nothing.
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(true);
    setWidget(content);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    // Has to follow setWidget(), which turns background filling on for the widget it is given.
    content->setAutoFillBackground(false);
}

// With a preferred width of 440 and content that needs at least 500, the hint is 500; content
// needing 300 leaves it at 440.
QSize DialogScrollArea::sizeHint() const
{
    // The whole content when there is room; the frame shrinks it, and it scrolls, when not.
    return QSize(std::max(m_preferredWidth, widget()->minimumSizeHint().width()), widget()->sizeHint().height());
}

QSize DialogScrollArea::minimumSizeHint() const
{
    // The height may shrink to 160 because the rest scrolls. The width may not go below the
    // content's minimum, since the horizontal scroll bar is off and the cut part could not be
    // reached with it.
    return QSize(widget()->minimumSizeHint().width(), 160);
}
