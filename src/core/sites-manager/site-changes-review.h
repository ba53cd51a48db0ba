#pragma once

#include "core/compare/file-comparison.model.h"
#include "core/models/operation-outcome.model.h"
#include "core/models/site.model.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

// One file a review lists: its path on the service, its time in whole seconds since 1970 (none
// when neither side knows one) and whether the side under review no longer has it.
struct ReviewEntry {
    QString path;
    std::optional<qint64> modified = std::nullopt;
    bool deleted = false;
    // Both sides are known to hold the same bytes (their hashes are equal).
    bool sameContent = false;
    // The versions the review showed: their hashes, empty where that side had no file. What the
    // user then chooses applies to these, not to whatever is there by the time of the click.
    QString localHash = {};
    QString remoteHash = {};
};

// The versions a review showed, by path.
using ShownVersions = QHash<QString, ReviewEntry>;

inline ShownVersions shownVersionsOf(const QList<ReviewEntry> &entries)
{
    ShownVersions shown;
    for (const ReviewEntry &entry : entries)
        shown.insert(entry.path, entry);
    return shown;
}

// What the changes or the conflict dialog of one website shows and what its buttons do. The
// window opens its dialog from it; the actions run the engine's own steps for the chosen paths
// (closing the dialog where that is one of them) and are left empty for the other kind.
struct SiteChangesReview {
    enum class Kind { localChanges, remoteChanges, conflicts };
    // Each runs as an operation of its own and answers its outcome (already shown).
    using PathsAction = std::function<QCoro::Task<OperationOutcome>(QStringList paths)>;

    SiteModel site;
    Kind kind = Kind::localChanges;
    // Changes: deleted ones first, then by path. Conflicts: in the service's order.
    QList<ReviewEntry> entries = {};

    // Changes: take the chosen ones over to the other side, or give them up.
    PathsAction applySelected = {};
    PathsAction discardSelected = {};
    // Conflicts: the local versions replace the service's, or the service's replace them.
    PathsAction keepLocal = {};
    PathsAction keepRemote = {};
    // Both kinds: what differs between the local file and the service's version of each path.
    std::function<QCoro::Task<QList<FileComparison>>(QStringList paths)> compare = {};

    bool isConflicts() const { return kind == Kind::conflicts; }
    bool isRemote() const { return kind == Kind::remoteChanges; }

    // The discard confirmation's message for the chosen entries of a changes review.
    static QString discardMessage(bool isRemote, const QList<ReviewEntry> &chosen);
};
