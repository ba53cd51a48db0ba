/*
 * Holds the input and the outcome of a comparison between snapshot, local and remote files.
 * HashCollection keeps one row per path key, a bit mask of the sides that know it, and one order
 * list per side; orderedRows joins those lists into the order in which forEach visits. SyncResult
 * wraps the finished deltas and filters them anew on each call, keeping their order.
 */
#include "core/sync/sync-result.model.h"

#include <QSet>

QString toString(FileChangeType type)
{
    // Without a default case, compilers can warn when a new enumerator is not handled. The empty
    // string below is only for a value outside the enumeration.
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
    // The leading :: is needed because the member toString hides the free function. An absent hash
    // prints as null, an empty one as nothing.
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

// The order of types has no influence: the matches keep the order of m_deltas.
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

// Finds or makes the row of key and notes side in it once, so no order list holds a row twice. On
// an empty table, setLocal("a") makes row 0 with slot 1 and mask 2; a later setSnapshot("a") finds
// the same row and raises the mask to 3.
qsizetype HashCollection::rowOf(const QString &key, Side side)
{
    // Row numbers are kept one up, so that the slot a first lookup makes (0) means "new".
    qsizetype &slot = m_index[key];
    if (slot == 0) {
        // The size must be read before the appends below. m_keys, m_rows and m_sides grow
        // together, as one row number indexes all three.
        slot = m_rows.size() + 1;
        m_keys.append(key);
        m_rows.append(PathHashes {});
        m_sides.append(0);
    }
    const qsizetype row = slot - 1;
    if (!(m_sides[row] & side)) {
        m_sides[row] |= side;
        (side == snapshotSide ? m_snapshotOrder : side == localSide ? m_localOrder : m_remoteOrder).append(row);
    }
    return row;
}

void HashCollection::setSnapshot(const QString &key, QString localHash, QString remoteHash)
{
    // rowOf may grow m_rows, but it runs before the element is looked up, so the reference points
    // into the grown list.
    PathHashes &hashes = m_rows[rowOf(key, snapshotSide)];
    hashes.snapshotLocal = std::move(localHash);
    hashes.snapshotRemote = std::move(remoteHash);
}

void HashCollection::setLocal(const QString &key, QString hash)
{
    m_rows[rowOf(key, localSide)].local = std::move(hash);
}

void HashCollection::setRemote(const QString &key, QString hash)
{
    m_rows[rowOf(key, remoteSide)].remote = std::move(hash);
}

void HashCollection::useSnapshotAsRemote()
{
    // The old remote side goes first, hashes and marks alike. A key known only remotely keeps its
    // row with mask 0, but stands in no order list and is no longer visited.
    for (const qsizetype row : std::as_const(m_remoteOrder)) {
        m_rows[row].remote.clear();
        m_sides[row] &= ~remoteSide;
    }
    m_remoteOrder.clear();
    for (const qsizetype row : std::as_const(m_snapshotOrder)) {
        m_rows[row].remote = m_rows[row].snapshotRemote;
        m_sides[row] |= remoteSide;
        m_remoteOrder.append(row);
    }
}

bool HashCollection::hasLocal(const QString &key) const
{
    const auto found = m_index.constFind(key);
    // The key may be known from another side only, so the mask decides; the 1 taken off undoes the
    // shift made in rowOf.
    return found != m_index.cend() && (m_sides[*found - 1] & localSide);
}

// Each later group skips rows that an earlier one holds. With snapshot a, b, local b, c and remote
// d, c, a, the result is a, b, c, d.
QList<qsizetype> HashCollection::orderedRows() const
{
    QList<qsizetype> rows = m_snapshotOrder;
    rows.reserve(m_rows.size());
    for (const qsizetype row : m_localOrder)
        if (!(m_sides[row] & snapshotSide))
            rows.append(row);
    for (const qsizetype row : m_remoteOrder)
        if (!(m_sides[row] & (snapshotSide | localSide)))
            rows.append(row);
    return rows;
}

QStringList HashCollection::allPaths() const
{
    QStringList paths;
    forEach([&paths](const QString &key, const PathHashes &) { paths.append(key); });
    return paths;
}
