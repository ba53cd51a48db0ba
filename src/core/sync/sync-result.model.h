#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The kinds of change one path can show between the last synchronisation and now.
enum class FileChangeType {
    localNew,
    localModified,
    localDeleted,
    remoteNew,
    remoteModified,
    remoteDeleted,
    conflict,
};

// "FileChangeType.<name>".
QString toString(FileChangeType type);

// One changed path, keyed by its remote path; a hash is absent when the file is absent on that side.
struct SyncDelta {
    QString path;
    FileChangeType type = FileChangeType::localNew;
    std::optional<QString> localHash;
    std::optional<QString> remoteHash;

    QString toString() const;
    bool operator==(const SyncDelta &) const = default;
};

// The changes of one website, in the order of the paths compared. The views keep that order.
class SyncResult {
public:
    SyncResult() = default;
    explicit SyncResult(QList<SyncDelta> deltas);

    // The one result that reports nothing.
    static const SyncResult &empty();

    const QList<SyncDelta> &deltas() const { return m_deltas; }
    QList<SyncDelta> localChanges() const;
    QList<SyncDelta> remoteChanges() const;
    QList<SyncDelta> conflicts() const;
    qsizetype localCount() const { return localChanges().size(); }
    qsizetype remoteCount() const { return remoteChanges().size(); }
    qsizetype conflictCount() const { return conflicts().size(); }
    QStringList localPaths() const { return pathsOf(localChanges()); }
    QStringList remotePaths() const { return pathsOf(remoteChanges()); }
    QStringList conflictPaths() const { return pathsOf(conflicts()); }
    bool isEmpty() const { return m_deltas.isEmpty(); }

    // "SyncResult{local: n, remote: n, conflicts: n}".
    QString toString() const;

private:
    static QStringList pathsOf(const QList<SyncDelta> &deltas);
    QList<SyncDelta> ofTypes(std::initializer_list<FileChangeType> types) const;

    QList<SyncDelta> m_deltas;
};

// The four hashes of one path key; "" means no file on that side.
struct PathHashes {
    QString snapshotLocal;
    QString snapshotRemote;
    QString local;
    QString remote;
};

// The three sides of one comparison, by path key, in one table: a path costs one lookup per
// side however many sides know it. A later value for a known key replaces the earlier one.
class HashCollection {
public:
    void setSnapshot(const QString &key, QString localHash, QString remoteHash);
    void setLocal(const QString &key, QString hash);
    void setRemote(const QString &key, QString hash);
    // The service's side becomes what the last sync left there: the snapshot's remote hashes.
    void useSnapshotAsRemote();

    bool hasLocal(const QString &key) const;
    // Every key once: snapshot keys first, then local-only keys, then remote-only keys, each
    // group in the order its keys first arrived.
    QStringList allPaths() const;
    // The same keys in the same order, with their hashes.
    template <typename Visit> void forEach(Visit visit) const
    {
        for (const qsizetype row : orderedRows())
            visit(m_keys[row], m_rows[row]);
    }

private:
    enum Side : quint8 { snapshotSide = 1, localSide = 2, remoteSide = 4 };
    qsizetype rowOf(const QString &key, Side side);
    QList<qsizetype> orderedRows() const;

    QHash<QString, qsizetype> m_index;
    QStringList m_keys;
    QList<PathHashes> m_rows;
    QList<quint8> m_sides;
    // Row numbers in the order each side first named them.
    QList<qsizetype> m_snapshotOrder;
    QList<qsizetype> m_localOrder;
    QList<qsizetype> m_remoteOrder;
};

struct SyncOptions {
    bool removeRemoteOnLocalDelete = true;
};
