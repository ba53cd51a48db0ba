#pragma once

#include "core/screens/sites/compare/diff-rows.model.h"

#include <QRect>

// Where the parts of a row lie across the compare view's width. Unified: the local line number,
// the service's line number, the "−"/"+" marker, then the text. Side by side: each half holds a
// line number and the text of its side.
struct DiffColumns {
    DiffLayout layout = DiffLayout::unified;
    int width = 0;
    int charWidth = 7;
    int numberWidth = 0;

    static DiffColumns make(DiffLayout layout, int width, int widestNumber, int charWidth);

    // The strip of one side (the whole width in the unified layout).
    int paneLeft(DiffRows::Side side) const;
    int paneRight(DiffRows::Side side) const;
    // Where a line number is painted, right-aligned (unified: both numbers, in their columns).
    QRect numberRect(DiffRows::Side side, int y, int height) const;
    QRect markerRect(int y, int height) const;
    // Where the text of a side starts, and how many character cells fit before its end.
    int textLeft(DiffRows::Side side) const;
    int textColumns(DiffRows::Side side) const;
};
