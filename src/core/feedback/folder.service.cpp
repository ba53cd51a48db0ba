/*
 * Derives folders from the running executable's path by dropping trailing components, two in
 * general and four for a macOS bundle. The work is on the path text, so the folders need not
 * exist.
 */
#include "core/feedback/folder.service.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

QCoro::Task<QString> FolderService::getCurrentPath() const
{
#ifdef Q_OS_MACOS
    co_return bundleParentFolder(QCoreApplication::applicationFilePath());
#else
    co_return executableParentFolder(QCoreApplication::applicationFilePath());
#endif
}

QString FolderService::proposedRootFolder()
{
    return QDir::cleanPath(QDir::homePath() + QStringLiteral("/Vantle Sites"));
}

QString FolderService::executableParentFolder(const QString &executablePath)
{
    const QString absolute = QDir::cleanPath(QDir(executablePath).absolutePath());
    QStringList components = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Clamped because mid() takes a length of -1 as "to the end": "/vantle" has one component, 1 -
    // 2 = -1 becomes 0, and the result is "/".
    components = components.mid(0, qMax<qsizetype>(0, components.size() - 2));
    return QDir::cleanPath(QStringLiteral("/") + components.join(QLatin1Char('/')));
}

QString FolderService::bundleParentFolder(const QString &executablePath)
{
    const QString absolute = QDir::cleanPath(QDir(executablePath).absolutePath());
    QStringList components = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // With the clamp, a path of four components or fewer gives "/".
    components = components.mid(0, qMax<qsizetype>(0, components.size() - 4));
    return QDir::cleanPath(QStringLiteral("/") + components.join(QLatin1Char('/')));
}
