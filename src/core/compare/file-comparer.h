#pragma once

#include "core/compare/file-comparison.model.h"

#include <QString>

// Compares two versions of one file on disk: the local file and the service's copy. Pure and
// synchronous; the service calls it on a worker thread.
namespace FileComparer {

// Whether the path names a picture the view shows as one (by its extension; SVG is text).
bool isImagePath(const QString &path);

// Reads both sides' files (a side with exists false is not read) and fills their size, hash,
// encoding and line ending, whether they are identical, and for text the hunks. A file of more
// than 32 MiB counts as binary (hashed, never read whole).
// changedSinceSync is left as given.
FileComparison compare(QString path, CompareSide local, CompareSide remote);

} // namespace FileComparer
