#include "services/sites-manager/replaced-work.h"

#include "errors/app-exception.h"
#include "logging/app-logger.h"
#include "services/threads/background-work.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace ReplacedWork {

Trash systemTrash()
{
    return [](const QString &path, QString *pathInTrash) {
        // Qt 6.4 cannot make the trash when the user's data folder is missing or unwritable, and
        // then trashes into the working folder and reports success. So the data folder is made
        // first, and an answer that is not an absolute path is taken back as a failure.
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (data.isEmpty() || !QDir().mkpath(data))
            return false;
        QString where;
        if (!QFile::moveToTrash(path, &where))
            return false;
        if (QFileInfo(where).isAbsolute()) {
            *pathInTrash = where;
            return true;
        }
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
