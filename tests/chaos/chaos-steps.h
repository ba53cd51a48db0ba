#pragma once

#include "chaos-invariants.h"
#include "core/models/site.model.h"
#include "written-versions.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <qcoro/qcorotask.h>
#include <random>

class SitesManagerService;
class SitesWorld;

// The steps of a run on one website: edits on either side, and transfers through the workflows
// the window uses (the big buttons, the review dialogs, the conflict dialog), some with a server
// fault or an edit saved while they run (a new file renamed over it, or bytes written into the
// very file the transfer is about to replace), the command line killed mid-transfer or running
// beside the window, and the website taken off this computer and downloaded again with the
// download dialog. Each step returns one line for the replayable log and adds what it found
// wrong to problems.
class ChaosSteps {
public:
    ChaosSteps(SitesWorld *world, SitesManagerService *manager, SiteModel site, ChaosInvariants *invariants,
        WrittenVersions *versions, quint32 seed, QString envFile);

    QString runOne(QStringList *problems);
    const SiteModel &site() const { return m_site; }
    // Faults off, every conflict resolved (either way) and every change moved, until the
    // detection finds nothing; the log gets a line per round.
    void reconcile(QStringList *log, QStringList *problems);

private:
    QString localEdit(bool create);
    QString localDelete();
    QString localRename();
    QString remoteEdit(bool create);
    QString remoteDelete();
    QString remoteRename();
    QString bigButton(bool upload, QStringList *problems);
    QString review(bool isRemote, bool discard, QStringList *problems);
    QString resolve(std::optional<bool> keepLocal, QStringList *problems);
    // As `vantle resolve` does, for conflicts the dialog does not list (the service deleted the file).
    QString resolvePaths(QStringList paths, bool keepLocal, QStringList *problems);
    QString killedCommandLine();
    // Every local file deleted (an emptied folder), then the upload button: the push asks first,
    // and a "no" leaves the service as it was.
    QString emptyFolder(QStringList *problems);
    // A version the app put in the trash, put back where its info file says, as a person restores
    // it: it must land in the site folder and count as a local change there.
    QString putBack(QStringList *problems);
    // The command line pushes or pulls the website while the window runs one of its transfers on
    // it: one waits for the other or is told the website is busy, and nothing is lost either way.
    QString windowBesideCommandLine(QStringList *problems);
    // "Remove from Sync": the folder goes to replaced/ and the website leaves the list.
    QString removeFromSync(QStringList *problems);
    // The download dialog brings the website back, while the user saves into its folder as soon
    // as it appears.
    QString bulkDownload(QStringList *problems);
    QString check();

    // Runs one transfer with maybe a fault and maybe an edit saved while it runs, and holds
    // what it reported against what the folder and the service hold afterwards.
    QString transfer(TransferClaim claim, std::function<QCoro::Task<void>()> run, QStringList *problems);
    QString installFault();
    // Takes the website as the sites manager lists it now and tells the invariants its folder.
    void refreshSite();
    bool downloaded() const { return m_site.localPath() && !m_site.localPath()->isEmpty(); }

    QStringList localPaths();
    QStringList servicePaths();
    QString anyPath();
    template <typename T> const T &pick(const QList<T> &items)
    {
        return items.at(std::uniform_int_distribution<qsizetype>(0, items.size() - 1)(m_random));
    }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(m_random) < p; }
    QString local(const QString &path) const;

    SitesWorld *m_world;
    SitesManagerService *m_manager;
    SiteModel m_site;
    QString m_serviceFolder;
    ChaosInvariants *m_invariants;
    WrittenVersions *m_versions;
    std::mt19937 m_random;
    QString m_envFile;
    bool m_calm = false; // no faults and no edits during transfers (the final reconciliation)
};
