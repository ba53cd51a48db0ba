#pragma once

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

// Where local work goes when the service's copy replaces it. It is never deleted: changes
// the user had not uploaded must stay within reach until the user throws them away.
namespace ReplacedWork {

// Moves path to the system trash; true on success, with where it went in *pathInTrash.
using Trash = std::function<bool(const QString &path, QString *pathInTrash)>;

// QFile::moveToTrash.
Trash systemTrash();

// "<path> (replaced <yyyyMMdd-HHmmss>)", the name the work keeps beside its old place when
// the trash cannot take it.
QString besideName(const QString &path, const QDateTime &localTime);

// Sets the folder or file at path aside, into the trash or else beside it under besideName
// (with "-2", "-3"… when that name is taken), and returns where it went; nothing when
// nothing is at path. Throws when neither works, so the caller never replaces it.
// Blocking: for worker threads.
std::optional<QString> setAsideNow(const QString &path, const Trash &trash = systemTrash());

// setAsideNow on a worker thread.
QCoro::Task<std::optional<QString>> setAside(QString path);

} // namespace ReplacedWork
