/*
 * Plays a user, a service editor and a command line that work on one website at random, and
 * answers each step as a line for the log. runOne draws a step; the edits change files directly,
 * while most steps that move files build a TransferClaim and go through transfer, which adds
 * faults and disturbing saves and has the claim checked. Content written is registered with
 * WrittenVersions, and given up only where the user knowingly replaces or deletes it, so whatever
 * else disappears shows up as lost. reconcile ends the run without disturbances and expects both
 * sides to come into step.
 */
#include "chaos-steps.h"

#include "core/database/database.service.h"
#include "core/screens/download/download-popup/download-popup.controller.h"
#include "core/screens/sites/changes-popup/changes-popup.controller.h"
#include "core/screens/sites/sync-conflict-popup/sync-conflict-popup.controller.h"
#include "core/sites-manager/sites-manager.service.h"
#include "core/sites/sites.service.h"
#include "core/sync/file-sync.service.h"
#include "core/sync/site-folder-change.h"
#include "file-contents.h"
#include "sites-world.h"
#include "test-environment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTimer>
#include <mutex>

namespace {

using Flag = SitesManagerService::Flag;

// The window's operations answer their outcome; the steps judge them by the toasts they showed.
QCoro::Task<void> withoutOutcome(QCoro::Task<OperationOutcome> running)
{
    co_await std::move(running);
}

// Paths are drawn from a small set, so both sides keep meeting on the same files.
const QStringList kFolders {QString(), QStringLiteral("css/"), QStringLiteral("img/deep/")};

// The requests of the transfers, and how the server may misbehave on them.
const QStringList kFaultPaths {QStringLiteral("/v1/sites/upload-files/*"), QStringLiteral("/v1/sites/delete-files/*"),
    QStringLiteral("/v1/sites/download-files/*"), QStringLiteral("/downloads/*"), QStringLiteral("/v1/sites/files/*"),
    QStringLiteral("/v1/sites/zip"), QStringLiteral("/v1/sites/files-by-pids")};

// Turns an exception into its text, so a step can go on and report it; an empty answer means that
// nothing was thrown.
template <typename T> QString runTask(QCoro::Task<T> task)
{
    try {
        await(std::move(task));
    } catch (const std::exception &error) {
        return errorText(error);
    }
    return {};
}

} // namespace

// Draws from m_random follow from the seed, and their order matters: one draw added or dropped
// changes what the later steps of the same seed do.
ChaosSteps::ChaosSteps(SitesWorld *world, SitesManagerService *manager, SiteModel site, ChaosInvariants *invariants,
    WrittenVersions *versions, quint32 seed, QString envFile)
    : m_world(world)
    , m_manager(manager)
    , m_site(std::move(site))
    , m_invariants(invariants)
    , m_versions(versions)
    , m_random(seed)
    , m_envFile(std::move(envFile))
{
    m_serviceFolder = m_world->server().dataDir() + QStringLiteral("/sites/") + m_site.pid();
    m_invariants->setSite(m_site.pid(), m_site.localPath().value_or(QString()), m_serviceFolder);
}

// Needed after a step that may add the website to this computer or take it away. A website no
// longer listed is kept with its id, pid and slug but without a local path, and the invariants are
// told the same.
void ChaosSteps::refreshSite()
{
    std::optional<SiteModel> listed;
    for (const SiteModel &site : m_manager->state().sites())
        if (site.id() == m_site.id())
            listed = site;
    if (listed)
        m_site = *listed;
    else
        m_site = SiteModel(SiteModel::Fields {.id = m_site.id(), .pid = m_site.pid(), .slug = m_site.slug()});
    m_invariants->setSite(m_site.pid(), m_site.localPath().value_or(QString()), m_serviceFolder);
}

// Requires a downloaded website: the local path is dereferenced without a check, here and in the
// steps runOne calls only after downloaded() held.
QString ChaosSteps::local(const QString &path) const
{
    return *m_site.localPath() + QLatin1Char('/') + path;
}

// The files a user would edit: dot files and the "(replaced " copies are left out. They are sorted
// because the order of a QHash is arbitrary and the same draw should pick the same file.
QStringList ChaosSteps::localPaths()
{
    QStringList paths;
    for (const QString &path : m_invariants->hashesBelow(*m_site.localPath()).keys())
        if (!QFileInfo(path).fileName().startsWith(QLatin1Char('.')) && !path.contains(QStringLiteral(" (replaced ")))
            paths << path;
    paths.sort();
    return paths;
}

// Sorted for the same reason as localPaths, but nothing is filtered out.
QStringList ChaosSteps::servicePaths()
{
    QStringList paths = m_invariants->hashesBelow(m_serviceFolder).keys();
    paths.sort();
    return paths;
}

// Twelve numbers in three folders give 36 possible paths. The number also decides the ending, so a
// name never appears with both: 7 gives "f7.html", while 0, 3, 6 and 9 give ".txt".
QString ChaosSteps::anyPath()
{
    const int number = std::uniform_int_distribution<int>(0, 11)(m_random);
    return pick(kFolders) + QStringLiteral("f%1.%2").arg(number).arg(number % 3 ? "html" : "txt");
}

QString ChaosSteps::runOne(QStringList *problems)
{
    // The chances multiply: 0.6 × 0.7 = 42% of these steps write on the service, 18% delete there
    // and 40% download the website again.
    if (!downloaded()) {
        // Off this computer, the website still changes on the service until it comes back.
        if (chance(0.6))
            return chance(0.7) ? remoteEdit(chance(0.3)) : remoteDelete();
        return bulkDownload(problems);
    }
    // The roll has 108 values, and a step's weight is the distance from the bound before it:
    // resolve takes 84 to 91, so 8 in 108, and removal the last three. The bounds must keep
    // rising; changing one shifts the weight of its neighbour too.
    const int roll = std::uniform_int_distribution<int>(0, 107)(m_random);
    if (roll < 14)
        return localEdit(false);
    if (roll < 20)
        return localEdit(true);
    if (roll < 24)
        return localDelete();
    if (roll < 27)
        return localRename();
    if (roll < 36)
        return remoteEdit(false);
    if (roll < 40)
        return remoteEdit(true);
    if (roll < 44)
        return remoteDelete();
    if (roll < 46)
        return remoteRename();
    if (roll < 50)
        return check();
    if (roll < 58)
        return bigButton(true, problems);
    if (roll < 66)
        return bigButton(false, problems);
    if (roll < 72)
        return review(false, false, problems);
    if (roll < 78)
        return review(true, false, problems);
    if (roll < 81)
        return review(false, true, problems);
    if (roll < 84)
        return review(true, true, problems);
    if (roll < 92)
        return resolve(std::nullopt, problems);
    if (roll < 94)
        return chance(0.5) ? emptyFolder(problems) : putBack(problems);
    if (roll < 100)
        return killedCommandLine();
    if (roll < 105)
        return windowBesideCommandLine(problems);
    return removeFromSync(problems);
}

// ---- edits ----

QString ChaosSteps::localEdit(bool create)
{
    // A new file may still land on an existing path, as anyPath knows nothing of the folder; it is
    // an overwrite then.
    const QStringList existing = localPaths();
    const QString path = create || existing.isEmpty() ? anyPath() : pick(existing);
    // The user replaces this content knowingly, so it need not be found any more. The hash has to
    // be taken before the write below destroys the content.
    if (QFileInfo::exists(local(path)))
        m_versions->giveUp(m_invariants->hashesBelow(*m_site.localPath()).value(path));
    writeFile(local(path), m_versions->write(QStringLiteral("local"), path, m_random));
    return QStringLiteral("local write %1").arg(path);
}

QString ChaosSteps::localDelete()
{
    const QStringList existing = localPaths();
    // The last file is never deleted here, a new one is written instead: emptying the whole folder
    // is a case of its own, see emptyFolder.
    if (existing.size() < 2)
        return localEdit(true);
    const QString path = pick(existing);
    m_versions->giveUp(m_invariants->hashesBelow(*m_site.localPath()).value(path));
    QFile::remove(local(path));
    return QStringLiteral("local delete %1").arg(path);
}

QString ChaosSteps::localRename()
{
    const QStringList existing = localPaths();
    const QString to = anyPath();
    // A taken target would cost the content that lies there, so the step becomes a write instead.
    // Nothing is given up by the rename itself: the same bytes go on under another name and must
    // still be found.
    if (existing.isEmpty() || QFileInfo::exists(local(to)))
        return localEdit(true);
    const QString from = pick(existing);
    // QFile::rename does not create folders, and the target may be the first file in "img/deep/".
    QDir().mkpath(QFileInfo(local(to)).absolutePath());
    QFile::rename(local(from), local(to));
    return QStringLiteral("local rename %1 -> %2").arg(from, to);
}

QString ChaosSteps::remoteEdit(bool create)
{
    const QStringList existing = servicePaths();
    const QString path = create || existing.isEmpty() ? anyPath() : pick(existing);
    // Given up as in localEdit: the service's editor overwrites this content on purpose.
    m_versions->giveUp(m_invariants->hashesBelow(m_serviceFolder).value(path));
    m_world->server().writeRemoteFile(m_site.pid(), path, m_versions->write(QStringLiteral("service"), path, m_random));
    return QStringLiteral("service write %1").arg(path);
}

QString ChaosSteps::remoteDelete()
{
    const QStringList existing = servicePaths();
    // As with localDelete, one file stays, so this step never empties the website.
    if (existing.size() < 2)
        return remoteEdit(true);
    const QString path = pick(existing);
    m_versions->giveUp(m_invariants->hashesBelow(m_serviceFolder).value(path));
    m_world->server().deleteRemoteFile(m_site.pid(), path);
    return QStringLiteral("service delete %1").arg(path);
}

QString ChaosSteps::remoteRename()
{
    const QStringList existing = servicePaths();
    const QString to = anyPath();
    if (existing.isEmpty() || existing.contains(to))
        return remoteEdit(true);
    const QString from = pick(existing);
    // A rename on the service is a write under the new name followed by a deletion of the old one.
    // The content is read and written first, so it exists somewhere at any moment and stays
    // wanted.
    m_world->server().writeRemoteFile(m_site.pid(), to, readFile(m_serviceFolder + QLatin1Char('/') + from));
    m_world->server().deleteRemoteFile(m_site.pid(), from);
    return QStringLiteral("service rename %1 -> %2").arg(from, to);
}

QString ChaosSteps::check()
{
    // A throw is noted in the line but is no problem of the run by itself.
    const QString error = runTask(m_manager->monitor().checkAllSitesForRemoteChanges());
    return QStringLiteral("check") + (error.isEmpty() ? QString() : QStringLiteral(" (threw: %1)").arg(error));
}

// ---- transfers ----

QString ChaosSteps::installFault()
{
    // The request is drawn without regard to the transfer that follows, so a fault may never be
    // met; transfer clears what is left over. It strikes once or twice, which lets a retry either
    // succeed or fail again.
    const QString path = pick(kFaultPaths);
    const int kind = std::uniform_int_distribution<int>(0, 2)(m_random);
    const int count = std::uniform_int_distribution<int>(1, 2)(m_random);
    DevServer &server = m_world->server();
    if (kind == 0) {
        server.failNext("*", path, 500, "chaos", count);
        return QStringLiteral("500 on %1 x%2").arg(path).arg(count);
    }
    if (kind == 1) {
        server.dropNext("*", path, count);
        return QStringLiteral("drop on %1 x%2").arg(path).arg(count);
    }
    const int ms = std::uniform_int_distribution<int>(500, 3000)(m_random);
    server.hangNext("*", path, ms, count);
    return QStringLiteral("hang %1 ms on %2 x%3").arg(ms).arg(path).arg(count);
}

// Runs one transfer and judges it. The order is fixed: snapshot both sides, arrange the
// disturbances, run, settle the books for saves that did or did not happen, let the server finish,
// and only then compare. An exception from the transfer is a problem in itself, even if the files
// are right.
QString ChaosSteps::transfer(TransferClaim claim, std::function<QCoro::Task<void>()> run, QStringList *problems)
{
    QStringList notes;
    if (!m_calm && chance(0.35))
        notes << installFault();
    claim.siteFolder = *m_site.localPath();
    claim.serviceFolder = m_serviceFolder;
    // Taken before any disturbance is armed: these two maps are what the transfer is later
    // measured against.
    claim.localBefore = m_invariants->hashesBelow(*m_site.localPath());
    claim.serviceBefore = m_invariants->hashesBelow(m_serviceFolder);

    // The user saves a file while the transfer runs: the timer fires between its steps.
    QTimer concurrentEdit;
    concurrentEdit.setSingleShot(true);
    QByteArray unsaved;
    if (!m_calm && chance(0.3)) {
        const QStringList existing = localPaths();
        const QString path = existing.isEmpty() || chance(0.3) ? anyPath() : pick(existing);
        const int delay = std::uniform_int_distribution<int>(0, 800)(m_random);
        // Registered as wanted already here, before the file exists. If the timer never fires, the
        // version is given up again below, or it would be reported as lost.
        const QByteArray content = m_versions->write(QStringLiteral("local"), path, m_random);
        unsaved = content;
        QObject::connect(&concurrentEdit, &QTimer::timeout, [this, path, content, &claim] {
            // What the user had open is what they edit over.
            if (QFileInfo::exists(local(path)))
                m_versions->giveUp(WrittenVersions::hashOf(readFile(local(path))));
            writeFile(local(path), content);
            // The save may come before or after the transfer reads this path, so outcome() must
            // not judge it.
            claim.touchedDuring.insert(path);
        });
        concurrentEdit.start(delay);
        notes << QStringLiteral("local write %1 after %2 ms").arg(path).arg(delay);
    }
    // Remembers which note belongs to the timed save, as another note may follow it. It is -1 when
    // there are no notes, but it is used only while the timer is active, and then its note was
    // added.
    const qsizetype concurrentNote = notes.size() - 1;
    // Or the user's editor writes into the very file the transfer is about to replace or delete,
    // after the transfer hashed it: the bytes must be set aside, not lost with the old file.
    struct InPlaceSave {
        std::mutex mutex;
        QByteArray content;
        QString path;
        QByteArray overwritten;
    };
    // Shared with the hook below, which keeps its own reference to it; the mutex guards the fields
    // while moves are under way.
    const auto inPlace = std::make_shared<InPlaceSave>();
    if (!m_calm && chance(0.2)) {
        inPlace->content = m_versions->write(QStringLiteral("local (in place)"), QString(), m_random);
        const QString folder = *m_site.localPath() + QLatin1Char('/');
        // The hook is called before each move but saves only once: a path that is set marks the
        // save as done.
        SiteFolderChange::beforeEachMove = [inPlace, folder](const QString &localPath) {
            // On the transfer's worker thread: file work only, the run's books are kept after.
            const std::lock_guard lock(inPlace->mutex);
            if (!inPlace->path.isEmpty())
                return;
            QFile file(folder + localPath);
            // A file the transfer is about to add does not exist yet; the hook then waits for a
            // later move. Existence is asked first because opening with ReadWrite would create the
            // file.
            if (!file.exists() || !file.open(QIODevice::ReadWrite))
                return;
            // The old bytes are kept for the books, then the same file is emptied and refilled.
            // Writing a new file and renaming it over this one would be a different case from an
            // editor that saves in place.
            inPlace->overwritten = file.readAll();
            file.seek(0);
            file.resize(0);
            file.write(inPlace->content);
            inPlace->path = localPath;
        };
    }
    const qsizetype toastsBefore = m_world->toast.shown.size();
    const QString error = runTask(run());
    // The hook belongs to the class, not to this transfer, so it must be gone before the next
    // step. runTask turns an exception into text, so this line is reached after a failed transfer
    // too.
    SiteFolderChange::beforeEachMove = nullptr;
    if (!inPlace->content.isEmpty()) {
        // Without a move the new content was never written and is not wanted. With one, the new
        // content must be found somewhere from now on, and what the user saved over is given up in
        // its place.
        if (inPlace->path.isEmpty()) {
            m_versions->giveUp(WrittenVersions::hashOf(inPlace->content));
            notes << QStringLiteral("a save in place (nothing was replaced)");
        } else {
            m_versions->giveUp(WrittenVersions::hashOf(inPlace->overwritten));
            claim.touchedDuring.insert(inPlace->path);
            notes << QStringLiteral("saved into %1 in place just before its move").arg(inPlace->path);
        }
    }
    if (concurrentEdit.isActive()) {
        concurrentEdit.stop();
        // Never saved: the content was not written, so it is not wanted.
        m_versions->giveUp(WrittenVersions::hashOf(unsaved));
        notes[concurrentNote] += QStringLiteral(" (not reached)");
    }
    // A fault that was not met would otherwise strike the next step. The server may still be
    // unpacking an upload, and the comparison below reads its folder.
    m_world->server().clearFaults();
    m_world->server().waitForUnpacking();
    if (!error.isEmpty())
        *problems << QStringLiteral("%1 threw: %2").arg(claim.flow, error);
    // Only the toasts of this transfer: an older success must not be held against these files.
    const QStringList toasts = m_world->toast.shown.mid(toastsBefore);
    *problems << m_invariants->outcome(claim, toasts);
    return QStringLiteral("%1 [%2]%3 -> %4")
        .arg(claim.flow, claim.paths.join(QStringLiteral(", ")),
            notes.isEmpty() ? QString() : QStringLiteral(" with ") + notes.join(QStringLiteral(", ")),
            toasts.isEmpty() ? QStringLiteral("no toast") : toasts.join(QStringLiteral("; ")));
}

// Presses the main upload or download button. The manager's flags decide what that means: with
// conflicts nothing is transferred, with known changes in this direction only those move, and
// otherwise the whole website does.
QString ChaosSteps::bigButton(bool upload, QStringList *problems)
{
    // The remote timer's check has usually run since the last edit; now and then it has not.
    QString checked;
    if (chance(0.7))
        checked = check() + QStringLiteral(", ");
    const qint64 id = m_site.id();
    if (m_manager->state().flag(Flag::hasConflicts, id))
        return checked + QStringLiteral("%1 button: conflicts, the dialog opens").arg(upload ? "upload" : "download");
    TransferClaim claim;
    claim.toService = upload;
    const bool partial = m_manager->state().flag(upload ? Flag::hasLocalChanges : Flag::hasRemoteChanges, id);
    claim.flow = QStringLiteral("%1 button (%2)").arg(upload ? "upload" : "download", partial ? "changes" : "full");
    if (partial) {
        // What a fresh detection says is to move; a conflict is moved by nobody.
        auto listing = m_world->sites->getRemoteFiles(m_site.pid());
        const QList<RemoteFileEntry> remoteFiles = await(std::move(listing));
        // Detected anew, since the flags may be older than the last edit when the check above was
        // skipped.
        auto detecting = m_world->fileSync->detectChanges(m_site, remoteFiles);
        const SyncResult changes = await(std::move(detecting));
        claim.paths = upload ? changes.localPaths() : changes.remotePaths();
        // An empty list would claim the whole website. "(none)" is a name neither side has, so it
        // compares absent with absent and claims nothing.
        if (claim.paths.isEmpty())
            claim.paths << QStringLiteral("(none)");
    }
    const SiteModel site = m_site;
    return checked
        + transfer(
            claim,
            [this, site, upload] {
                return withoutOutcome(
                    upload ? m_manager->operations().startUpload(site) : m_manager->operations().startDownload(site));
            },
            problems);
}

QString ChaosSteps::review(bool isRemote, bool discard, QStringList *problems)
{
    QString flow = QStringLiteral("%1 %2 changes").arg(discard ? "discard" : "apply", isRemote ? "remote" : "local");
    // The dialog reaches the test through the recorded popups; if their number did not grow, none
    // was opened and there is nothing to tick.
    const qsizetype opened = m_world->popup.changesPopups.size();
    const QString error = runTask(m_manager->operations().review().openChangesPopup(m_site, isRemote));
    if (m_world->popup.changesPopups.size() == opened)
        return flow + QStringLiteral(": no dialog") + (error.isEmpty() ? QString() : QStringLiteral(" (threw)"));
    const std::shared_ptr<ChangesPopupController> dialog = m_world->popup.changesPopups.last().second;
    // Three in four files are ticked on average, so that partial selections come up as well; the
    // dialog's overall state is then brought into line with them.
    for (const ChangedFileModel &file : dialog->files())
        file.selected->setValue(chance(0.75));
    dialog->updateAllSelectedState();
    TransferClaim claim;
    claim.flow = flow;
    claim.paths = dialog->selectedFilePaths();
    if (claim.paths.isEmpty())
        return flow + QStringLiteral(": nothing ticked");
    // Applying local changes (false, false) and discarding remote ones (true, true) both send to
    // the service. The two mixed cases, applying remote changes and discarding local ones, write
    // into the folder.
    claim.toService = isRemote == discard;
    if (isRemote && discard) {
        // "Keep local / cancel sync": a file the service deleted goes up again; for one it changed
        // only the base moves, so the two sides keep their versions and the detection sees none.
        const QHash<QString, QByteArray> service = m_invariants->hashesBelow(m_serviceFolder);
        const QHash<QString, QByteArray> folder = m_invariants->hashesBelow(*m_site.localPath());
        const QStringList ticked = claim.paths;
        // What the dialog showed decides: a file it showed as changed that the service deleted since
        // is not put back.
        QSet<QString> shownDeleted;
        for (const ChangedFileModel &file : dialog->files())
            if (file.deletedOnRemote)
                shownDeleted.insert(file.path);
        claim.paths.clear();
        // Splits the ticked files. One that is gone from the service, still in the folder and
        // shown as deleted is claimed as an upload. One that both sides have moves nowhere: its
        // difference is accepted with the two present hashes. Others are not claimed.
        for (const QString &path : ticked) {
            if (!service.contains(path) && folder.contains(path) && shownDeleted.contains(path))
                claim.paths << path;
            else if (service.contains(path) && folder.contains(path)) {
                // The user keeps the local version: the service's is given up, though it stays there.
                m_versions->giveUp(service.value(path));
                m_invariants->acceptDifference(*m_site.localPath(), path, folder.value(path), service.value(path));
            }
        }
        if (claim.paths.isEmpty())
            claim.paths << QStringLiteral("(none)"); // nothing to hold against the service
        claim.flow = flow + QStringLiteral(" [%1], restoring").arg(ticked.join(QStringLiteral(", ")));
    }
    // Questions the dialog asks on the way are answered with yes, so the chosen action is carried
    // out.
    m_world->popup.defaultAnswer = true;
    const QStringList ticked = dialog->selectedFilePaths();
    QString line = transfer(
        claim, [dialog, discard] { return discard ? dialog->performDiscardAction() : dialog->performAction(); },
        problems);
    if (isRemote && discard && chance(0.5)) {
        // The service's editor goes on with a file whose change the user just turned down.
        const QString path = pick(ticked);
        // This write changes the service's hash, so the difference accepted above no longer covers
        // the path, and the two sides have to be brought together after all.
        m_versions->giveUp(m_invariants->hashesBelow(m_serviceFolder).value(path));
        m_world->server().writeRemoteFile(
            m_site.pid(), path, m_versions->write(QStringLiteral("service"), path, m_random));
        line += QStringLiteral(", then service write %1").arg(path);
    }
    return line;
}

// Without a value the side is drawn and about 70% of the conflicts are ticked. With one, as from
// reconcile, all rows are toggled and that side wins.
QString ChaosSteps::resolve(std::optional<bool> keepLocal, QStringList *problems)
{
    const qsizetype opened = m_world->popup.conflictPopups.size();
    const QString error = runTask(m_manager->operations().review().openSyncConflictPopup(m_site));
    if (m_world->popup.conflictPopups.size() == opened)
        return QStringLiteral("resolve: no dialog") + (error.isEmpty() ? QString() : QStringLiteral(" (threw)"));
    const std::shared_ptr<SyncConflictPopupController> dialog = m_world->popup.conflictPopups.last().second;
    // !keepLocal asks whether a value was given, not whether it is false: with keepLocal set to
    // false, keeping the remote side, all rows are still toggled.
    for (int row = 0; row < dialog->conflicts().size(); ++row)
        if (!keepLocal ? chance(0.7) : true)
            dialog->toggle(row);
    TransferClaim claim;
    claim.paths = dialog->selectedFiles();
    if (claim.paths.isEmpty())
        return QStringLiteral("resolve: nothing ticked");
    // The argument of value_or is evaluated in either case, so one draw is used up even when
    // keepLocal is given.
    claim.toService = keepLocal.value_or(chance(0.5));
    claim.flow = claim.toService ? QStringLiteral("keep local") : QStringLiteral("keep remote");
    // Keeping the local side gives up the service's versions by choice. The other way nothing is
    // given up: the replaced local files must turn up in the trash or in replaced/.
    if (claim.toService) {
        const QHash<QString, QByteArray> service = m_invariants->hashesBelow(m_serviceFolder);
        for (const QString &path : std::as_const(claim.paths))
            m_versions->giveUp(service.value(path));
    }
    const bool toService = claim.toService;
    return transfer(
        claim, [dialog, toService] { return toService ? dialog->keepLocalVersion() : dialog->downloadRemoteVersion(); },
        problems);
}

// Deletes all visible files and then presses upload, which could wipe the website. The question
// about it is answered yes or no by chance, and after a no the service must be exactly as before.
QString ChaosSteps::emptyFolder(QStringList *problems)
{
    const QStringList existing = localPaths();
    if (existing.isEmpty())
        return localEdit(true);
    for (const QString &path : existing) {
        m_versions->giveUp(m_invariants->hashesBelow(*m_site.localPath()).value(path));
        QFile::remove(local(path));
    }
    const bool confirmed = chance(0.5);
    m_world->popup.answers = {confirmed};
    const qsizetype asked = m_world->popup.confirmations.size();
    const QHash<QString, QByteArray> serviceBefore = m_invariants->hashesBelow(m_serviceFolder);
    const QString line = bigButton(true, problems);
    // An answer nobody asked for would otherwise be used up by a question of a later step.
    m_world->popup.answers.clear();
    // The title is compared as well, as the upload may ask something else that says nothing about
    // deletions.
    const bool askedNow = m_world->popup.confirmations.size() > asked
        && m_world->popup.confirmations.last().title == QStringLiteral("Delete these files from the website?");
    if (askedNow && !confirmed && m_invariants->hashesBelow(m_serviceFolder) != serviceBefore)
        *problems << QStringLiteral("the deletion was declined, yet the service changed");
    return QStringLiteral("local delete of all %1 files (%2 answers %3), then %4")
        .arg(existing.size())
        .arg(askedNow ? QStringLiteral("asked,") : QStringLiteral("not asked,"),
            confirmed ? QStringLiteral("yes") : QStringLiteral("no"), line);
}

// Restores one file as a file manager would and then expects the detection to notice it. The first
// fitting entry ends the step.
QString ChaosSteps::putBack(QStringList *problems)
{
    const QString trash = m_invariants->places().trash;
    const QString infoFolder = QFileInfo(trash).absolutePath() + QStringLiteral("/info");
    const QString folder = QDir::cleanPath(*m_site.localPath());
    for (const QFileInfo &info : QDir(infoFolder).entryInfoList({QStringLiteral("*.trashinfo")}, QDir::Files)) {
        const QString original = trashInfoPath(info.absoluteFilePath());
        // The stored file carries the info file's name without its last ending:
        // "f1.html.trashinfo" belongs to "f1.html".
        const QString stored = trash + QLatin1Char('/') + info.completeBaseName();
        // The slash keeps a sibling out: "/root/shop-2/a" does not begin with "/root/shop/". A
        // place that is taken again is skipped as well, since putting the file back must not
        // replace anything.
        if (!original.startsWith(folder + QLatin1Char('/')) || QFileInfo::exists(original)
            || !QFileInfo(stored).isFile())
            continue;
        const QString path = original.mid(folder.size() + 1);
        QDir().mkpath(QFileInfo(original).absolutePath());
        if (!QFile::rename(stored, original))
            continue;
        // The info file goes with its content; left behind, it would name something the trash no
        // longer holds.
        QFile::remove(info.absoluteFilePath());
        const QByteArray hash = m_invariants->hashesBelow(folder).value(path);
        const QByteArray service = m_invariants->hashesBelow(m_serviceFolder).value(path);
        auto detecting = m_world->fileSync->detectChanges(m_site);
        const SyncResult changes = await(std::move(detecting));
        // A file equal to the service's is rightly no change. One that differs must be listed as
        // local or as a conflict, or the app would never send it.
        if (hash != service && !changes.localPaths().contains(path) && !changes.conflictPaths().contains(path))
            *problems << QStringLiteral("%1 was put back from the trash but is no change of the folder").arg(path);
        return QStringLiteral("put back %1 from the trash").arg(path);
    }
    return QStringLiteral("put back: nothing in the trash to put back");
}

// Settles conflicts straight through the operations, without a dialog; reconcile falls back on it
// when the dialog led to no transfer.
QString ChaosSteps::resolvePaths(QStringList paths, bool keepLocal, QStringList *problems)
{
    TransferClaim claim;
    claim.paths = paths;
    claim.toService = keepLocal;
    claim.flow = keepLocal ? QStringLiteral("resolve keeping local") : QStringLiteral("resolve keeping remote");
    // The same rule as in resolve: only the side the user turns down is given up.
    if (keepLocal) {
        const QHash<QString, QByteArray> service = m_invariants->hashesBelow(m_serviceFolder);
        for (const QString &path : std::as_const(paths))
            m_versions->giveUp(service.value(path));
    }
    const SiteModel site = m_site;
    return transfer(
        claim,
        [this, site, paths, keepLocal] {
            return withoutOutcome(keepLocal ? m_manager->operations().resolveConflictsUpload(site, paths)
                                            : m_manager->operations().resolveConflictsDownload(site, paths));
        },
        problems);
}

// Ends the real program at a moment between 0 and 2.5 seconds. No outcome is claimed for it; what
// counts is that the wanted versions are still found afterwards.
QString ChaosSteps::killedCommandLine()
{
    const bool push = chance(0.5);
    const int delay = std::uniform_int_distribution<int>(0, 2500)(m_random);
    QProcess process;
    // The current folder must stay empty, so a file written under a relative path by mistake is
    // noticed there.
    process.setWorkingDirectory(m_invariants->places().sentinel);
    process.start(buildDir() + QStringLiteral("/src/cli/vantle"),
        {QStringLiteral("--env"), m_envFile, QStringLiteral("--yes"),
            push ? QStringLiteral("push") : QStringLiteral("pull"), m_site.slug()});
    QString ending;
    if (!process.waitForStarted(10000))
        return QStringLiteral("vantle did not start: %1").arg(process.errorString());
    // Serves as the delay and as the question: true means the command ended by itself before its
    // time was up.
    if (process.waitForFinished(delay)) {
        ending = QStringLiteral("exited %1 before the kill").arg(process.exitCode());
    } else {
        process.kill();
        process.waitForFinished(10000);
        ending = QStringLiteral("killed after %1 ms").arg(delay);
    }
    return QStringLiteral("vantle %1 %2").arg(push ? "push" : "pull", ending);
}

QString ChaosSteps::windowBesideCommandLine(QStringList *problems)
{
    const bool push = chance(0.5);
    QProcess process;
    process.setWorkingDirectory(m_invariants->places().sentinel);
    process.start(buildDir() + QStringLiteral("/src/cli/vantle"),
        {QStringLiteral("--env"), m_envFile, QStringLiteral("--yes"),
            push ? QStringLiteral("push") : QStringLiteral("pull"), m_site.slug()});
    if (!process.waitForStarted(10000))
        return QStringLiteral("vantle did not start: %1").arg(process.errorString());
    // The window's transfer starts while the command runs; which of the two moves what is open,
    // so only what is kept is held against them, not what either reported.
    const bool upload = chance(0.5);
    TransferClaim claim;
    claim.toService = upload;
    claim.flow
        = QStringLiteral("%1 button beside vantle %2").arg(upload ? "upload" : "download", push ? "push" : "pull");
    // With all present paths marked as touched, outcome() does not judge them; the wanted versions
    // are still looked for after the step.
    for (const QString &path : localPaths() + servicePaths())
        claim.touchedDuring.insert(path);
    const SiteModel site = m_site;
    const QString line = transfer(
        claim,
        [this, site, upload] {
            return withoutOutcome(
                upload ? m_manager->operations().startUpload(site) : m_manager->operations().startDownload(site));
        },
        problems);
    process.waitForFinished(120000);
    // waitForFinished also answers false for a process that had already ended, so the state
    // decides whether it hangs.
    const QString ending = process.state() == QProcess::NotRunning ? QStringLiteral("exited %1").arg(process.exitCode())
                                                                   : QStringLiteral("still running after 2 minutes");
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(10000);
        *problems << QStringLiteral("vantle %1 did not end beside the window's transfer").arg(push ? "push" : "pull");
    }
    return line + QStringLiteral("; vantle %1 %2").arg(push ? "push" : "pull", ending);
}

QString ChaosSteps::removeFromSync(QStringList *problems)
{
    // Copied now, because refreshSite drops the local path once the website is off the list.
    const QString folder = *m_site.localPath();
    m_world->popup.answers = {true};
    auto removing = m_manager->operations().deleteSite(m_site);
    const OperationOutcome outcome = await(std::move(removing));
    m_world->popup.answers.clear();
    refreshSite();
    // Both answers are checked: a success must have removed the list entry and the folder, a
    // failure must have left the folder in place. No version is given up, so the removed files
    // must be found elsewhere.
    if (outcome.succeeded() && (downloaded() || QFileInfo::exists(folder)))
        *problems << QStringLiteral("\"Remove from Sync\" reported success but %1 is still there").arg(folder);
    if (!outcome.succeeded() && !QFileInfo::exists(folder))
        *problems << QStringLiteral("\"Remove from Sync\" failed but the folder is gone: %1").arg(outcome.error);
    return QStringLiteral("remove from sync -> %1")
        .arg(outcome.succeeded() ? outcome.message : QStringLiteral("failed: ") + outcome.error);
}

// Brings the website back through the download dialog, in part of the runs with a save into the
// folder as soon as it appears. It does not use transfer, so it keeps its own books for that save
// and compares the folder itself.
QString ChaosSteps::bulkDownload(QStringList *problems)
{
    DownloadPopupController dialog(&m_world->navigation, &m_world->toast, m_world->sites.get(), m_world->files.get(),
        m_world->preferences.get(), m_world->database.get(), m_world->activityLog.get());
    await(dialog.whenLoaded());
    bool offered = false;
    for (const SiteModel &item : dialog.items())
        if (item.id() == m_site.id()) {
            item.isSelected()->setValue(true);
            offered = true;
        }
    if (!offered)
        return QStringLiteral("download dialog: %1 is not offered").arg(m_site.slug());

    // The user opens the folder as soon as it is there and saves into it.
    const QString folder = m_world->root() + QLatin1Char('/') + m_site.slug();
    const QString path = anyPath();
    QByteArray content;
    bool saved = false;
    QTimer watch;
    if (!m_calm && chance(0.6)) {
        content = m_versions->write(QStringLiteral("local"), path, m_random);
        watch.setInterval(5);
        // Polls every 5 ms for the folder and saves once. A file that is already there counts as
        // overwritten by the user; one that the download would bring later must not make this save
        // disappear.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (saved || !QFileInfo(folder).isDir())
                return;
            const QString file = folder + QLatin1Char('/') + path;
            if (QFileInfo::exists(file))
                m_versions->giveUp(WrittenVersions::hashOf(readFile(file)));
            writeFile(file, content);
            saved = true;
        });
        watch.start();
    }
    const qsizetype toastsBefore = m_world->toast.shown.size();
    auto downloading = dialog.onDownloadTap();
    const OperationOutcome outcome = await(std::move(downloading));
    watch.stop();
    m_world->server().waitForUnpacking();
    if (!content.isEmpty() && !saved)
        m_versions->giveUp(WrittenVersions::hashOf(content));
    // The dialog downloads outside the manager, so its list is read again before m_site is taken
    // from it.
    await(m_manager->loadSites());
    refreshSite();
    if (outcome.succeeded() && !downloaded())
        *problems
            << QStringLiteral("the download dialog reported success but %1 is not on the list").arg(m_site.slug());
    if (outcome.succeeded() && downloaded() && !saved) {
        // Nothing was saved into it: the folder holds what the service held.
        QHash<QString, QByteArray> local = m_invariants->hashesBelow(*m_site.localPath());
        // Dot files exist only on the local side, such as the ignore file the app writes, so they
        // are dropped before the maps are compared.
        for (auto it = local.begin(); it != local.end();)
            it = QFileInfo(it.key()).fileName().startsWith(QLatin1Char('.')) ? local.erase(it) : std::next(it);
        if (local != m_invariants->hashesBelow(m_serviceFolder))
            *problems << QStringLiteral("the downloaded folder of %1 differs from the service").arg(m_site.slug());
    }
    const QStringList toasts = m_world->toast.shown.mid(toastsBefore);
    return QStringLiteral("download dialog for %1%2 -> %3")
        .arg(m_site.slug(),
            content.isEmpty()
                ? QString()
                : QStringLiteral(" with a save of %1 %2").arg(path, saved ? "as it ended" : "(not reached)"),
            toasts.isEmpty() ? QStringLiteral("no toast") : toasts.join(QStringLiteral("; ")));
}

// ---- the end ----

void ChaosSteps::reconcile(QStringList *log, QStringList *problems)
{
    // From here on m_calm stays set: transfers get no faults and no saves in between, so whatever
    // still fails to settle is not the work of a disturbance.
    m_world->server().clearFaults();
    m_calm = true;
    if (!downloaded())
        *log << QStringLiteral("reconcile: ") + bulkDownload(problems);
    // Each round checks, looks at what is left and settles one kind of it, until nothing is. A
    // conflict in round 1 and an upload in round 2 leave round 3 with nothing to do, which logs
    // "reconciled after 2 rounds".
    for (int round = 1; round <= 12; ++round) {
        check();
        auto reading = m_manager->operations().review().getChangedFilesForSite(m_site);
        const ChangedPaths changes = await(std::move(reading));
        QString line;
        // Conflicts come first because bigButton transfers nothing while the website has any.
        if (!changes.conflicts.isEmpty()) {
            const bool keepLocal = chance(0.5);
            line = resolve(keepLocal, problems);
            // The answers of resolve without a transfer begin with "resolve: ", the others with
            // "keep local" or "keep remote". The text thus tells whether the conflicts still need
            // settling; its wording must not change on one side alone.
            if (line.startsWith(QStringLiteral("resolve: ")))
                line = resolvePaths(changes.conflicts, keepLocal, problems);
        } else if (!changes.local.isEmpty()) {
            line = bigButton(true, problems);
        } else if (!changes.remote.isEmpty()) {
            line = bigButton(false, problems);
        } else {
            *log << QStringLiteral("reconciled after %1 rounds").arg(round - 1);
            return;
        }
        *log << QStringLiteral("reconcile %1: %2").arg(round).arg(line);
    }
    *problems << QStringLiteral("the site does not come into step after 12 rounds without faults");
}
