#pragma once

#include <QString>
#include <optional>

// One element of a website's file list on the service, kept as the few fields the app reads.
// A website's list can hold hundreds of thousands of entries: plain fields, decoded once from
// the answer, cost a fraction of a map of variants per entry.
struct RemoteFileEntry {
    QString path {}; // relative to the website root, "/"-separated, no leading "/"
    QString hash {}; // lower-case MD5 hex; "" for folders and when the service sent none
    qint64 size = 0; // bytes
    std::optional<qint64> modified {}; // whole seconds since the epoch; only shown in dialogs
    bool isDir = false; // folders are listed too; they are never files

    bool operator==(const RemoteFileEntry &) const = default;
};
