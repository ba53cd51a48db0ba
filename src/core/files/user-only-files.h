#pragma once

#include <QByteArray>
#include <QString>

class QSaveFile;

// Files of ours that hold personal data (preferences, the analytics queue, hashes of the
// user's files, crash reports) are readable by their user only, whatever the umask: the
// files 0600 and the folders that hold them 0700.
namespace UserOnlyFiles {

// Creates folder with any missing parents, each 0700, and makes folder itself 0700.
bool makeFolder(const QString &folder);
// Opens file for writing as 0600 from the start (the temporary it writes included).
bool open(QSaveFile &file);
// Writes content to path atomically, the file 0600 and its folder 0700.
bool write(const QString &path, const QByteArray &content);
// Makes an existing file 0600.
void restrict(const QString &path);
// Creates path as an empty file 0600 (exclusively, not through a link) when it does not exist,
// or makes the existing one 0600. For files another library opens, such as a database, which
// reports its own failures: best effort.
void prepare(const QString &path);

} // namespace UserOnlyFiles
