#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

// One file of a website as the snapshot writers receive it: a map from text keys to
// values, so that a local file listing entry ("path", "hash", …) is accepted unchanged.
struct SnapshotEntry {
    QString localPath;
    QString remotePath;
    QString localHash;
    QString remoteHash;

    // Reads "hash" (else "local_hash"), "local_path" (else "path"), "remote_path" (defaults to
    // the local path) and "remote_hash" (defaults to the local hash). None when the entry is
    // skipped: no local path, or a local hash that is missing or empty. Throws an AppException
    // when one of these keys holds something other than a text.
    static std::optional<SnapshotEntry> fromMap(const QVariantMap &map);
    // The local path alone ("local_path", else "path"), with the same text check.
    static std::optional<QString> localPathOf(const QVariantMap &map);
};
