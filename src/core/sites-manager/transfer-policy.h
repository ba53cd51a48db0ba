#pragma once

#include "core/models/remote-file-entry.model.h"
#include "core/sync/sync-result.model.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Whether a transfer of one website may start, with which paths, and what the user must confirm
// first. The one rule behind the window's buttons and dialogs and the command line's push and
// pull: both ask it and only show its answer their own way.
namespace TransferPolicy {

enum class Direction { upload, download };

// What the website's row knows before anything moves.
struct SiteFlags {
    bool planExpired = false;
    bool deletedOnServer = false;
};

struct Request {
    Direction direction = Direction::upload;
    // The whole website as one archive instead of its changed files.
    bool full = false;
    // An upload that goes ahead anyway: a full one over conflicts and edits on the service, and
    // past the confirmation of a mass deletion.
    bool force = false;
    // The paths chosen among the pending changes; empty: every pending change.
    QStringList paths = {};
    // The user was shown no local changes (the window's upload button on a row without them): a
    // change on the service is reviewed before anything goes up, as for a full upload.
    bool remoteFirst = false;
};

struct Decision {
    enum class Verdict {
        start, // go, with paths (or the whole website when full)
        nothingToDo,
        refused, // reason says why
        conflictsFirst, // conflicts must be resolved first; conflicts lists them
        remoteFirst, // a full upload would replace edits on the service; remote lists them
    };
    Verdict verdict = Verdict::start;
    QString reason = {};
    bool full = false;
    QStringList paths = {};
    QStringList conflicts = {};
    QStringList remote = {};
    // The files the transfer deletes on the service, and whether the user confirms that first.
    QStringList deletions = {};
    bool confirmDeletions = false;
};

// A push that deletes at least this many files, and more than a quarter of the website's, asks.
inline constexpr qsizetype kMassDeletionFloor = 20;

// Whether deleting deletions of the website's siteFiles files on the service needs the user's
// confirmation: at least kMassDeletionFloor and more than a quarter of them, or every one. With
// siteFiles unknown (negative), at least kMassDeletionFloor.
bool isMassDeletion(qsizetype deletions, qsizetype siteFiles);

// How many files the cached list of the service holds for the website; -1 without a list.
qsizetype serviceFileCount(const QHash<QString, QList<RemoteFileEntry>> &cache, const QString &pid);

// Why no transfer that way may start, whatever the changes are; nothing when one may.
std::optional<QString> refusal(Direction direction, const SiteFlags &flags);

// siteFiles: how many files the service lists for the website (see serviceFileCount).
Decision decide(const Request &request, const SiteFlags &flags, const SyncResult &changes, qsizetype siteFiles);

// The question a mass deletion asks, the same words in the window and on the command line.
QString massDeletionText(qsizetype deletions, qsizetype siteFiles);

} // namespace TransferPolicy
