#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// The user's own trash as desktops on Linux keep it ($XDG_DATA_HOME/Trash, with "files/" and
// "info/"), written by us so that an entry can name the place its file should go back to even
// when the bytes come from a name of ours (a link in a staging folder). A file manager's
// "restore" then puts the version where the user had it.
// Blocking: for worker threads.
namespace HomeTrash {

// The trash folder, made (0700) when missing; nothing when it cannot be used: no data folder,
// or a file or a link where one of its folders belongs. Never on macOS, whose trash is another.
std::optional<QString> folder();

// Puts the bytes of file into the trash as the file that stood at originalPath (absolute).
// The info entry is claimed first, exclusively, so two writers never share a name; file is then
// moved in (or, from another file system, copied and removed). Returns where the bytes are now
// (in "files/"), or nothing, with file left where it was, when the trash cannot take them.
std::optional<QString> put(
    const QString &file, const QString &originalPath, const QDateTime &at = QDateTime::currentDateTime());

// The original place an info file names, or nothing when it names none.
std::optional<QString> originalPathOf(const QString &infoFile);

} // namespace HomeTrash
