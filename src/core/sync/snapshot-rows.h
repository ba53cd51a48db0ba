#pragma once

#include "core/models/local-file-entry.model.h"
#include "core/models/remote-file-entry.model.h"
#include "core/models/snapshot-entry.model.h"

#include <QHash>
#include <QList>
#include <QStringList>

// The snapshot rows a workflow stores after it has brought a whole website in step: one
// row per local file.
namespace SnapshotRows {

// After a whole website was placed from the service's listing (and checked against it): one row
// per local file by its own path, with the hash the service lists for it on both sides, as that
// is what was placed and verified (so a file saved since shows as a local change). A file the
// service does not list gets no row: nothing vouches for it, and a pull must never take it for
// one deleted on the service.
QList<SnapshotEntry> byPath(const QList<LocalFileEntry> &localFiles, const QList<RemoteFileEntry> &remoteFiles);

// Where the service may have renamed files while unpacking an archive (letter case, blanks),
// so each local file is paired with a remote file: the same path; else the same path
// compared without letter case and with blanks, dashes and underscores alike; else the
// one remote file with that last segment (exactly, then without letter case); else its own
// path. A remote file is never paired with two local files.
// remoteHashFromLocal: the row's remote hash is always the local file's own hash.
QList<SnapshotEntry> byPairing(const QList<LocalFileEntry> &localFiles, const QList<RemoteFileEntry> &remoteFiles,
    bool remoteHashFromLocal = false);

// After an archive of localFiles replaced the website's content on the service: each local file
// paired (as byPairing) with a file the service lists, its remote hash the local one, so an edit
// on the service since the archive was made shows as a remote change. A file the service does not
// list gets no row: it still has to go up.
QList<SnapshotEntry> ofUploadedArchive(
    const QList<LocalFileEntry> &localFiles, const QList<RemoteFileEntry> &remoteFiles);

// The local files no file the service lists is paired with (as byPairing): not confirmed.
QStringList unlisted(const QList<LocalFileEntry> &localFiles, const QList<RemoteFileEntry> &remoteFiles);

// The remote path each local path is paired with (the pairing of byPairing).
QHash<QString, QString> pairPaths(const QList<LocalFileEntry> &localFiles, const QList<RemoteFileEntry> &remoteFiles);

} // namespace SnapshotRows
