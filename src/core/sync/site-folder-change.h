#pragma once

#include "core/files/part-file.h"
#include "core/models/operation-outcome.model.h"
#include "core/sync/replaced-files.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class FilesService;

// The one way the engine overwrites or deletes files of a website folder. New contents are
// staged in a folder of ours, created exclusively inside the website folder (so the final
// rename stays on one file system), and checked against the hashes the service listed before
// anything is touched. A file that is not as the last sync left it on both sides (its row's
// local and remote hash), or that has no row, holds bytes the service may never have had: it is
// set aside first (the trash, with its own place as the one to restore to, else the user-only
// replaced/ store); the old file is then replaced by a rename. A save into the old file that
// lands between its hash and the rename is set aside too. When any step fails, what was already
// moved is put back: the folder is as it was. Only files are deleted, a folder only once it is
// empty, and never a file this change has just written under another name. Placed files and
// their folders are on the disk before apply() returns.
// Blocking: for worker threads. The staging folder and what it holds go with the object; one
// left behind by a process that was stopped is taken in by recoverLeftBehind.
class SiteFolderChange {
public:
    // What becomes of a file whose content is no longer the one recorded at the last sync.
    enum class Diverged {
        setAside, // kept in the trash or replaced/, then replaced or deleted
        keep, // left as it is, and reported
    };

    // The hashes of a path's snapshot row.
    struct LastSync {
        QString local;
        QString remote;
    };

    struct Outcome {
        QStringList written; // local paths that now hold the new content
        QStringList removed; // local paths deleted
        QStringList kept; // local paths left alone because they diverged (Diverged::keep)
        QList<SetAsideCopy> setAside; // the given-up versions, each with where it went
        QList<LeftPath> skipped; // paths not touched: outside the folder, or the file just written
    };

    // Throws when the staging folder cannot be made.
    SiteFolderChange(QString siteFolder, ReplacedFiles replacedFiles, QString pid);
    ~SiteFolderChange();
    SiteFolderChange(const SiteFolderChange &) = delete;
    SiteFolderChange &operator=(const SiteFolderChange &) = delete;

    // A change of siteFolder whose incoming folder holds the archive at url, unpacked.
    static QCoro::Task<std::shared_ptr<SiteFolderChange>> withArchive(
        FilesService *files, QString siteFolder, ReplacedFiles replacedFiles, QString pid, QString url);

    // An empty folder of ours for incoming content (an archive, its unpacked files).
    QString incomingFolder() const { return m_staging + QStringLiteral("/in"); }

    // lastSync: the path's snapshot row; nothing when it has none.
    void replace(QString localPath, QString stagedFile, QString expectedHash, std::optional<LastSync> lastSync,
        Diverged diverged = Diverged::setAside);
    void remove(QString localPath, std::optional<LastSync> lastSync, Diverged diverged = Diverged::setAside);

    // Verifies every staged file, sets aside, then renames and deletes. Throws with the folder as
    // it was when a staged file is missing or differs from its hash, or when a step fails.
    Outcome apply();

    // Takes in the staging folders in siteFolder that a process of ours left when it was stopped:
    // every version that was being set aside, and every kept original saved into after it was
    // hashed, goes to the trash (or replaced/) with its own place; then the folder goes. A folder
    // whose versions cannot be kept stays, and false is returned. Folders of running processes
    // are left alone.
    static bool recoverLeftBehind(const QString &siteFolder, const ReplacedFiles &replacedFiles, const QString &pid);

    // Tests only: runs on the worker thread just before each step's rename or deletion, after
    // every file was hashed, with the step's local path.
    static std::function<void(const QString &localPath)> beforeEachMove;

private:
    struct Step {
        QString localPath;
        std::optional<QString> stagedFile; // none: a deletion
        QString expectedHash;
        std::optional<LastSync> lastSync;
        Diverged diverged;
    };
    struct Done {
        QString target;
        std::optional<QString> original; // where the old file waits, when there was one
    };

    // A name of ours for the bytes at target, and a line in the staging folder's list of them
    // once hashed, so that a save into them after that can still be found.
    QString keepOriginal(const QString &target);
    void listKept(const QString &original, const QString &hash, const QString &localPath);
    QString setAside(const QString &original, const QString &localPath, const QString &why);
    void rollBack(const QList<Done> &done, const QStringList &createdFolders) const;

    QString m_siteFolder;
    ReplacedFiles m_replacedFiles;
    QString m_pid;
    QString m_staging;
    std::unique_ptr<TemporaryNames::InUse> m_inUse;
    QList<Step> m_steps;
    int m_originals = 0;
};
