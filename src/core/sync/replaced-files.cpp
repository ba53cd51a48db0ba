#include "core/sync/replaced-files.h"

#include "core/errors/app-exception.h"
#include "core/files/user-only-files.h"
#include "core/paths/path-guard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

ReplacedFiles::ReplacedFiles(QString dataFolder, Trash trash)
    : m_dataFolder(std::move(dataFolder))
    , m_trash(std::move(trash))
{
    if (!m_trash)
        m_trash = ReplacedWork::systemTrash();
}

QString ReplacedFiles::defaultDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QStringList ReplacedFiles::setAside(
    const QString &siteFolder, const QStringList &relativePaths, const QString &pid, const QDateTime &now) const
{
    QStringList places;
    const QString stamp = now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (const QString &relative : relativePaths) {
        const std::optional<QString> file = PathGuard::resolveInside(siteFolder, relative);
        if (!file || !QFileInfo(*file).isFile())
            continue;
        QString inTrash;
        if (m_trash(*file, &inTrash)) {
            places << (inTrash.isEmpty() ? QStringLiteral("trash") : inTrash);
            continue;
        }
        const std::optional<QString> keptRoot
            = PathGuard::targetInside(m_dataFolder + QStringLiteral("/replaced"), pid + QLatin1Char('/') + stamp);
        const std::optional<QString> kept = keptRoot ? PathGuard::resolveInside(*keptRoot, relative) : std::nullopt;
        // The user's own work, kept in our data folder: for the user's eyes only.
        if (!kept || !UserOnlyFiles::makeFolder(QFileInfo(*kept).absolutePath())
            || (QFileInfo::exists(*kept) && !QFile::remove(*kept)) || !QFile::copy(*file, *kept))
            throw AppException::raised(QStringLiteral("Could not set aside ") + relative);
        UserOnlyFiles::restrict(*kept);
        places << *kept;
    }
    return places;
}

QString ReplacedFiles::setAsideFolder(const QString &folder, const QString &pid, const QDateTime &now) const
{
    QString inTrash;
    if (m_trash(folder, &inTrash))
        return inTrash.isEmpty() ? QStringLiteral("trash") : inTrash;
    const QString stamp = now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const std::optional<QString> keptRoot
        = PathGuard::targetInside(m_dataFolder + QStringLiteral("/replaced"), pid + QLatin1Char('/') + stamp);
    const std::optional<QString> kept
        = keptRoot ? PathGuard::targetInside(*keptRoot, QFileInfo(folder).fileName()) : std::nullopt;
    // A move within one file system; elsewhere the folder stays where it is.
    if (!kept || !UserOnlyFiles::makeFolder(*keptRoot) || QFileInfo::exists(*kept) || !QDir().rename(folder, *kept))
        throw AppException::raised(QStringLiteral("Could not set aside ") + folder);
    return *kept;
}
