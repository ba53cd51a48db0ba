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

// Path keys to hashes, remembering the order in which keys first arrived; a later value for
// a known key replaces the earlier one in place.
class OrderedHashes {
public:
    void insert(const QString &key, const QString &hash);
    QString value(const QString &key) const { return m_values.value(key); }
    bool contains(const QString &key) const { return m_values.contains(key); }
    const QStringList &keys() const { return m_keys; }
    qsizetype size() const { return m_keys.size(); }

private:
    QStringList m_keys;
    QHash<QString, QString> m_values;
};

// The three sides of one comparison, by path key; "" means no file on that side.
struct HashCollection {
    OrderedHashes snapshotLocalHashes;
    OrderedHashes snapshotRemoteHashes;
    OrderedHashes localHashes;
    OrderedHashes remoteHashes;

    // Every key once: snapshot keys first, then local-only keys, then remote-only keys.
    QStringList allPaths() const;
};

struct SyncOptions {
    bool removeRemoteOnLocalDelete = true;
};
