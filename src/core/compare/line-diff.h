#pragma once

#include "core/compare/file-comparison.model.h"
#include "core/compare/text-decoder.h"

#include <QList>
#include <utility>

// The line diff of two texts as `diff -u` shows it: hunks with three lines of context, a run
// of changes as its removed (local) lines followed by its added (remote) lines, and the words
// that differ marked in each removed line and the added line paired with it. Lines are compared
// with their endings, so a line whose ending alone changed differs.
namespace LineDiff {

inline constexpr int kContext = 3;

QList<DiffHunk> hunks(const DecodedText &local, const DecodedText &remote);

// The words (or, in very long lines, the middle part) that differ between two lines: the
// spans of the first in the first list, those of the second in the second.
std::pair<QList<ChangedSpan>, QList<ChangedSpan>> changedSpans(const QString &removed, const QString &added);

} // namespace LineDiff
