#pragma once

#include "core/models/site.model.h"
#include "core/sites/sites.service.h"
#include "core/sync/sync-result.model.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <optional>

// Everything the sites screen shows about the user's websites. Each value is written only
// when it changes, with one signal per kind, so a check that finds nothing new redraws nothing.
class SitesState : public QObject {
    Q_OBJECT
public:
    // The per-site yes/no indicators; a site without an entry reads false.
    enum class Flag {
        hasLocalChanges,
        hasRemoteChanges,
        hasConflicts,
        deletedOnServer,
        localFolderMissing,
        storageFull,
        planExpired,
    };
    Q_ENUM(Flag)
    // The per-site counts; a site without an entry reads 0.
    enum class Count { localChanges, remoteChanges, conflicts };
    Q_ENUM(Count)

    using QObject::QObject;

    const QList<SiteModel> &sites() const { return m_sites; }
    void setSites(QList<SiteModel> sites);
    // The list entry of that id replaced by site, and the selection with it.
    void replaceSite(const SiteModel &site);

    const std::optional<SiteModel> &selectedSite() const { return m_selectedSite; }
    void setSelectedSite(std::optional<SiteModel> site);

    std::optional<bool> selectedAction(qint64 id) const;
    void setSelectedAction(qint64 id, bool download);

    // The progress of the transfer each site runs, from 0 to 1.
    const QHash<qint64, double> &uploads() const { return m_uploads; }

    bool flag(Flag flag, qint64 id) const { return m_flags[int(flag)].value(id, false); }
    int count(Count count, qint64 id) const { return m_counts[int(count)].value(id, 0); }
    int getLocalChangedFilesCount(qint64 id) const { return count(Count::localChanges, id); }
    int getRemoteChangedFilesCount(qint64 id) const { return count(Count::remoteChanges, id); }
    void setFlag(Flag flag, qint64 id, bool value);
    void setCount(Count count, qint64 id, int value);
    void clearChangeIndicators(qint64 id);

    // The service's file lists by site pid, as the last fetch left them.
    const QHash<QString, QList<RemoteFileEntry>> &remoteFilesCache() const { return m_remoteFilesCache; }
    void replaceRemoteFilesCache(QHash<QString, QList<RemoteFileEntry>> files);
    // One website's list in the cache, as a fresh fetch of it leaves it.
    void storeRemoteFiles(const QString &pid, QList<RemoteFileEntry> files);

    // The paths the last full check found in conflict; the local check leaves them to it.
    QSet<QString> conflictPaths(qint64 id) const { return m_conflictPaths.value(id); }
    void setConflictPaths(qint64 id, QSet<QString> paths) { m_conflictPaths.insert(id, std::move(paths)); }
    // What the last full check of a site found; nothing once its indicators were cleared (a
    // failed check among them).
    std::optional<SyncResult> lastCheckResult(qint64 id) const { return m_lastCheckResults.value(id); }
    void storeCheckResult(qint64 id, std::optional<SyncResult> result)
    {
        m_lastCheckResults.insert(id, std::move(result));
    }

    // What the activity log was last told of each site's changes.
    const QHash<qint64, QString> &lastStateSignatures() const { return m_lastStateSignatures; }
    // False when the site's last signature already was this one.
    bool recordStateSignature(qint64 id, const QString &signature);
    void forgetStateSignature(qint64 id) { m_lastStateSignatures.remove(id); }

    // The operation callbacks the workflows report through.
    void safeUpdateUploads(qint64 id, double progress);
    void safeRemoveUploads(qint64 id);
    void safeUpdateSelectedSite(std::optional<SiteModel> site) { setSelectedSite(std::move(site)); }
    void safeRemoveSelectedAction(qint64 id);
    // The site's transfer has ended: its progress, action and selection go.
    void onOperationError(qint64 id);

Q_SIGNALS:
    void sitesChanged();
    void selectedSiteChanged();
    void uploadsChanged(qint64 id);
    void selectedActionChanged(qint64 id);
    void flagChanged(SitesState::Flag flag, qint64 id);
    void countChanged(SitesState::Count count, qint64 id);
    void remoteFilesCacheChanged();

private:
    QList<SiteModel> m_sites;
    std::optional<SiteModel> m_selectedSite;
    QHash<qint64, double> m_uploads;
    QHash<qint64, bool> m_selectedAction;
    QHash<qint64, bool> m_flags[7];
    QHash<qint64, int> m_counts[3];
    QHash<QString, QList<RemoteFileEntry>> m_remoteFilesCache;
    QHash<qint64, QSet<QString>> m_conflictPaths;
    QHash<qint64, std::optional<SyncResult>> m_lastCheckResults;
    QHash<qint64, QString> m_lastStateSignatures;
};
