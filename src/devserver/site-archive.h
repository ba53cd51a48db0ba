#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <optional>

namespace devserver {

// ZIP files through libzip, always streamed from and to disk.
namespace SiteArchive {

struct Inspection {
    bool valid = false;
    qint64 uncompressedSize = 0; // what the entries claim, for the storage limit
};
Inspection inspect(const QString &zipPath);

// Maps an entry's path inside the site to the path to store it at, or nothing to skip it.
using PathMapper = std::function<std::optional<QString>(const QString &)>;

// Unpacks the files of the archive into destDir: the single common top folder is
// stripped; folder entries, symbolic links and entries that climb out are ignored.
// Returns the number of files written, or -1 when the archive cannot be read.
int unpack(const QString &zipPath, const QString &destDir, const PathMapper &mapPath);

// Writes an archive of the files: (name in the archive, file on disk).
bool write(const QString &zipPath, const QList<QPair<QString, QString>> &entries);

} // namespace SiteArchive

} // namespace devserver
