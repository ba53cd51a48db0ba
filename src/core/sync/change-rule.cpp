/*
 * Compares three hashes per path (last sync, this computer, the service) and yields at most one
 * delta for each. An empty hash stands for a missing file. The tests run in a fixed order and the
 * first that fits ends the path: deletions, then the cases with nothing to report, then new and
 * changed files.
 */
#include "core/sync/change-rule.h"

namespace ChangeRule {

SyncResult classify(const HashCollection &hashes, SyncOptions options)
{
    const auto present = [](const QString &hash) { return hash.isEmpty() ? std::nullopt : std::optional(hash); };
    QList<SyncDelta> deltas;
    hashes.forEach([&](const QString &path, const PathHashes &row) {
        if (path == QLatin1String(".gitignore") || path == QLatin1String(".vantleignore"))
            return;
        const QString &baseLocal = row.snapshotLocal;
        const QString &baseRemote = row.snapshotRemote;
        const QString &local = row.local;
        const QString &remote = row.remote;

        if (options.removeRemoteOnLocalDelete && !baseLocal.isEmpty() && local.isEmpty() && !remote.isEmpty()) {
            // Deleting the service's copy is right only for the version the user saw; one changed
            // or made anew on the service since is a conflict.
            const FileChangeType type = remote == baseRemote ? FileChangeType::localDeleted : FileChangeType::conflict;
            deltas.append({path, type, std::nullopt, remote});
            return;
        }
        // The service no longer has a file it had at the last sync. With base A/A, local A gives
        // remoteDeleted, while local B gives conflict, so an edit made here is not dropped unseen.
        if (!baseRemote.isEmpty() && remote.isEmpty() && !local.isEmpty()) {
            const FileChangeType type = local == baseLocal ? FileChangeType::remoteDeleted : FileChangeType::conflict;
            deltas.append({path, type, local, std::nullopt});
            return;
        }
        if (local.isEmpty() && remote.isEmpty())
            return;
        if (local == baseLocal && remote == baseRemote)
            return;
        if (!local.isEmpty() && local == remote)
            return;
        const bool localChanged = !local.isEmpty() && local != baseLocal;
        const bool remoteChanged = !remote.isEmpty() && remote != baseRemote;
        // Stays empty when neither side holds a new version: with removeRemoteOnLocalDelete off,
        // base A/A, local missing and remote A end here without a delta.
        std::optional<FileChangeType> type;
        if (localChanged && remoteChanged)
            type = FileChangeType::conflict;
        else if (baseLocal.isEmpty() && baseRemote.isEmpty())
            type = localChanged ? FileChangeType::localNew : FileChangeType::remoteNew;
        else if (localChanged)
            type = FileChangeType::localModified;
        else if (remoteChanged)
            type = FileChangeType::remoteModified;
        if (type)
            deltas.append({path, *type, present(local), present(remote)});
    });
    return SyncResult(std::move(deltas));
}

} // namespace ChangeRule
