#pragma once

#include "core/compare/file-comparison.model.h"

#include <QFontMetrics>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

// One line of the compare view wrapped into its text column: the pieces it is painted in, one
// under the other, and where its changed words fall in them.
class WrappedLine {
public:
    WrappedLine(const DiffLine &line, const QString &shown, int columns);

    const DiffLine &line() const { return *m_line; }
    int pieceCount() const { return int(m_starts.size()); }
    QString piece(int index) const;
    QStringList pieces() const;
    // Where the span is painted when the first piece's text starts at `origin`, one rectangle
    // for each piece the span touches; each `lineHeight` tall with a pixel to spare above and
    // below, so neighbouring lines' marks never touch.
    QList<QRect> spanRects(const ChangedSpan &span, QPoint origin, const QFontMetrics &metrics, int lineHeight) const;

private:
    const DiffLine *m_line;
    QString m_shown;
    QList<int> m_starts;
};
