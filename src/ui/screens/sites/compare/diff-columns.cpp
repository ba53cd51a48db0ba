/*
 * Works out, in pixels, where the numbers, the marker and the text of a diff row lie for one width
 * and layout. make() fixes the width of a number column, and the other methods build their
 * positions on it.
 */
#include "ui/screens/sites/compare/diff-columns.h"

#include <algorithm>

namespace {

constexpr int kNumberPadding = 12;
constexpr int kTextGap = 6;
constexpr int kRightMargin = 4;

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

DiffColumns DiffColumns::make(DiffLayout layout, int width, int widestNumber, int charWidth)
{
    // With a widest number of 1234 and 7-pixel characters, a number column takes 4 * 7 + 12 = 40
    // pixels. charWidth is kept at 1 or more because textColumns divides by it.
    return DiffColumns {.layout = layout,
        .width = width,
        .charWidth = std::max(1, charWidth),
        .numberWidth = digits(widestNumber) * charWidth + kNumberPadding};
}

int DiffColumns::paneLeft(DiffRows::Side side) const
{
    if (layout == DiffLayout::unified || side == DiffRows::Side::local)
        return 0;
    // One pixel stays free between the halves: at width 801 the local side ends at 400 and the
    // remote one starts at 401.
    return width / 2 + 1;
}

int DiffColumns::paneRight(DiffRows::Side side) const
{
    if (layout == DiffLayout::unified || side == DiffRows::Side::remote)
        return width;
    return width / 2;
}

QRect DiffColumns::numberRect(DiffRows::Side side, int y, int height) const
{
    int left = paneLeft(side);
    if (layout == DiffLayout::unified && side == DiffRows::Side::remote)
        left += numberWidth;
    return QRect(left, y, numberWidth - kNumberPadding / 2, height);
}

QRect DiffColumns::markerRect(int y, int height) const
{
    return QRect(2 * numberWidth, y, charWidth + kTextGap, height);
}

int DiffColumns::textLeft(DiffRows::Side side) const
{
    // Continuing with 40-pixel columns, unified text starts at 80 + 7 + 12 = 99.
    if (layout == DiffLayout::unified)
        return 2 * numberWidth + charWidth + 2 * kTextGap;
    return paneLeft(side) + numberWidth + kTextGap;
}

int DiffColumns::textColumns(DiffRows::Side side) const
{
    // A few cells even in a very narrow view: the text then wraps often, but never vanishes.
    return std::max(8, (paneRight(side) - kRightMargin - textLeft(side)) / charWidth);
}
