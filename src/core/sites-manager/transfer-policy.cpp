/*
 * Answers whether a transfer may start purely from the values passed in, keeping no state between
 * calls. The questions in decide have a fixed order and the first that applies ends it: a refusal,
 * conflicts, edits on the service, nothing pending. Only a transfer that passes them gets its
 * paths and, for an upload, its deletions, which are weighed against the website's file count.
 */
#include "core/sites-manager/transfer-policy.h"

#include <QSet>

namespace TransferPolicy {

bool isMassDeletion(qsizetype deletions, qsizetype siteFiles)
{
    if (deletions <= 0)
        return false;
    if (siteFiles < 0)
        return deletions >= kMassDeletionFloor;
    // The product avoids a rounded division. Of 100 files, 25 deletions go unasked (25 * 4 is not
    // above 100) and 26 ask; 19 of 30 stay under the floor, while 3 of 3 ask as every file.
    return deletions >= siteFiles || (deletions >= kMassDeletionFloor && deletions * 4 > siteFiles);
}

qsizetype serviceFileCount(const QHash<QString, QList<RemoteFileEntry>> &cache, const QString &pid)
{
    const auto listed = cache.constFind(pid);
    // No list and an empty list must stay apart: -1 leaves only the floor to judge by, while 0
    // makes a single deletion count as all.
    if (listed == cache.cend())
        return -1;
    qsizetype files = 0;
    for (const RemoteFileEntry &entry : *listed)
        if (!entry.isDir)
            ++files;
    return files;
}

std::optional<QString> refusal(Direction direction, const SiteFlags &flags)
{
    const bool upload = direction == Direction::upload;
    // Tested first, so with both flags set the user reads about the plan.
    if (flags.planExpired)
        return upload ? QStringLiteral("The plan has expired: nothing can be uploaded")
                      : QStringLiteral("The plan has expired: nothing can be downloaded");
    // A website the service deleted can still be downloaded, never uploaded to.
    if (upload && flags.deletedOnServer)
        return QStringLiteral("The website was deleted on the service");
    return std::nullopt;
}

Decision decide(const Request &request, const SiteFlags &flags, const SyncResult &changes, qsizetype siteFiles)
{
    using Verdict = Decision::Verdict;
    const bool upload = request.direction == Direction::upload;
    Decision decision;
    decision.full = request.full;
    if (const std::optional<QString> reason = refusal(request.direction, flags))
        return {.verdict = Verdict::refused, .reason = *reason};

    // Force alone does not pass conflicts: a forced upload of changed files still stops at them,
    // only a forced full one goes on.
    const bool replacingAll = upload && request.full && request.force;
    if (changes.conflictCount() > 0 && !replacingAll)
        return {.verdict = Verdict::conflictsFirst, .conflicts = changes.conflictPaths()};
    // The archive replaces the website's content: edits made on the service would be gone. And
    // a user who saw no local changes is shown the service's before anything goes up.
    if (upload && (request.full || request.remoteFirst) && !request.force && changes.remoteCount() > 0)
        return {.verdict = Verdict::remoteFirst, .remote = changes.remotePaths()};

    const QList<SyncDelta> pending = upload ? changes.localChanges() : changes.remoteChanges();
    // A full transfer or one with named paths goes on even with nothing pending.
    if (!request.full && request.paths.isEmpty() && pending.isEmpty())
        return {.verdict = Verdict::nothingToDo};
    QStringList pendingPaths;
    for (const SyncDelta &delta : pending)
        pendingPaths << delta.path;
    // Empty for a full transfer, so full has to be read before paths. Named paths are taken as
    // given, not matched against the pending ones.
    decision.paths = request.full ? QStringList() : request.paths.isEmpty() ? pendingPaths : request.paths;

    if (upload) {
        const QSet<QString> chosen(decision.paths.cbegin(), decision.paths.cend());
        // With a and b deleted locally and only a chosen, deletions holds a alone; a full upload
        // lists both.
        for (const SyncDelta &delta : pending)
            if (delta.type == FileChangeType::localDeleted && (request.full || chosen.contains(delta.path)))
                decision.deletions << delta.path;
        decision.confirmDeletions = !request.force && isMassDeletion(decision.deletions.size(), siteFiles);
    }
    return decision;
}

QString massDeletionText(qsizetype deletions, qsizetype siteFiles)
{
    if (siteFiles < 0)
        return QStringLiteral("This deletes %1 files of the website on Vantle.").arg(deletions);
    if (deletions == 1 && siteFiles == 1)
        return QStringLiteral("This deletes the only file of the website on Vantle.");
    if (deletions >= siteFiles)
        return QStringLiteral("This deletes all %1 files of the website on Vantle.").arg(deletions);
    return QStringLiteral("This deletes %1 of the website's %2 files on Vantle.").arg(deletions).arg(siteFiles);
}

} // namespace TransferPolicy
