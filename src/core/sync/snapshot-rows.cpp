/*
 * Turns the local files and the service's file listing into snapshot rows. byPath accepts
 * identical paths only; the other functions go through pairPaths, which matches in passes from
 * strict to loose and returns a table from local to remote path. Each caller then decides what a
 * local file without a partner means: no row, a row under its own path, or a place in the list of
 * unconfirmed files. Folder entries never count as matches, and nothing is kept between calls.
 */
#include "core/sync/snapshot-rows.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace {

// A path without a slash comes back whole, so a file at the top of the site is its own last
// segment; "img/a.png" gives "a.png".
QString lastSegment(const QString &path)
{
    return path.section(QLatin1Char('/'), -1);
}

// The form under which two spellings of one path meet: no letter case, blanks, dashes and
// underscores alike.
QString looseForm(const QString &path)
{
    // A whole run of separators becomes one dash, so "My  Photo_-1.jpg" and "my-photo-1.jpg" meet.
    // Slashes are kept: the folders must agree as well.
    static const QRegularExpression separators(QStringLiteral("[\\s_-]+"));
    return path.toLower().replace(separators, QStringLiteral("-"));
}

QHash<QString, QString> remoteHashes(const QList<RemoteFileEntry> &remoteFiles, bool filesOnly)
{
    // When the listing names a path twice, the later entry's hash replaces the earlier one.
    QHash<QString, QString> hashes;
    for (const RemoteFileEntry &entry : remoteFiles)
        if (!filesOnly || !entry.isDir)
            hashes.insert(entry.path, entry.hash);
    return hashes;
}

// Remote files not yet taken, found by one key; a key shared by several is no answer.
class Candidates {
public:
    void add(const QString &key, const QString &path) { m_paths[key].append(path); }

    // Only reads taken; the caller must add the returned path to it. Uniqueness counts every path
    // under the key, taken ones too: with "a/logo.png" and "b/logo.png" listed, the key "logo.png"
    // stays without an answer even after one of them is taken. Without onlyWhenUnique, the first
    // free path in listing order wins.
    std::optional<QString> take(const QString &key, QSet<QString> &taken, bool onlyWhenUnique) const
    {
        const QStringList paths = m_paths.value(key);
        if (onlyWhenUnique && paths.size() != 1)
            return std::nullopt;
        for (const QString &path : paths)
            if (!taken.contains(path))
                return path;
        return std::nullopt;
    }

private:
    QHash<QString, QStringList> m_paths;
};

} // namespace

namespace SnapshotRows {

QList<SnapshotEntry> byPath(const QList<LocalFileEntry> &localFiles, const QList<RemoteFileEntry> &remoteFiles)
{
    const QHash<QString, QString> remote = remoteHashes(remoteFiles, true);
    QList<SnapshotEntry> rows;
    rows.reserve(localFiles.size());
    for (const LocalFileEntry &file : localFiles) {
        // An unlisted path gives an empty string here, so a file listed without a hash is left out
        // just like one not listed.
        const QString placed = remote.value(file.path);
        if (!placed.isEmpty())
            rows << SnapshotEntry::same(file.path, placed);
    }
    return rows;
}

QHash<QString, QString> pairPaths(const QList<LocalFileEntry> &localFiles, const QList<RemoteFileEntry> &remoteFiles)
{
    QSet<QString> exact;
    Candidates loose, segment, segmentNoCase;
    for (const RemoteFileEntry &entry : remoteFiles) {
        if (entry.isDir)
            continue;
        const QString &path = entry.path;
        exact.insert(path);
        loose.add(looseForm(path), path);
        segment.add(lastSegment(path), path);
        segmentNoCase.add(lastSegment(path).toLower(), path);
    }

    QHash<QString, QString> pairs;
    QSet<QString> taken;
    // Exact matches first, over all files, so a looser match never takes a path that
    // another local file has under its own name.
    for (const LocalFileEntry &file : localFiles) {
        if (exact.contains(file.path)) {
            pairs.insert(file.path, file.path);
            taken.insert(file.path);
        }
    }
    // Runs one pass over the local files still without a partner. Each find sees what earlier
    // files took, as taken is captured by reference, so the order of localFiles decides who wins:
    // for a remote "my-photo.jpg", the first of "my photo.jpg" and "my_photo.jpg" gets it and the
    // second stays unpaired.
    const auto pairLoosely = [&](const std::function<std::optional<QString>(const LocalFileEntry &)> &find) {
        for (const LocalFileEntry &file : localFiles) {
            if (pairs.contains(file.path))
                continue;
            if (const std::optional<QString> found = find(file)) {
                pairs.insert(file.path, *found);
                taken.insert(*found);
            }
        }
    };
    pairLoosely([&](const LocalFileEntry &file) { return loose.take(looseForm(file.path), taken, false); });
    // From here on the folder is ignored, and one name may stand in many folders, so only a name
    // listed once counts: "index.html" in two remote folders pairs nothing in this pass.
    pairLoosely([&](const LocalFileEntry &file) { return segment.take(lastSegment(file.path), taken, true); });
    pairLoosely(
        [&](const LocalFileEntry &file) { return segmentNoCase.take(lastSegment(file.path).toLower(), taken, true); });
    return pairs;
}

QList<SnapshotEntry> byPairing(
    const QList<LocalFileEntry> &localFiles, const QList<RemoteFileEntry> &remoteFiles, bool remoteHashFromLocal)
{
    const QHash<QString, QString> pairs = pairPaths(localFiles, remoteFiles);
    // A folder entry is no remote file: a local file of that path keeps its own hash.
    const QHash<QString, QString> remote = remoteHashes(remoteFiles, true);
    QList<SnapshotEntry> rows;
    rows.reserve(localFiles.size());
    for (const LocalFileEntry &file : localFiles) {
        const QString remotePath = pairs.value(file.path, file.path);
        // contains is asked first so that a listed file with an empty hash keeps that empty hash,
        // while a path not listed falls back to the local one.
        const QString remoteHash
            = remoteHashFromLocal ? file.hash : (remote.contains(remotePath) ? remote.value(remotePath) : file.hash);
        rows << SnapshotEntry {file.path, remotePath, file.hash, remoteHash};
    }
    return rows;
}

QStringList unlisted(const QList<LocalFileEntry> &localFiles, const QList<RemoteFileEntry> &remoteFiles)
{
    const QHash<QString, QString> pairs = pairPaths(localFiles, remoteFiles);
    QStringList paths;
    for (const LocalFileEntry &file : localFiles)
        if (!pairs.contains(file.path))
            paths << file.path;
    return paths;
}

QList<SnapshotEntry> ofUploadedArchive(
    const QList<LocalFileEntry> &localFiles, const QList<RemoteFileEntry> &remoteFiles)
{
    const QHash<QString, QString> pairs = pairPaths(localFiles, remoteFiles);
    QList<SnapshotEntry> rows;
    for (const LocalFileEntry &file : localFiles) {
        const auto paired = pairs.constFind(file.path);
        // A file without a local hash gets no row, even when it is paired: its hash would have to
        // stand for both sides.
        if (paired != pairs.cend() && !file.hash.isEmpty())
            rows << SnapshotEntry {file.path, *paired, file.hash, file.hash};
    }
    return rows;
}

} // namespace SnapshotRows
