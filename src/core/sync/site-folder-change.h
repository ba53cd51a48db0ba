#pragma once

#include "core/files/part-file.h"
#include "core/models/operation-outcome.model.h"
#include "core/sync/replaced-files.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class FilesService;

// The one way the engine overwrites or deletes files of a website folder. New contents are
// staged in a folder of ours, created exclusively inside the website folder (so the final
// rename stays on one file system), and checked against the hashes the service listed before
// anything is touched. Local work that is not at its last-synced state is set aside as a link
// or copy first (trash, else the user-only replaced/ store); the old file is then replaced by a
// rename. When any step fails, what was already moved is put back: the folder is as it was.
// Only files are deleted, a folder only once it is empty.
// Blocking: for worker threads. The staging folder and what it holds go with the object.
class SiteFolderChange {
public:
    // What becomes of a file whose content is no longer the one recorded at the last sync.
    enum class Diverged {
        setAside, // kept in the trash or replaced/, then replaced or deleted
        keep, // left as it is, and reported
    };

    struct Outcome {
        QStringList written; // local paths that now hold the new content
        QStringList removed; // local paths deleted
        QStringList kept; // local paths left alone because they diverged (Diverged::keep)
        QList<SetAsideCopy> setAside; // the given-up versions, each with where it went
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

    // lastSynced: the local hash of the path's snapshot row; nothing when it has none.
    void replace(QString localPath, QString stagedFile, QString expectedHash, std::optional<QString> lastSynced,
        Diverged diverged = Diverged::setAside);
    void remove(QString localPath, std::optional<QString> lastSynced, Diverged diverged = Diverged::setAside);

    // Verifies every staged file, sets aside, then renames and deletes. Throws with the folder as
    // it was when a staged file is missing or differs from its hash, or when a step fails.
    Outcome apply();

private:
    struct Step {
        QString localPath;
        std::optional<QString> stagedFile; // none: a deletion
        QString expectedHash;
        std::optional<QString> lastSynced;
        Diverged diverged;
    };
    struct Done {
        QString target;
        std::optional<QString> original; // where the old file waits, when there was one
    };

    QString keepOriginal(const QString &target);
    QString setAside(const QString &original, const QString &localPath);
    void rollBack(const QList<Done> &done, const QStringList &createdFolders) const;

    QString m_siteFolder;
    ReplacedFiles m_replacedFiles;
    QString m_pid;
    QString m_staging;
    std::unique_ptr<TemporaryNames::InUse> m_inUse;
    QList<Step> m_steps;
    int m_originals = 0;
};
