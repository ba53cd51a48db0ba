#include "core/sync/sync-result.model.h"

#include <QSet>

QString toString(FileChangeType type)
{
    switch (type) {
    case FileChangeType::localNew:
        return QStringLiteral("FileChangeType.localNew");
    case FileChangeType::localModified:
        return QStringLiteral("FileChangeType.localModified");
    case FileChangeType::localDeleted:
        return QStringLiteral("FileChangeType.localDeleted");
    case FileChangeType::remoteNew:
        return QStringLiteral("FileChangeType.remoteNew");
    case FileChangeType::remoteModified:
        return QStringLiteral("FileChangeType.remoteModified");
    case FileChangeType::remoteDeleted:
        return QStringLiteral("FileChangeType.remoteDeleted");
    case FileChangeType::conflict:
        return QStringLiteral("FileChangeType.conflict");
    }
    return {};
}

QString SyncDelta::toString() const
{
    return QStringLiteral("SyncDelta{path: ") + path + QStringLiteral(", type: ") + ::toString(type)
        + QStringLiteral(", localHash: ") + localHash.value_or(QStringLiteral("null"))
        + QStringLiteral(", remoteHash: ") + remoteHash.value_or(QStringLiteral("null")) + QStringLiteral("}");
}

SyncResult::SyncResult(QList<SyncDelta> deltas)
    : m_deltas(std::move(deltas))
{
}

const SyncResult &SyncResult::empty()
{
    static const SyncResult none;
    return none;
}

QList<SyncDelta> SyncResult::ofTypes(std::initializer_list<FileChangeType> types) const
{
    QList<SyncDelta> matching;
    for (const SyncDelta &delta : m_deltas)
        if (std::find(types.begin(), types.end(), delta.type) != types.end())
            matching.append(delta);
    return matching;
}

QList<SyncDelta> SyncResult::localChanges() const
{
    return ofTypes({FileChangeType::localNew, FileChangeType::localModified, FileChangeType::localDeleted});
}

QList<SyncDelta> SyncResult::remoteChanges() const
{
    return ofTypes({FileChangeType::remoteNew, FileChangeType::remoteModified, FileChangeType::remoteDeleted});
}

QList<SyncDelta> SyncResult::conflicts() const
{
    return ofTypes({FileChangeType::conflict});
}

QStringList SyncResult::pathsOf(const QList<SyncDelta> &deltas)
{
    QStringList paths;
    for (const SyncDelta &delta : deltas)
        paths.append(delta.path);
    return paths;
}

QString SyncResult::toString() const
{
    return QStringLiteral("SyncResult{local: %1, remote: %2, conflicts: %3}")
        .arg(localCount())
        .arg(remoteCount())
        .arg(conflictCount());
}

void OrderedHashes::insert(const QString &key, const QString &hash)
{
    if (!m_values.contains(key))
        m_keys.append(key);
    m_values.insert(key, hash);
}

QStringList HashCollection::allPaths() const
{
    QStringList paths;
    QSet<QString> seen;
    for (const OrderedHashes *side : {&snapshotLocalHashes, &snapshotRemoteHashes, &localHashes, &remoteHashes})
        for (const QString &key : side->keys())
            if (!seen.contains(key)) {
                seen.insert(key);
                paths.append(key);
            }
    return paths;
}
