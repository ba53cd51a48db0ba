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

QList<int> starts(const QString &shown, int columns)
{
    columns = std::max(1, columns);
    QList<int> found {0};
    int start = 0;
    const int length = int(shown.size());
    while (length - start > columns) {
        int end = start + columns;
        // A word stays whole when a space in the piece's second half lets it.
        for (int at = end; at > start + columns / 2; --at)
            if (shown.at(at - 1) == QLatin1Char(' ')) {
                end = at;
                break;
            }
        // Never between the halves of a character outside the Basic Multilingual Plane.
        if (shown.at(end - 1).isHighSurrogate() && end - 1 > start)
            --end;
        found << end;
        start = end;
    }
    return found;
}

int count(const QString &shown, int columns)
{
    return shown.size() <= columns ? 1 : int(starts(shown, columns).size());
}

} // namespace LineWrap
