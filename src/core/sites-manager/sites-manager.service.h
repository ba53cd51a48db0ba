#pragma once

#include "core/models/site.model.h"
#include "core/sites-manager/site-downloader.service.h"
#include "core/sites-manager/site-review.service.h"
#include "core/sites-manager/site-uploader.service.h"
#include "core/sites-manager/site-workflow.h"
#include "core/sites/sites.service.h"
#include "core/sync/sync-result.model.h"
#include "core/watch/site-folder-watchers.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class FolderService;
class PopupService;
class QTimer;
class UrlLauncherService;

// Everything the sites screen shows about the user's websites, kept current by three
// periodic checks and a refresh after every operation, and the entry point of every
// per-site operation. State is written only when it changes, with one signal per kind.
class SitesManagerService : public QObject {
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

    // The periods of the three checks; a period of zero or less starts no timer.
    struct Periods {
        std::chrono::milliseconds localCheck {std::chrono::seconds(5)};
        std::chrono::milliseconds remoteCheck {std::chrono::seconds(60)};
        std::chrono::milliseconds profileRefresh {std::chrono::seconds(600)};
        // With a local check, the folders are watched and the check lists only the websites that
        // changed (and all of them every twelfth period). Off: every check lists every website.
        bool watchFolders = true;
    };

    SitesManagerService(SiteWorkflowServices services, PopupService *popup, UrlLauncherService *urlLauncher,
        FolderService *folder, Periods periods, QObject *parent = nullptr);
    // Disposal: the timers stop and are forgotten.
    ~SitesManagerService() override;

    // Starts the subscriptions and the timers, and, once the stored sign-in has been read, the
    // first load (a full check of every site) and a profile refresh, without waiting for them.
    // Until then the timers' ticks start nothing: a check without the token only fails.
    SitesManagerService *init();

    QCoro::Task<void> loadSites();
    QCoro::Task<void> refreshSites();
    QCoro::Task<void> updateSitesOrder(QList<SiteModel> sites);

    QCoro::Task<void> startArchiveUpload(QString zipPath);
    QCoro::Task<void> openLimitReachedPopup();

    // The operations the user starts on one website (see SiteReview).
    QCoro::Task<void> startUpload(SiteModel site);
    QCoro::Task<void> startDownload(SiteModel site);
    QCoro::Task<void> openChangesPopup(SiteModel site, bool isRemote);
    QCoro::Task<void> openSyncConflictPopup(SiteModel site);
    QCoro::Task<ChangedPaths> _getChangedFilesForSite(SiteModel site);
    QCoro::Task<void> _resolveConflictsUpload(SiteModel site, QStringList paths);
    QCoro::Task<void> _resolveConflictsDownload(SiteModel site, QStringList paths);
    QCoro::Task<void> discardSelectedChanges(SiteModel site, QStringList paths, bool isRemote);
    QCoro::Task<void> deleteSite(SiteModel site);
    QCoro::Task<void> reDownloadSite(SiteModel site);
    QCoro::Task<void> reloadDeletedSite(SiteModel site);
    SiteReview &review() { return m_review; }

    // Observable state.
    const QList<SiteModel> &sites() const { return m_sites; }
    const std::optional<SiteModel> &selectedSite() const { return m_selectedSite; }
    void setSelectedSite(std::optional<SiteModel> site);
    const QHash<qint64, double> &uploads() const { return m_uploads; }
    std::optional<bool> selectedAction(qint64 id) const;
    void setSelectedAction(qint64 id, bool download);
    bool flag(Flag flag, qint64 id) const { return m_flags[int(flag)].value(id, false); }
    int count(Count count, qint64 id) const { return m_counts[int(count)].value(id, 0); }
    const QHash<QString, QList<RemoteFileEntry>> &remoteFilesCache() const { return m_remoteFilesCache; }
    const QHash<qint64, QString> &lastStateSignatures() const { return m_lastStateSignatures; }

    int getLocalChangedFilesCount(qint64 id) const { return count(Count::localChanges, id); }
    int getRemoteChangedFilesCount(qint64 id) const { return count(Count::remoteChanges, id); }

    SiteUploader &siteUploader() { return m_siteUploader; }
    SiteDownloader &siteDownloader() { return m_siteDownloader; }
    SiteFolderWatchers &folderWatchers() { return m_folderWatchers; }

    // The paths the last full check found in conflict; the local check leaves them to it.
    QSet<QString> conflictPaths(qint64 id) const { return m_conflictPaths.value(id); }

    // Which timers run (for the settings and the tests).
    bool hasLocalSyncTimer() const { return m_localSyncTimer != nullptr; }
    bool hasRemoteSyncTimer() const { return m_remoteSyncTimer != nullptr; }
    bool hasProfileRefreshTimer() const { return m_profileRefreshTimer != nullptr; }

    // Completes once no pass or refresh this service started on its own is running.
    QCoro::Task<void> whenIdle();

    // The operation callbacks the workflows report through.
    void _safeUpdateUploads(qint64 id, double progress);
    void _safeRemoveUploads(qint64 id);
    void _safeUpdateSelectedSite(std::optional<SiteModel> site);
    void _safeRemoveSelectedAction(qint64 id);
    void _onOperationComplete(qint64 id);
    void _onOperationError(qint64 id);

    // The checks.
    QCoro::Task<void> _checkAllSitesForRemoteChanges();
    QCoro::Task<void> _checkAllSitesForLocalChanges();
    QCoro::Task<void> _checkSiteChanges(SiteModel site);
    QCoro::Task<void> _checkSiteLocalChanges(SiteModel site);
    void _checkLocalFoldersExistence(const QList<SiteModel> &sites);
    QCoro::Task<void> _updateSitesMetadataFromRemote(QList<SiteModel> sites);
    void _updateSpaceErrors();
    static QString _buildStateChangeSignature(
        const QStringList &localPaths, const QStringList &remotePaths, const QStringList &conflictPaths);

    void _setFlag(Flag flag, qint64 id, bool value);
    void _setCount(Count count, qint64 id, int value);
    void _clearChangeIndicators(qint64 id);
    // One website's list in the cache, as a fresh fetch of it leaves it.
    void _storeRemoteFiles(const QString &pid, QList<RemoteFileEntry> files);

    static bool isDownloadedSite(const SiteModel &site);

Q_SIGNALS:
    void sitesChanged();
    void selectedSiteChanged();
    void uploadsChanged(qint64 id);
    void selectedActionChanged(qint64 id);
    void flagChanged(SitesManagerService::Flag flag, qint64 id);
    void countChanged(SitesManagerService::Count count, qint64 id);
    void remoteFilesCacheChanged();
    void idle();

private:
    enum class Reload { withMetadata, withoutMetadata };
    enum class Pass { local, remote, profile };
    // A pass that runs: which one, since when, and the step it waits on (for the log when it
    // takes too long).
    struct RunningPass {
        quint64 generation = 0;
        QElapsedTimer since;
        QString waitingOn;
    };

    QCoro::Task<void> reload(Reload kind);
    void setSites(QList<SiteModel> sites);
    void replaceRemoteFilesCache(QHash<QString, QList<RemoteFileEntry>> files);
    // Marks the downloaded sites the service no longer knows; returns the pids it answered with an error.
    void markDeletedOnServer(const QList<SiteModel> &sites, const QHash<QString, QString> &errors);
    QCoro::Task<void> logStateChange(SiteModel site, SyncResult result);

    // Starts a task that nothing awaits and keeps count of it for whenIdle().
    void launch(QCoro::Task<void> task);
    QCoro::Task<void> tracked(QCoro::Task<void> task);
    // A timer tick: starts the pass unless the previous pass of that kind is still running.
    void tick(Pass pass);
    QCoro::Task<void> runPass(Pass pass);
    QCoro::Task<void> startAfterSignInRead();
    // Names what the pass of that kind now waits on.
    void passStep(Pass pass, QString step);
    std::chrono::milliseconds periodOf(Pass pass) const;
    std::unique_ptr<QTimer> startTimer(std::chrono::milliseconds period, Pass pass);

    SiteWorkflowServices m_services;
    PopupService *m_popup;
    UrlLauncherService *m_urlLauncher;
    FolderService *m_folder;
    Periods m_periods;

    QList<SiteModel> m_sites;
    std::optional<SiteModel> m_selectedSite;
    QHash<qint64, double> m_uploads;
    QHash<qint64, bool> m_selectedAction;
    QHash<qint64, bool> m_flags[7];
    QHash<qint64, int> m_counts[3];
    QHash<QString, QList<RemoteFileEntry>> m_remoteFilesCache;
    QHash<qint64, QString> m_lastStateSignatures;

    std::unique_ptr<QTimer> m_localSyncTimer;
    std::unique_ptr<QTimer> m_remoteSyncTimer;
    std::unique_ptr<QTimer> m_profileRefreshTimer;
    QHash<int, RunningPass> m_runningPasses;
    quint64 m_passGenerations = 0;
    QHash<qint64, QSet<QString>> m_conflictPaths;
    bool m_signInRead = false;
    int m_launched = 0;

    SiteFolderWatchers m_folderWatchers;
    SiteUploader m_siteUploader;
    SiteDownloader m_siteDownloader;
    SiteReview m_review;
};
