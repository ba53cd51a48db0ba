#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

class IgnoreFileService;

// What a listing remembers of a file's stat: enough to tell that it has not changed.
struct FileStat {
    qint64 size = 0;
    qint64 mtimeNs = 0;
    qint64 ctimeNs = 0;
    quint64 inode = 0;
    quint64 device = 0;

    // Milliseconds since the epoch, rounded down.
    qint64 mtimeMs() const { return mtimeNs >= 0 ? mtimeNs / 1000000 : -((-mtimeNs + 999999) / 1000000); }
    bool operator==(const FileStat &) const = default;
};

struct WalkedFile {
    QString relativePath; // "/"-separated, relative to the walked root
    QString name; // last segment
    QByteArray absolutePath; // native encoding, as the file system gave it
    FileStat stat;
};

// The files below rootFolder that take part in synchronisation, depth first: the children of
// each folder in the order the file system yields them, a folder's content right after the
// folder. Symbolic links are followed and links that lead nowhere are skipped; the root's
// ".gitignore" and ".vantleignore", our own temporaries and every ignored path are left out, and ignored folders
// are never entered. A folder already being walked (a link back up the tree) is not entered
// again, and only regular files are listed, so pipes and devices never block a listing.
// A folder that cannot be listed throws.
std::vector<WalkedFile> walkLocalTree(
    const QString &rootFolder, const QStringList &patterns, const IgnoreFileService &ignoreFiles);
