#pragma once

#include <QList>
#include <QString>

// How the compare view wraps a line into a column of a fixed number of character cells: a
// line is never scrolled sideways, so its start always stays in view. A tab takes four cells,
// so the changed spans map to cells by simple arithmetic.
namespace LineWrap {

inline constexpr int kTabWidth = 4;

// The text as it is painted: tabs expanded to spaces.
QString shown(const QString &text);
// The cell at which the character `index` of `text` is painted.
int column(const QString &text, int index);
// Where each painted piece of `shown` starts (the first at 0): a piece breaks after the last
// space in its second half when there is one, else after `columns` cells.
QList<int> starts(const QString &shown, int columns);
// How many pieces starts() makes, without building them: every row's height is counted on
// each change of width.
int count(const QString &shown, int columns);

} // namespace LineWrap
