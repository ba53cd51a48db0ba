#include "core/screens/sites/compare/line-wrap.h"

#include <algorithm>

namespace LineWrap {

QString shown(const QString &text)
{
    if (!text.contains(QLatin1Char('\t')))
        return text;
    QString expanded = text;
    return expanded.replace(QLatin1Char('\t'), QString(kTabWidth, QLatin1Char(' ')));
}

int column(const QString &text, int index)
{
    index = std::clamp(index, 0, int(text.size()));
    return index + (kTabWidth - 1) * int(QStringView(text).left(index).count(QLatin1Char('\t')));
}

namespace {

// Where the piece after the one that starts at `start` starts.
int nextStart(const QString &shown, int start, int columns)
{
    int end = start + columns;
    // A word stays whole when a space in the piece's second half lets it.
    for (int at = end; at > start + columns / 2; --at)
        if (shown.at(at - 1) == QLatin1Char(' '))
            return at;
    // Never between the halves of a character outside the Basic Multilingual Plane.
    if (shown.at(end - 1).isHighSurrogate() && end - 1 > start)
        --end;
    return end;
}

} // namespace

QList<int> starts(const QString &shown, int columns)
{
    columns = std::max(1, columns);
    QList<int> found {0};
    for (int start = 0; int(shown.size()) - start > columns;) {
        start = nextStart(shown, start, columns);
        found << start;
    }
    return found;
}

int count(const QString &shown, int columns)
{
    columns = std::max(1, columns);
    int pieces = 1;
    for (int start = 0; int(shown.size()) - start > columns; ++pieces)
        start = nextStart(shown, start, columns);
    return pieces;
}

} // namespace LineWrap
