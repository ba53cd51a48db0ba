/*
 * Gives up local files and folders without losing them: each goes to the trash or, when the trash
 * does not take it, to a store under replaced/ in the data folder. Single files reach the store
 * through copyToStore, which sorts copies by pid, time stamp and relative path and appends a line
 * to index.jsonl. A whole folder is moved there instead and gets no index line. Each method
 * answers with where the work went, and throws when the store cannot take it either.
 */
#include "core/sync/replaced-files.h"

#include "core/errors/app-exception.h"
#include "core/files/home-trash.h"
#include "core/files/user-only-files.h"
#include "core/logging/app-logger.h"
#include "core/paths/path-guard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

ReplacedFiles::ReplacedFiles(QString dataFolder, Trash trash)
    : m_dataFolder(std::move(dataFolder))
    , m_trash(std::move(trash))
{
    // Without a trash from the caller the system one is used, so the methods below call m_trash
    // without testing it.
    if (!m_trash)
        m_trash = ReplacedWork::systemTrash();
}

QString ReplacedFiles::defaultDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

// The answer can be shorter than relativePaths, so the two cannot be matched by index. A throw
// ends the loop, and the places of files already set aside are then not returned.
QStringList ReplacedFiles::setAside(
    const QString &siteFolder, const QStringList &relativePaths, const QString &pid, const QDateTime &now) const
{
    QStringList places;
    for (const QString &relative : relativePaths) {
        const std::optional<QString> file = PathGuard::resolveInside(siteFolder, relative);
        if (!file || !QFileInfo(*file).isFile())
            continue;
        QString inTrash;
        if (m_trash(*file, &inTrash)) {
            // The trash may accept a file without telling where it put it; the plain word then
            // stands in for the path.
            places << (inTrash.isEmpty() ? QStringLiteral("trash") : inTrash);
            continue;
        }
        places << copyToStore(*file, relative, pid, QStringLiteral("given up"), now);
    }
    return places;
}

QString ReplacedFiles::keep(const QString &file, const QString &siteFolder, const QString &relative, const QString &pid,
    const QString &why, const QDateTime &now) const
{
    // Unlike setAside, which skips a path that does not resolve, this throws, so the caller never
    // takes the file as kept.
    const std::optional<QString> place = PathGuard::resolveInside(siteFolder, relative);
    if (!place)
        throw AppException::raised(QStringLiteral("Could not set aside ") + relative);
    if (const std::optional<QString> inTrash = HomeTrash::put(file, *place, now))
        return *inTrash;
    return copyToStore(file, relative, pid, why, now);
}

QString ReplacedFiles::copyToStore(
    const QString &file, const QString &relative, const QString &pid, const QString &why, const QDateTime &now) const
{
    const QString store = m_dataFolder + QStringLiteral("/replaced");
    const QString stamp = now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // A second version of the same path within the same second gets a folder of its own.
    std::optional<QString> kept;
    // The test is on the file, not the folder: a.txt and b.txt set aside in one second share
    // 20240305-141530, while a second a.txt goes to 20240305-141530-2. If all 999 names are taken,
    // kept still names an existing file and the check below throws.
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const QString folder = attempt == 1 ? stamp : stamp + QLatin1Char('-') + QString::number(attempt);
        const std::optional<QString> keptRoot = PathGuard::targetInside(store, pid + QLatin1Char('/') + folder);
        kept = keptRoot ? PathGuard::resolveInside(*keptRoot, relative) : std::nullopt;
        if (!kept || !QFileInfo(*kept).exists())
            break;
    }
    // The user's own work, kept in our data folder: for the user's eyes only.
    if (!kept || QFileInfo(*kept).exists() || !UserOnlyFiles::makeFolder(QFileInfo(*kept).absolutePath())
        || !QFile::copy(file, *kept))
        throw AppException::raised(QStringLiteral("Could not set aside ") + relative);
    // QFile::copy carries over the source's permissions, so they are narrowed afterwards.
    UserOnlyFiles::restrict(*kept);

    const QJsonObject line {{QStringLiteral("site"), pid}, {QStringLiteral("path"), relative},
        {QStringLiteral("kept"), *kept}, {QStringLiteral("time"), now.toString(Qt::ISODate)},
        {QStringLiteral("why"), why}};
    // The permissions passed to open count only when the file is created; restrict covers an index
    // that already exists.
    QFile index(store + QStringLiteral("/index.jsonl"));
    // The copy is what matters; a line the index could not take is logged, not fatal.
    if (!index.open(QIODevice::WriteOnly | QIODevice::Append, QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || index.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n') < 0)
        AppLogger::log(QStringLiteral("ReplacedFiles: index not written"), {{QStringLiteral("kept"), *kept}});
    else
        UserOnlyFiles::restrict(index.fileName());
    return *kept;
}

QString ReplacedFiles::setAsideFolder(const QString &folder, const QString &pid, const QDateTime &now) const
{
    QString inTrash;
    if (m_trash(folder, &inTrash))
        return inTrash.isEmpty() ? QStringLiteral("trash") : inTrash;
    const QString stamp = now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const std::optional<QString> keptRoot
        = PathGuard::targetInside(m_dataFolder + QStringLiteral("/replaced"), pid + QLatin1Char('/') + stamp);
    // folder must not end in a slash, or fileName() is empty.
    const std::optional<QString> kept
        = keptRoot ? PathGuard::targetInside(*keptRoot, QFileInfo(folder).fileName()) : std::nullopt;
    // A move within one file system; elsewhere the folder stays where it is.
    if (!kept || !UserOnlyFiles::makeFolder(*keptRoot) || QFileInfo::exists(*kept) || !QDir().rename(folder, *kept))
        throw AppException::raised(QStringLiteral("Could not set aside ") + folder);
    return *kept;
}
