#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// One side of a compared file: the local file, or the service's version fetched into the app's
// own temporary folder (never into the site folder).
struct CompareSide {
    bool exists = false;
    // The bytes compared, as an absolute path that "Open both" can hand to the system.
    QString file;
    qint64 size = 0;
    // The local file's modification time; the service's when it tells one.
    std::optional<QDateTime> modified = std::nullopt;
    QString hash;
    // Whether this side differs from the last-synced state (no snapshot counts as changed).
    bool changedSinceSync = true;
    // Text only: "UTF-8", "UTF-16LE" or "UTF-16BE"; "LF", "CRLF", "CR", "mixed" or "" (one line).
    QString encoding;
    QString lineEnding;
};

// Characters of a line that changed against its counterpart on the other side.
struct ChangedSpan {
    int start = 0;
    int length = 0;
    bool operator==(const ChangedSpan &) const = default;
};

struct DiffLine {
    enum class Kind { context, removed, added };
    Kind kind = Kind::context;
    // Without its line ending.
    QString text;
    // 1-based; 0 on the side that does not have the line. Removed lines are the local file's,
    // added lines the service's.
    int localNumber = 0;
    int remoteNumber = 0;
    // A removed or added line paired with its counterpart: the words that differ.
    QList<ChangedSpan> changed = {};
};

// Three lines of context around each run of changes, as `diff -u` and `git diff` show them.
struct DiffHunk {
    int localStart = 0;
    int localCount = 0;
    int remoteStart = 0;
    int remoteCount = 0;
    QList<DiffLine> lines = {};
};

// What differs between the local file and the service's version of one path.
struct FileComparison {
    enum class Kind { text, image, binary };
    QString path;
    Kind kind = Kind::binary;
    CompareSide local;
    CompareSide remote;
    // Both sides exist with the same bytes: either choice loses nothing.
    bool identical = false;
    // Text that differs only in its line endings (the hunks are then empty).
    bool lineEndingsOnly = false;
    QList<DiffHunk> hunks = {};
};
