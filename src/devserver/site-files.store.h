#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>

namespace devserver {

struct StoredFile {
    QString remotePath;
    QString hash;
    qint64 size = 0;
};

// The content of every site as plain files under <data>/sites/<pid>/. Every path that
// comes from a request or an archive is cleaned and contained by PathGuard before use;
// files are written to a temporary name and renamed into place, so a listing never
// sees half a file.
class SiteFilesStore {
public:
    SiteFilesStore(const QString &dataDir, bool normalizeNames);

    QString contentDir(const QString &pid) const;
    // A private scratch folder on the same disk (uploads, staging, archives being built): made
    // for this run under a unique name and removed with the store. Throws when it cannot be made.
    QString scratchDir() const { return m_scratchDir; }
    QString newScratchPath(const QString &suffix) const;

    // The path as it is stored: cleaned, and normalised when --normalize-names is on.
    // Nothing when the path is empty, absolute or climbs out.
    std::optional<QString> storedPath(const QString &requested) const;
    static QString normalizeName(const QString &path);

    // Every file and folder, sorted by path, as the API lists them: the JSON array's text,
    // written straight from the walk (building a QJsonObject per entry cost more than the walk).
    QByteArray listJson(const QString &pid);
    // Files only: stored path -> absolute path, sorted.
    QList<QPair<QString, QString>> files(const QString &pid);
    qint64 totalSize(const QString &pid);
    bool hasFile(const QString &pid, const QString &relative);
    qint64 sizeOf(const QString &pid, const QString &relative);

    // Moves sourceFile into the site at the (already stored) relative path.
    std::optional<StoredFile> put(const QString &pid, const QString &relative, const QString &sourceFile);
    // Writes bytes at the path (the test controls and the demo content).
    std::optional<StoredFile> write(const QString &pid, const QString &relative, const QByteArray &bytes);
    // Deletes the listed files (stored paths); returns those that existed. Folders left
    // empty are removed.
    QStringList remove(const QString &pid, const QStringList &relatives);
    // Empties the site (its content is being replaced by an archive).
    void clear(const QString &pid);
    // Replaces the site's content with the staging folder, at once.
    bool swapIn(const QString &pid, const QString &stagingDir);

    QString md5(const QString &absolutePath);

private:
    struct ListedEntry {
        QString path;
        QString name;
        QString hash;
        bool isDir = false;
        qint64 modified = 0;
        qint64 size = 0;
    };
    // One stat per entry; links are not followed, and only files and folders are listed.
    void walk(const QByteArray &absoluteDir, const QString &relativeDir, QList<ListedEntry> &entries);
    QString md5(const QString &absolutePath, const struct stat &status);
    // Scratch folders of earlier runs that ended without cleaning up (killed, crashed).
    static void removeStaleScratch(const QString &dataDir);
    void pruneEmptyParents(const QString &root, const QString &absolutePath);
    // Content replaced wholesale: the cached hashes of its files are of no use any more.
    void forgetHashesUnder(const QString &root);

    QString m_sitesDir;
    std::unique_ptr<QTemporaryDir> m_scratch;
    QString m_scratchDir;
    bool m_normalizeNames;
    std::mutex m_writeMutex;
    struct CachedHash {
        qint64 size;
        qint64 modifiedNs;
        quint64 inode;
        QString md5;
    };
    std::mutex m_hashMutex;
    QHash<QString, CachedHash> m_hashes;
};

} // namespace devserver
