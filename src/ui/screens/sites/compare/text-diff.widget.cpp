#include "ui/screens/sites/compare/text-diff.widget.h"

#include "ui/theme/current-theme.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace {

constexpr int kTabWidth = 4;
constexpr int kTextGap = 6;

// A tab shows as four spaces: every character keeps one column, so spans and scrolling stay
// simple arithmetic.
int column(const QString &text, int index)
{
    index = std::clamp(index, 0, int(text.size()));
    return index + (kTabWidth - 1) * int(QStringView(text).left(index).count(QLatin1Char('\t')));
}

QString shown(const QString &text)
{
    if (!text.contains(QLatin1Char('\t')))
        return text;
    QString expanded = text;
    return expanded.replace(QLatin1Char('\t'), QString(kTabWidth, QLatin1Char(' ')));
}

int digits(int number)
{
    int count = 1;
    while (number >= 10) {
        number /= 10;
        ++count;
    }
    return count;
}

} // namespace

TextDiffWidget::TextDiffWidget(QList<DiffHunk> hunks, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_hunks(std::move(hunks))
{
    setAccessibleName(QStringLiteral("Differences"));
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);

    int widestNumber = 1;
    for (int hunk = 0; hunk < m_hunks.size(); ++hunk) {
        m_rows << Row {.hunk = hunk};
        const QList<DiffLine> &lines = m_hunks.at(hunk).lines;
        qsizetype at = 0;
        while (at < lines.size()) {
            const DiffLine &first = lines.at(at);
            if (first.kind == DiffLine::Kind::context) {
                m_lines << first;
                m_rows << Row {.local = int(m_lines.size() - 1), .remote = int(m_lines.size() - 1)};
                ++at;
                continue;
            }
            // A run of changes: the removed lines face the added ones, pair by pair.
            QList<int> removed;
            QList<int> added;
            for (; at < lines.size() && lines.at(at).kind != DiffLine::Kind::context; ++at) {
                m_lines << lines.at(at);
                (lines.at(at).kind == DiffLine::Kind::removed ? removed : added) << int(m_lines.size() - 1);
            }
            for (qsizetype pair = 0; pair < std::max(removed.size(), added.size()); ++pair)
                m_rows << Row {.local = pair < removed.size() ? removed.at(pair) : -1,
                    .remote = pair < added.size() ? added.at(pair) : -1};
        }
    }
    for (const DiffLine &line : std::as_const(m_lines)) {
        widestNumber = std::max({widestNumber, line.localNumber, line.remoteNumber});
        m_widestColumns = std::max(m_widestColumns, column(line.text, int(line.text.size())));
    }
    m_numberDigits = digits(widestNumber);
    measure();
    CurrentTheme::follow(this, [this] { viewport()->update(); });
}

void TextDiffWidget::measure()
{
    m_font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    m_font.setPixelSize(12);
    const QFontMetrics metrics(m_font);
    m_charWidth = std::max(1, metrics.horizontalAdvance(QLatin1Char('0')));
    m_rowHeight = metrics.height() + 4;
    updateScrollBars();
}

QString TextDiffWidget::hunkHeader(int hunk) const
{
    const DiffHunk &h = m_hunks.at(hunk);
    return QStringLiteral("@@ -%1,%2 +%3,%4 @@")
        .arg(h.localStart)
        .arg(h.localCount)
        .arg(h.remoteStart)
        .arg(h.remoteCount);
}

const DiffLine *TextDiffWidget::line(int row, Side side) const
{
    if (row < 0 || row >= m_rows.size())
        return nullptr;
    const int index = side == Side::local ? m_rows.at(row).local : m_rows.at(row).remote;
    return index >= 0 ? &m_lines.at(index) : nullptr;
}

QSize TextDiffWidget::sizeHint() const
{
    const int rows = std::min(int(m_rows.size()), 40);
    return QSize(860, rows * m_rowHeight + horizontalScrollBar()->sizeHint().height() + 2);
}

void TextDiffWidget::scrollToRow(int row)
{
    verticalScrollBar()->setValue(row);
}

QRect TextDiffWidget::paneRect(Side side, int y) const
{
    const int half = viewport()->width() / 2;
    return side == Side::local ? QRect(0, y, half, m_rowHeight)
                               : QRect(half + 1, y, viewport()->width() - half - 1, m_rowHeight);
}

QRect TextDiffWidget::textRect(Side side, int y) const
{
    const QRect pane = paneRect(side, y);
    const int gutter = gutterWidth();
    return pane.adjusted(gutter + kTextGap, 0, -2, 0);
}

TextDiffWidget::Visible TextDiffWidget::visiblePart(const DiffLine &line, const QRect &text) const
{
    const int offset = horizontalScrollBar()->value();
    Visible visible;
    visible.firstColumn = offset / m_charWidth;
    visible.x = text.left() - offset % m_charWidth;
    const int columns = text.width() / m_charWidth + 2;
    // Only the columns in view are laid out, however long the line (minified files are one line).
    if (line.text.contains(QLatin1Char('\t')))
        visible.text = shown(line.text).mid(visible.firstColumn, columns);
    else
        visible.text = line.text.mid(visible.firstColumn, columns);
    return visible;
}

QRect TextDiffWidget::spanRectIn(
    const DiffLine &line, const ChangedSpan &span, const QRect &text, const Visible &visible) const
{
    const QFontMetrics metrics(m_font);
    const auto xAt = [&](int index) {
        const int inView = std::clamp(column(line.text, index) - visible.firstColumn, 0, int(visible.text.size()));
        return visible.x + metrics.horizontalAdvance(visible.text.left(inView));
    };
    const int left = xAt(span.start);
    const int right = xAt(span.start + span.length);
    return QRect(left, text.top() + 1, right - left, text.height() - 2).intersected(text);
}

QRect TextDiffWidget::spanRect(int row, Side side, int span) const
{
    const int first = verticalScrollBar()->value();
    const DiffLine *shownLine = line(row, side);
    if (!shownLine || span < 0 || span >= shownLine->changed.size() || row < first)
        return {};
    const int y = (row - first) * m_rowHeight;
    if (y >= viewport()->height())
        return {};
    const QRect text = textRect(side, y);
    return spanRectIn(*shownLine, shownLine->changed.at(span), text, visiblePart(*shownLine, text));
}

void TextDiffWidget::updateScrollBars()
{
    const int visibleRows = std::max(1, viewport()->height() / m_rowHeight);
    verticalScrollBar()->setRange(0, std::max(0, int(m_rows.size()) - visibleRows));
    verticalScrollBar()->setPageStep(visibleRows);
    verticalScrollBar()->setSingleStep(1);
    const int textWidth = std::max(1, textRect(Side::local, 0).width());
    horizontalScrollBar()->setRange(0, std::max(0, (m_widestColumns + 1) * m_charWidth - textWidth));
    horizontalScrollBar()->setPageStep(textWidth);
    horizontalScrollBar()->setSingleStep(m_charWidth * 4);
}

void TextDiffWidget::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
    if (!m_placed && viewport()->width() > 0) {
        m_placed = true;
        showFirstChange();
    }
}

void TextDiffWidget::showFirstChange()
{
    for (const Row &row : std::as_const(m_rows)) {
        for (const int index : {row.local, row.remote}) {
            if (index < 0 || m_lines.at(index).changed.isEmpty())
                continue;
            const DiffLine &line = m_lines.at(index);
            const ChangedSpan &span = line.changed.first();
            const int end = column(line.text, span.start + span.length);
            const int textWidth = textRect(Side::local, 0).width();
            if (end * m_charWidth > textWidth)
                // A few columns of what comes before the change stay in view, for context.
                horizontalScrollBar()->setValue((column(line.text, span.start) - 8) * m_charWidth);
            return;
        }
    }
}

void TextDiffWidget::scrollContentsBy(int, int)
{
    viewport()->update();
}

void TextDiffWidget::paintSide(QPainter &painter, Side side, int lineIndex, int y) const
{
    const ThemeColorsExtension &colors = ThemeColorsX::themeColors();
    const QRect pane = paneRect(side, y);
    const int gutterRight = pane.left() + gutterWidth();
    painter.fillRect(QRect(pane.left(), y, gutterRight - pane.left(), m_rowHeight), colors.diffGutter);
    if (lineIndex < 0) {
        // No line on this side: the other side's was removed or added here.
        painter.fillRect(QRect(gutterRight, y, pane.right() - gutterRight + 1, m_rowHeight), colors.diffGutter);
        return;
    }
    const DiffLine &line = m_lines.at(lineIndex);
    const bool removed = line.kind == DiffLine::Kind::removed;
    const bool added = line.kind == DiffLine::Kind::added;
    if (removed || added)
        painter.fillRect(QRect(gutterRight, y, pane.right() - gutterRight + 1, m_rowHeight),
            removed ? colors.diffRemoved : colors.diffAdded);

    const int number = side == Side::local ? line.localNumber : line.remoteNumber;
    painter.setPen(colors.text);
    painter.drawText(QRect(pane.left(), y, gutterRight - pane.left() - 6, m_rowHeight),
        Qt::AlignRight | Qt::AlignVCenter, QString::number(number));

    const QRect text = textRect(side, y);
    const Visible visible = visiblePart(line, text);
    for (const ChangedSpan &span : line.changed)
        painter.fillRect(
            spanRectIn(line, span, text, visible), removed ? colors.diffRemovedWord : colors.diffAddedWord);
    painter.save();
    painter.setClipRect(text);
    painter.setPen(colors.buttonText);
    painter.drawText(QRect(visible.x, y, text.right() - visible.x + m_charWidth, m_rowHeight),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, visible.text);
    painter.restore();
}

void TextDiffWidget::paintEvent(QPaintEvent *)
{
    const ThemeColorsExtension &colors = ThemeColorsX::themeColors();
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), colors.bg);
    painter.setFont(m_font);
    const int first = verticalScrollBar()->value();
    const int last = std::min(int(m_rows.size()), first + viewport()->height() / m_rowHeight + 1);
    for (int row = first; row < last; ++row) {
        const int y = (row - first) * m_rowHeight;
        const Row &shownRow = m_rows.at(row);
        if (shownRow.isHeader()) {
            painter.fillRect(QRect(0, y, viewport()->width(), m_rowHeight), colors.diffGutter);
            painter.setPen(colors.text);
            painter.drawText(QRect(8, y, viewport()->width() - 16, m_rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                hunkHeader(shownRow.hunk));
            continue;
        }
        paintSide(painter, Side::local, shownRow.local, y);
        paintSide(painter, Side::remote, shownRow.remote, y);
        painter.fillRect(QRect(viewport()->width() / 2, y, 1, m_rowHeight), colors.divider);
    }
}
