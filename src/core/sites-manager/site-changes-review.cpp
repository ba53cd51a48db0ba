/*
 * Words the confirmation shown before chosen changes are given up, by the side under review and by
 * whether a deleted file is among them.
 */
#include "core/sites-manager/site-changes-review.h"

#include <algorithm>

QString SiteChangesReview::discardMessage(bool isRemote, const QList<ReviewEntry> &chosen)
{
    const qsizetype n = chosen.size();
    // Only 1 is singular; an empty choice reads "0 files".
    const QString noun = n == 1 ? QStringLiteral("file") : QStringLiteral("files");
    const bool anyDeleted
        = std::any_of(chosen.cbegin(), chosen.cend(), [](const ReviewEntry &entry) { return entry.deleted; });
    if (isRemote) {
        // One deleted entry switches the whole message: with one deleted and two edited files no
        // count is given, since the two groups are treated differently.
        if (anyDeleted)
            return QStringLiteral(
                "Files removed on the server will be uploaded again from this computer for the "
                "selected items. Other selections will be marked as synchronized without downloading.");
        return QStringLiteral("This will mark %1 %2 as synchronized without downloading.").arg(n).arg(noun);
    }
    if (anyDeleted)
        return QStringLiteral("Deleted files will be restored from the server; other selected edits will be reverted "
                              "to the last synced version. Unsaved progress will be lost.");
    return QStringLiteral("This will undo local changes for %1 %2. Any unsaved progress will be lost.")
        .arg(n)
        .arg(noun);
}
