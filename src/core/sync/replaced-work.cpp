#include "core/sync/replaced-work.h"

#include "core/errors/app-exception.h"
#include "core/logging/app-logger.h"
#include "core/threads/background-work.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <sys/stat.h>

namespace ReplacedWork {

namespace {

bool deviceOf(const QString &path, dev_t *device)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    *device = st.st_dev;
    return true;
}

bool isUsableFolder(const QString &folder)
{
    const QFileInfo info(folder);
    return QDir().mkpath(folder) && info.isDir() && !info.isSymLink() && info.isWritable();
}

} // namespace

Trash systemTrash()
{
    return [](const QString &path, QString *pathInTrash) {
        // Qt 6.4 cannot use a trash whose folders it fails to make, and then writes "files/" and
        // "info/" into the working folder and reports success. So the home trash is checked
        // first, and only a file on its file system (and the home folder's, the one Qt compares)
        // goes there: for any other Qt would look for a trash at the top of that mount.
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (data.isEmpty() || !QDir::isAbsolutePath(data))
            return false;
        const QString trash = QDir::cleanPath(data + QStringLiteral("/Trash"));
        if (!isUsableFolder(trash + QStringLiteral("/files")) || !isUsableFolder(trash + QStringLiteral("/info")))
            return false;
        dev_t file = 0, home = 0, bin = 0;
        if (!deviceOf(path, &file) || !deviceOf(QDir::homePath(), &home) || !deviceOf(trash, &bin) || file != home
            || file != bin)
            return false;
        QString where;
        if (!QFile::moveToTrash(path, &where))
            return false;
        if (QDir::cleanPath(where).startsWith(trash + QStringLiteral("/files/"))) {
            *pathInTrash = where;
            return true;
        }
        if (!where.isEmpty())
            QDir().rename(where, path);
        return false;
    };
}

QString besideName(const QString &path, const QDateTime &localTime)
{
    return path + QStringLiteral(" (replaced ") + localTime.toString(QStringLiteral("yyyyMMdd-HHmmss"))
        + QLatin1Char(')');
}

std::optional<QString> setAsideNow(const QString &path, const Trash &trash)
{
    const QFileInfo info(path);
    // A link that leads nowhere still stands in the way of the new folder.
    if (!info.exists() && !info.isSymLink())
        return std::nullopt;

    QString inTrash;
    if (trash && trash(path, &inTrash))
        return inTrash.isEmpty() ? path : inTrash;
    AppLogger::log(QStringLiteral("ReplacedWork.setAside: the trash did not take it"), {{"path", path}});

    const QString base = besideName(path, QDateTime::currentDateTime());
    QString beside = base;
    for (int attempt = 2; QFileInfo(beside).exists() || QFileInfo(beside).isSymLink(); ++attempt)
        beside = base.left(base.size() - 1) + QStringLiteral("-%1)").arg(attempt);
    if (!QDir().rename(path, beside))
        throw AppException::raised(QStringLiteral("Could not set aside ") + path);
    return beside;
}

QCoro::Task<std::optional<QString>> setAside(QString path)
{
    auto moving = runInBackground([path] { return setAsideNow(path); });
    co_return co_await std::move(moving);
}

} // namespace ReplacedWork
