#pragma once

#include <QString>

// One file of a website as it was when both sides were last in step: one row of the stored
// snapshot. remotePath differs from localPath where the service renamed the file.
struct SnapshotEntry {
    QString localPath;
    QString remotePath;
    QString localHash;
    QString remoteHash;

    // The one that names the file on both sides with the same path and hash.
    static SnapshotEntry same(const QString &path, const QString &hash) { return {path, path, hash, hash}; }

    bool operator==(const SnapshotEntry &) const = default;
};
