/*
 * Cuts a line's painted text at the offsets LineWrap gives for a column count and turns changed
 * spans into rectangles over the pieces. The painted text is held as a member, but the DiffLine
 * only by pointer, so that line must outlive this object. Pieces are cut out on request from the
 * stored starts.
 */
#include "ui/screens/sites/compare/wrapped-line.h"

#include "core/screens/sites/compare/line-wrap.h"

#include <algorithm>

WrappedLine::WrappedLine(const DiffLine &line, const QString &shown, int columns)
    : m_line(&line)
    , m_shown(shown)
    , m_starts(LineWrap::starts(shown, columns))
{
}

QString WrappedLine::piece(int index) const
{
    const int start = m_starts.at(index);
    const int end = index + 1 < m_starts.size() ? m_starts.at(index + 1) : int(m_shown.size());
    return m_shown.mid(start, end - start);
}

QStringList WrappedLine::pieces() const
{
    QStringList found;
    for (int index = 0; index < pieceCount(); ++index)
        found << piece(index);
    return found;
}

QList<QRect> WrappedLine::spanRects(
    const ChangedSpan &span, QPoint origin, const QFontMetrics &metrics, int lineHeight) const
{
    // Spans count in the raw text but pieces in the painted one, where tabs are expanded, so both
    // ends are converted first.
    const int first = LineWrap::column(m_line->text, span.start);
    const int last = LineWrap::column(m_line->text, span.start + span.length);
    QList<QRect> found;
    for (int index = 0; index < pieceCount(); ++index) {
        const int start = m_starts.at(index);
        const int end = index + 1 < m_starts.size() ? m_starts.at(index + 1) : int(m_shown.size());
        const int from = std::max(first, start);
        const int to = std::min(last, end);
        // With pieces starting at 0, 10 and 20, a span from 8 to 12 marks 8–10 and 10–12 and skips
        // the third.
        if (from >= to)
            continue;
        const QString text = piece(index);
        const int left = origin.x() + metrics.horizontalAdvance(text.left(from - start));
        const int right = origin.x() + metrics.horizontalAdvance(text.left(to - start));
        found << QRect(left, origin.y() + index * lineHeight + 1, right - left, lineHeight - 2);
    }
    return found;
}
