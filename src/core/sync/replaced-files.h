#pragma once

#include "core/sync/replaced-work.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

// Local files the user chose to give up ("keep remote", "discard local") are set aside before
// they are overwritten or deleted, so a wrong click never destroys work for good.
class ReplacedFiles {
public:
    using Trash = ReplacedWork::Trash;

    // dataFolder: the app's own data folder, outside every site folder, so detection never sees
    // the copies kept there.
    explicit ReplacedFiles(QString dataFolder, Trash trash = {});

    // Sets aside every existing file of relativePaths under siteFolder: to the trash, or where the
    // trash cannot take it, as a copy at <dataFolder>/replaced/<pid>/<yyyyMMdd-HHmmss>/<path>.
    // Returns, per file set aside, where it went: its place in the trash or the copy's path. Paths leading out of the
    // site folder are skipped; a file that can be neither trashed nor copied fails the whole call, so the caller stops
    // before destroying it.
    QStringList setAside(const QString &siteFolder, const QStringList &relativePaths, const QString &pid,
        const QDateTime &now = QDateTime::currentDateTime()) const;

    // Keeps the bytes at file (a name of ours for them, which goes once they are in the trash) as
    // the version of siteFolder/relative the app gave up: in the trash, whose entry names
    // siteFolder/relative as the place to put it back, or where the trash cannot take it, as a copy
    // under <dataFolder>/replaced/<pid>/<yyyyMMdd-HHmmss>/<path>, listed in replaced/index.jsonl
    // with the site, the path, the time and why. Returns where the bytes went; throws when
    // neither works.
    QString keep(const QString &file, const QString &siteFolder, const QString &relative, const QString &pid,
        const QString &why, const QDateTime &now = QDateTime::currentDateTime()) const;

    // Sets a whole folder aside: to the trash, or moved to <dataFolder>/replaced/<pid>/<yyyyMMdd-HHmmss>/<name>.
    // Returns where it went; throws, leaving it in place, when neither works.
    QString setAsideFolder(
        const QString &folder, const QString &pid, const QDateTime &now = QDateTime::currentDateTime()) const;

    static QString defaultDataFolder();

private:
    // A copy of file under replaced/, listed in its index; throws when it cannot be made.
    QString copyToStore(const QString &file, const QString &relative, const QString &pid, const QString &why,
        const QDateTime &now) const;

    QString m_dataFolder;
    Trash m_trash;
};
