#pragma once

#include "core/models/remote-file-entry.model.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

// The file lists of several websites at once, keyed by website pid.
struct RemoteFilesByPids {
    QHash<QString, QList<RemoteFileEntry>> files;
    QHash<QString, QString> errors;
};

// Decodes the service's file-list answers into records, straight from the answer's bytes.
namespace RemoteFileList {

// How much one file-list answer may hold. The largest real website we know lists 250,000
// entries in 32 MB of JSON; four times that in both leaves any real website plenty of room,
// while a runaway or hostile answer is refused before it can fill the memory: the answer and
// its records together stay within three times the answer's size, a list whose records would
// take more is refused as it crosses that.
// A files-by-pids answer carries every downloaded website in one body and gets the same
// room: refusing it fails that one request, and the single lists stay within reach.
struct Limits {
    qint64 maxBytes = 128ll * 1024 * 1024;
    qsizetype maxEntries = 1'000'000;
};

// The caps every answer is decoded under; tests lower them.
Limits limits();
void setLimits(Limits limits);

// {"status":"success","files":[…]}; an error answer raises "Failed to get remote files: "
// and its message.
QList<RemoteFileEntry> decode(QByteArray body, Limits limits = RemoteFileList::limits());
// {"status":"success","data":{"<pid>":{"status":…,"files"|"message":…},…}}.
RemoteFilesByPids decodeByPids(QByteArray body, Limits limits = RemoteFileList::limits());

} // namespace RemoteFileList
