#pragma once

#include "core/models/local-file-entry.model.h"
#include "core/models/site.model.h"
#include "core/sites-manager/site-workflow.h"
#include "core/sites-manager/sites-state.h"
#include "core/sync/sync-result.model.h"
#include "core/watch/site-folder-watchers.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QTimer;

// Keeps the sites state current: the sites list and every site's changes, folder and plan,
// by three periodic passes (the local files, the service's file lists, the profile) and the
// loads the sites manager asks for. It compares with the sync engine's detector only.
class ChangeMonitor : public QObject {
    Q_OBJECT
public:
    // The periods of the three checks; a period of zero or less starts no timer.
    struct Periods {
        std::chrono::milliseconds localCheck {std::chrono::seconds(5)};
        std::chrono::milliseconds remoteCheck {std::chrono::seconds(60)};
        std::chrono::milliseconds profileRefresh {std::chrono::seconds(600)};
        // With a local check, the folders are watched and the check lists only the websites that
        // changed, all of them every 120th period as a net (ten minutes at five seconds), and at
        // once and every time a website whose watcher is in trouble. Off: every check lists every
        // website.
        bool watchFolders = true;
    };
    enum class Reload { withMetadata, withoutMetadata };

    ChangeMonitor(SiteWorkflowServices services, SitesState *state, Periods periods, QObject *parent = nullptr);
    // Disposal: the timers stop and are forgotten.
    ~ChangeMonitor() override;

    // Starts the timers. Until signInRead() the remote and profile ticks start nothing: a check
    // without the token only fails.
    void start();
    void signInRead() { m_signInRead = true; }

    // Which timers run (for the settings and the tests).
    bool hasLocalSyncTimer() const { return m_localSyncTimer != nullptr; }
    bool hasRemoteSyncTimer() const { return m_remoteSyncTimer != nullptr; }
    SiteFolderWatchers &folderWatchers() { return m_folderWatchers; }
    bool hasProfileRefreshTimer() const { return m_profileRefreshTimer != nullptr; }

    // Starts a task that nothing awaits and keeps count of it for whenIdle().
    void launch(QCoro::Task<void> task);
    // Completes once no task launched here is running.
    QCoro::Task<void> whenIdle();

    // The sites list anew (from the database with the service's metadata, or from the service),
    // then a full check of every site.
    QCoro::Task<void> reload(Reload kind);

    // The checks.
    QCoro::Task<void> checkAllSitesForRemoteChanges();
    QCoro::Task<void> checkAllSitesForLocalChanges();
    // listedAhead: the site folder's listing, started while the service's lists were on their way.
    QCoro::Task<void> checkSiteChanges(
        SiteModel site, std::optional<QCoro::Task<QList<LocalFileEntry>>> listedAhead = {});
    // The local files of one site against its last sync and the service's cached list, without
    // asking the service; what both sides changed is left to the full check.
    QCoro::Task<void> checkSiteLocalChanges(SiteModel site);
    void checkLocalFoldersExistence(const QList<SiteModel> &sites);
    void updateSpaceErrors();

Q_SIGNALS:
    void idle();

private:
    QCoro::Task<void> _updateSitesMetadataFromRemote(QList<SiteModel> sites);
    static QString _buildStateChangeSignature(
        const QStringList &localPaths, const QStringList &remotePaths, const QStringList &conflictPaths);
    using Flag = SitesState::Flag;
    using Count = SitesState::Count;
    enum class Pass { local, remote, profile };
    // A pass that runs: which one, since when, and the step it waits on (for the log when it
    // takes too long).
    struct RunningPass {
        quint64 generation = 0;
        QElapsedTimer since;
        QString waitingOn;
    };

    // The sites' folders, listed while the service's lists are on their way: a full check then
    // waits for the longer of the two, not for both in turn. Each is taken by its site's check.
    using Listings = std::map<qint64, QCoro::Task<QList<LocalFileEntry>>>;
    Listings listAhead(const QList<SiteModel> &sites);
    static std::optional<QCoro::Task<QList<LocalFileEntry>>> take(Listings &listings, qint64 siteId);
    // Marks the downloaded sites the service no longer knows, by the errors it answered per pid.
    void markDeletedOnServer(const QList<SiteModel> &sites, const QHash<QString, QString> &errors);
    QCoro::Task<void> logStateChange(SiteModel site, SyncResult result);
    QCoro::Task<void> tracked(QCoro::Task<void> task);
    // A timer tick: starts the pass unless the previous pass of that kind is still running.
    void tick(Pass pass);
    QCoro::Task<void> runPass(Pass pass);
    // Names what the pass of that kind now waits on.
    void passStep(Pass pass, QString step);
    std::chrono::milliseconds periodOf(Pass pass) const;
    std::unique_ptr<QTimer> startTimer(std::chrono::milliseconds period, Pass pass);

    SiteWorkflowServices m_services;
    SitesState *m_state;
    Periods m_periods;

    std::unique_ptr<QTimer> m_localSyncTimer;
    std::unique_ptr<QTimer> m_remoteSyncTimer;
    std::unique_ptr<QTimer> m_profileRefreshTimer;
    QHash<int, RunningPass> m_runningPasses;
    quint64 m_passGenerations = 0;
    bool m_signInRead = false;
    int m_launched = 0;
    SiteFolderWatchers m_folderWatchers;
};
