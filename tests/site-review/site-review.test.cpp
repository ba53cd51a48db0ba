#include "core/database/database.service.h"
#include "core/files/files.service.h"
#include "core/files/site-transfer-lock.h"
#include "core/paths/path-guard.h"
#include "core/sites-manager/sites-manager.service.h"
#include "core/sites/sites.service.h"
#include "core/sync/file-sync.service.h"
#include "core/sync/replaced-files.h"
#include "file-contents.h"
#include "settle.h"
#include "sites-world.h"
#include "test-environment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

namespace {

using Flag = SitesManagerService::Flag;
using Count = SitesManagerService::Count;

SitesManagerService::Periods quiet()
{
    return {std::chrono::seconds(0), std::chrono::seconds(0), std::chrono::seconds(0)};
}

// The value of one detail in an activity-log line: "key=value | …".
QString detailOf(const QString &line, const QString &key)
{
    for (const QString &part : line.split(QStringLiteral(" | "))) {
        const qsizetype at = part.indexOf(key + '=');
        if (at >= 0 && (at == 0 || part.at(at - 1) == ' '))
            return part.mid(at + key.size() + 1);
    }
    return {};
}

// Another process transferring the website, as the command line does: it holds the website's
// transfer lock until the holder goes.
class OtherProcessLock {
public:
    explicit OtherProcessLock(qint64 siteId)
    {
        QDir().mkpath(SiteTransferLock::folder());
        m_holder.start(QStringLiteral("flock"),
            {QStringLiteral("-o"), SiteTransferLock::folder() + QStringLiteral("/site-%1.lock").arg(siteId),
                QStringLiteral("-c"), QStringLiteral("echo held; read line")});
        m_held = m_holder.waitForReadyRead(10000);
    }
    ~OtherProcessLock()
    {
        m_holder.closeWriteChannel();
        m_holder.waitForFinished(10000);
    }
    bool isHeld() const { return m_held; }

private:
    QProcess m_holder;
    bool m_held = false;
};

} // namespace

class SiteReviewTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<SitesWorld> m_world;
    std::unique_ptr<SitesManagerService> m_sites;
    int m_slugs = 0;

    DevServer &server() { return m_world->server(); }

    SiteModel downloadedSite(const QMap<QString, QByteArray> &files)
    {
        const SiteModel site = m_world->downloadedSite(QStringLiteral("review%1").arg(++m_slugs), files);
        settle(m_sites->loadSites());
        return site;
    }

    QString local(const SiteModel &site, const QString &path) const { return *site.localPath() + "/" + path; }

    QByteArray remote(const SiteModel &site, const QString &path)
    {
        const QString url = settle(m_world->sites->downloadFiles({path}, site.pid()));
        QTemporaryDir dir;
        settle(m_world->files->downloadFile(dir.filePath("one.zip"), url));
        settle(m_world->files->extractZip(dir.filePath("out"), dir.filePath("one.zip")));
        return readFile(dir.filePath("out/" + path));
    }

    bool remoteHas(const SiteModel &site, const QString &path)
    {
        for (const RemoteFileEntry &entry : settle(m_world->sites->getRemoteFiles(site.pid())))
            if (entry.path == path)
                return true;
        return false;
    }

    // The full check as the remote timer runs it, so the indicators are current.
    void check() { settle(m_sites->monitor().checkAllSitesForRemoteChanges()); }

    QString lastLine(const QString &action)
    {
        const QStringList lines = m_world->activityLines();
        for (qsizetype i = lines.size() - 1; i >= 0; --i)
            if (lines.at(i).startsWith("[" + action + "]"))
                return lines.at(i);
        return {};
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_world = std::make_unique<SitesWorld>();
        QVERIFY2(m_world->isReady(), qPrintable(m_world->errorText()));
    }

    void init()
    {
        for (const SiteModel &site : settle(m_world->database->getAllSites()))
            settle(m_world->database->deleteSite(site.id()));
        m_sites = std::make_unique<SitesManagerService>(m_world->services(), &m_world->popup, nullptr, quiet());
        m_sites->operations().review().navigation = [this] { return &m_world->navigation; };
        m_sites->operations().review().showReview = m_world->popup.reviewOpener(&m_world->navigation);
        m_world->toast.shown.clear();
        m_world->popup.changesPopups.clear();
        m_world->popup.conflictPopups.clear();
        m_world->navigation.calls.clear();
        server().clearFaults();
    }

    void cleanup()
    {
        settle(m_sites->whenIdle());
        m_sites.reset();
    }

    // Upload and download of a site with conflicts open the conflict dialog instead, listing only
    // what the service still has; a site deleted on the service opens no dialog at all.
    void conflictsOpenTheConflictDialog()
    {
        const SiteModel site = downloadedSite({{"a.html", "a"}, {"b.html", "b"}, {"c.html", "c"}});
        writeFile(local(site, "a.html"), "a local");
        server().writeRemoteFile(site.pid(), "a.html", "a remote");
        writeFile(local(site, "b.html"), "b local");
        server().deleteRemoteFile(site.pid(), "b.html");
        check();
        QVERIFY(m_sites->state().flag(Flag::hasConflicts, site.id()));

        settle(m_sites->operations().startUpload(site));
        settle(m_sites->operations().startDownload(site));
        QCOMPARE(m_world->popup.conflictPopups.size(), 2);
        const auto &conflicts = m_world->popup.conflictPopups.last().second->conflicts();
        QStringList paths;
        for (const ConflictModel &conflict : conflicts)
            paths << conflict.path;
        QCOMPARE(paths, QStringList {"a.html"});
        QCOMPARE(readFile(local(site, "a.html")), "a local"); // nothing was transferred

        server().deleteSite(site.pid());
        settle(m_sites->refreshSites());
        settle(m_sites->operations().review().openChangesPopup(site, false));
        settle(m_sites->operations().review().openSyncConflictPopup(site));
        QCOMPARE(m_world->popup.changesPopups.size(), 0);
        QCOMPARE(m_world->popup.conflictPopups.size(), 2);
        QVERIFY(!m_world->toast.shown.contains("error: (generic)"));
        server().restoreSite(site.pid());
    }

    // The big button of a website in step replaces the service's content only after a look: an
    // edit made on the service since the last check opens the review and nothing goes up.
    void fullUploadLooksFirst()
    {
        const SiteModel site = downloadedSite({{"a.html", "a"}, {"b.html", "b"}});
        check();
        QVERIFY(!m_sites->state().flag(Flag::hasLocalChanges, site.id()));
        server().writeRemoteFile(site.pid(), "b.html", "b edited on the service");
        settle(m_sites->operations().startUpload(site));
        QCOMPARE(m_world->popup.changesPopups.size(), 1);
        QVERIFY(m_world->popup.changesPopups.last().second->files().first().path == "b.html");
        QCOMPARE(remote(site, "b.html"), "b edited on the service");

        server().writeRemoteFile(site.pid(), "b.html", "b");
        settle(m_sites->operations().startUpload(site));
        QCOMPARE(m_world->popup.changesPopups.size(), 1);
        QCOMPARE(m_world->toast.shown.last(), "success: Site uploaded successfully!");
    }

    // The service's copy changed after the dialog was filled: applying the local changes neither
    // replaces a version nobody reviewed nor deletes a file re-created there; the upload fails and
    // the next check shows the conflicts. Keep local then replaces only the versions it showed.
    void uploadsLookAtTheServiceFirst()
    {
        const SiteModel site = downloadedSite({{"a.html", "a"}, {"b.html", "b"}});
        writeFile(local(site, "a.html"), "a local");
        QVERIFY(QFile::remove(local(site, "b.html")));
        check();
        server().writeRemoteFile(site.pid(), "a.html", "a remote");
        server().writeRemoteFile(site.pid(), "b.html", "b remote");
        settle(m_sites->operations().review().openChangesPopup(site, false));
        QCOMPARE(m_world->popup.changesPopups.last().second->selectedFilePaths().size(), 2);
        settle(m_world->popup.changesPopups.last().second->performAction());
        QCOMPARE(m_world->toast.shown.last(), "error: (generic)");
        QCOMPARE(remote(site, "a.html"), "a remote");
        QCOMPARE(remote(site, "b.html"), "b remote");

        check();
        QCOMPARE(m_sites->state().count(Count::conflicts, site.id()), 2);
        settle(m_sites->operations().review().openSyncConflictPopup(site));
        auto dialog = m_world->popup.conflictPopups.last().second;
        dialog->toggle(0);
        dialog->toggle(1);
        server().writeRemoteFile(site.pid(), "a.html", "a remote again");
        // The list behind the dialog refreshes meanwhile: what the dialog showed still decides.
        check();
        settle(dialog->keepLocalVersion());
        QCOMPARE(m_world->toast.shown.last(), "error: (generic)");
        QCOMPARE(remote(site, "a.html"), "a remote again");

        check();
        settle(m_sites->operations().review().openSyncConflictPopup(site));
        dialog = m_world->popup.conflictPopups.last().second;
        dialog->toggle(0);
        dialog->toggle(1);
        settle(dialog->keepLocalVersion());
        QCOMPARE(m_world->toast.shown.last(), "success: Conflicts resolved successfully.");
        QCOMPARE(remote(site, "a.html"), "a local");
        QVERIFY(!remoteHas(site, "b.html"));
        server().deleteSite(site.pid()); // room under the plan's website limit for the tests after it
    }

    // Keep local uploads the ticked file; keep remote downloads the other and leaves the given-up
    // local version in the trash, named in the log.
    void conflictsResolvedEitherWay()
    {
        const SiteModel site = downloadedSite({{"a.html", "a"}, {"b.html", "b"}});
        for (const QString path : {"a.html", "b.html"}) {
            writeFile(local(site, path), path.toUtf8() + " local");
            server().writeRemoteFile(site.pid(), path, path.toUtf8() + " remote");
        }
        check();
        settle(m_sites->operations().review().openSyncConflictPopup(site));
        auto dialog = m_world->popup.conflictPopups.last().second;
        QVERIFY(!dialog->isAnySelected());
        settle(dialog->keepLocalVersion()); // nothing ticked: nothing happens
        QVERIFY(m_world->navigation.calls.isEmpty());
        dialog->toggle(0);
        settle(dialog->keepLocalVersion());
        QCOMPARE(m_world->navigation.calls, QStringList {"backFromPopup"});
        QCOMPARE(remote(site, "a.html"), "a.html local");
        QVERIFY(lastLine("Resolve conflicts upload").contains("scope=selected-files | flow=conflict-resolution"));

        check();
        settle(m_sites->operations().review().openSyncConflictPopup(site));
        dialog = m_world->popup.conflictPopups.last().second;
        QCOMPARE(dialog->conflicts().size(), 1);
        dialog->toggle(0);
        settle(dialog->downloadRemoteVersion());
        QCOMPARE(readFile(local(site, "b.html")), "b.html remote");
        const QString line = lastLine("Resolve conflicts download");
        const QString kept = detailOf(line, "setAside").mid(1).chopped(1);
        QVERIFY2(!kept.isEmpty() && !kept.startsWith(*site.localPath()), qPrintable(line));
        QCOMPARE(readFile(kept), "b.html local");
        // The toast names the given-up version and where it is.
        QCOMPARE(m_world->toast.shown.last(),
            "success: Conflicts resolved successfully.\nKept your version of b.html in the trash");
        check();
        QVERIFY(!m_sites->state().flag(Flag::hasConflicts, site.id()));
    }

    // Where the trash cannot take a file, a copy stays in the app's data folder; a path that
    // climbs out of the site folder is left alone.
    void givenUpFilesAreKeptWhenTheTrashRefuses()
    {
        QTemporaryDir site;
        QTemporaryDir data;
        writeFile(site.filePath("css/a.css"), "mine");
        writeFile(site.filePath("../outside.txt"), "not the site's");
        const ReplacedFiles refusing(data.path(), [](const QString &, QString *) { return false; });
        const QDateTime at(QDate(2026, 12, 15), QTime(9, 30, 5));
        const QStringList places
            = refusing.setAside(site.path(), {"css/a.css", "../outside.txt", "missing.html"}, "pid1", at);
        const QString copy = data.path() + "/replaced/pid1/20261215-093005/css/a.css";
        QCOMPARE(places, QStringList {copy});
        QCOMPARE(readFile(copy), "mine");
        QCOMPARE(QFileInfo(copy).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    }

    // Where the user's trash cannot be used, the trash refuses and the copy goes to replaced/:
    // nothing lands in the folder the app was started from.
    void unusableTrashWritesNowhereElse_data()
    {
        QTest::addColumn<QString>("blocked"); // a file where the trash needs a folder
        QTest::newRow("Trash") << "Trash";
        QTest::newRow("Trash/files") << "Trash/files";
        QTest::newRow("Trash/info") << "Trash/info";
    }

    void unusableTrashWritesNowhereElse()
    {
        QFETCH(QString, blocked);
        QTemporaryDir data, working, site, kept;
        QVERIFY(writeFile(data.filePath(blocked), "in the way"));
        QVERIFY(writeFile(site.filePath("a.html"), "mine"));
        const QByteArray savedData = qgetenv("XDG_DATA_HOME");
        const QString savedWorking = QDir::currentPath();
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        QDir::setCurrent(working.path());
        QString where;
        const bool trashed = ReplacedWork::systemTrash()(site.filePath("a.html"), &where);
        const QStringList places = ReplacedFiles(kept.path()).setAside(site.path(), {"a.html"}, "pid1");
        QDir::setCurrent(savedWorking);
        qputenv("XDG_DATA_HOME", savedData);

        QVERIFY2(!trashed, qPrintable(where));
        QCOMPARE(QDir(working.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        QCOMPARE(places.size(), 1);
        QVERIFY2(places.first().startsWith(kept.path() + "/replaced/pid1/"), qPrintable(places.first()));
        QCOMPARE(readFile(places.first()), "mine");
        QCOMPARE(readFile(site.filePath("a.html")), "mine");
    }

    // Two of three changed files applied from the dialog; the third stays pending.
    void selectiveApplyLeavesTheRestPending()
    {
        const SiteModel site = downloadedSite({{"a.html", "a"}, {"b.html", "b"}, {"c.html", "c"}});
        for (const QString path : {"a.html", "b.html", "c.html"})
            writeFile(local(site, path), path.toUtf8() + " edited");
        check();
        settle(m_sites->operations().review().openChangesPopup(site, false));
        auto dialog = m_world->popup.changesPopups.last().second;
        QCOMPARE(dialog->headerText(), "Changed Files (3 of 3 selected)");
        dialog->files().at(1).selected->setValue(false);
        QCOMPARE(dialog->headerText(), "Changed Files (2 of 3 selected)");
        QVERIFY(!dialog->allSelected());
        settle(dialog->performAction());
        QCOMPARE(m_world->navigation.calls, QStringList {"backFromPopup"});
        QCOMPARE(remote(site, "a.html"), "a.html edited");
        QCOMPARE(remote(site, "b.html"), "b");
        QVERIFY(lastLine("Upload changes").contains("filesCount=2 | paths=[a.html, c.html] | scope=selected-files"));
        check();
        QCOMPARE(m_sites->state().count(Count::localChanges, site.id()), 1);
    }

    // A review is a value the engine hands out: with nowhere to show it nothing opens, and its
    // actions run the dialog's own steps, closing the dialog first.
    void reviewsAreValues()
    {
        const SiteModel site = downloadedSite({{"a.html", "a"}, {"b.html", "b"}});
        writeFile(local(site, "a.html"), "a edited");
        QVERIFY(QFile::remove(local(site, "b.html")));
        check();
        m_sites->operations().review().showReview = nullptr;
        settle(m_sites->operations().review().openChangesPopup(site, false));
        QVERIFY(m_world->popup.changesPopups.isEmpty());
        QVERIFY(!settle(m_sites->operations().review().conflictReview(site)));

        const std::optional<SiteChangesReview> review
            = settle(m_sites->operations().review().changesReview(site, false));
        QVERIFY(review);
        QCOMPARE(review->kind, SiteChangesReview::Kind::localChanges);
        QCOMPARE(review->site.id(), site.id());
        QCOMPARE(review->entries.size(), 2);
        QCOMPARE(review->entries.first().path, "b.html"); // deleted here: first
        QVERIFY(review->entries.first().deleted);
        QVERIFY(!review->entries.last().deleted);
        QVERIFY(review->entries.last().modified);
        settle(review->applySelected({"a.html"}));
        QCOMPARE(m_world->navigation.calls, QStringList {"backFromPopup"});
        QCOMPARE(remote(site, "a.html"), "a edited");
        QCOMPARE(remote(site, "b.html"), "b");
        server().deleteSite(site.pid()); // room under the plan's website limit for the tests after it
    }

    // Remote discard: a file the service deleted goes back up; a file it changed only gets a new
    // snapshot, the local copy untouched.
    void discardRemoteChanges()
    {
        const SiteModel site = downloadedSite({{"gone.html", "keep me"}, {"changed.html", "old"}});
        server().deleteRemoteFile(site.pid(), "gone.html");
        server().writeRemoteFile(site.pid(), "changed.html", "new on the service");
        check();
        settle(m_sites->operations().review().openChangesPopup(site, true));
        auto dialog = m_world->popup.changesPopups.last().second;
        QCOMPARE(dialog->files().first().path, "gone.html"); // deleted on the service: first
        QVERIFY(dialog->files().first().deletedOnRemote);
        QVERIFY(dialog->discardMessage().startsWith("Files removed on the server will be uploaded again"));

        m_world->popup.answers = {true};
        settle(dialog->performDiscardAction());
        QCOMPARE(m_world->popup.confirmations.last().title, "Discard changes?");
        QVERIFY(remoteHas(site, "gone.html"));
        QCOMPARE(remote(site, "changed.html"), "new on the service");
        QCOMPARE(readFile(local(site, "changed.html")), "old");
        QVERIFY(lastLine("Discard remote changes").contains("filesCount=2 | restoredOnServer=1"));
        QCOMPARE(m_world->toast.shown.last(), "success: Changes discarded successfully.");
        QCOMPARE(m_sites->state().count(Count::remoteChanges, site.id()), 0);
    }

    // Local discard: an edit is reverted, a deleted file comes back, a new file goes; what is
    // given up is in the trash.
    void discardLocalChanges()
    {
        const SiteModel site = downloadedSite({{"edited.html", "base"}, {"deleted.html", "was here"}});
        writeFile(local(site, "edited.html"), "my edit");
        QFile::remove(local(site, "deleted.html"));
        writeFile(local(site, "new.html"), "brand new");
        check();
        QCOMPARE(m_sites->state().count(Count::localChanges, site.id()), 3);

        settle(m_sites->operations().discardSelectedChanges(site, {"edited.html", "deleted.html", "new.html"}, false));
        QCOMPARE(readFile(local(site, "edited.html")), "base");
        QCOMPARE(readFile(local(site, "deleted.html")), "was here");
        QVERIFY(!QFileInfo::exists(local(site, "new.html")));
        const QString line = lastLine("Discard local changes");
        QVERIFY2(line.contains("filesCount=3 | flow=discard-local-changes | setAside=["), qPrintable(line));
        QCOMPARE(detailOf(line, "setAside").count(", ") + 1, 2); // the edit and the new file
        QCOMPARE(m_world->toast.shown.last(),
            "success: Changes discarded successfully.\nKept your version of edited.html in the trash\nKept your "
            "version of new.html in the trash");
        QCOMPARE(m_sites->state().count(Count::localChanges, site.id()), 0);
        QVERIFY(!m_sites->state().uploads().contains(site.id()));
    }

    // The dialogs' buttons run under the website's transfer lock, taken at the click: while the
    // command line transfers the website, the button refuses and says why, and nothing moves.
    // A remote discard records the versions the review showed, so a save after the review stays
    // a local change; a save after the review that a download replaces is named with its place.
    void dialogActionsTakeTheLockAndKeepToWhatTheyShowed()
    {
        const SiteModel site = downloadedSite({{"a.html", "a"}, {"b.html", "b"}, {"c.html", "c"}});
        writeFile(local(site, "a.html"), "a local");
        check();
        settle(m_sites->operations().review().openChangesPopup(site, false));
        auto dialog = m_world->popup.changesPopups.last().second;
        {
            const OtherProcessLock commandLine(site.id());
            QVERIFY(commandLine.isHeld());
            settle(dialog->performAction());
        }
        QCOMPARE(m_world->toast.shown.last(), "error: " + SiteTransferLock::busyText());
        QCOMPARE(remote(site, "a.html"), "a");
        settle(m_sites->operations().review().openChangesPopup(site, false));
        settle(m_world->popup.changesPopups.last().second->performAction());
        QCOMPARE(remote(site, "a.html"), "a local");

        server().writeRemoteFile(site.pid(), "b.html", "b remote");
        check();
        settle(m_sites->operations().review().openChangesPopup(site, true));
        dialog = m_world->popup.changesPopups.last().second;
        writeFile(local(site, "b.html"), "b saved after the review");
        m_world->popup.answers = {true};
        settle(dialog->performDiscardAction());
        check();
        QCOMPARE(m_sites->state().count(Count::remoteChanges, site.id()), 0);
        QCOMPARE(m_sites->state().count(Count::localChanges, site.id()), 1);

        server().writeRemoteFile(site.pid(), "c.html", "c remote");
        check();
        settle(m_sites->operations().review().openChangesPopup(site, true));
        dialog = m_world->popup.changesPopups.last().second;
        for (const ChangedFileModel &file : dialog->files())
            file.selected->setValue(file.path == "c.html");
        dialog->updateAllSelectedState();
        writeFile(local(site, "c.html"), "c saved after the review");
        settle(dialog->performAction());
        QCOMPARE(readFile(local(site, "c.html")), "c remote");
        QCOMPARE(m_world->toast.shown.last(),
            "success: Changes downloaded successfully.\nKept your version of c.html in the trash");
        server().deleteSite(site.pid()); // room under the plan's website limit for the tests after it
    }

    // A push that would delete every file of the website (an emptied folder) asks first, with the
    // count; declined, the website keeps its files.
    void aMassDeletionAsksFirst()
    {
        const SiteModel site = downloadedSite({{"a.html", "a"}, {"b.html", "b"}, {"c.html", "c"}});
        for (const QString path : {"a.html", "b.html", "c.html"})
            QVERIFY(QFile::remove(local(site, path)));
        check();
        m_world->popup.answers = {false};
        settle(m_sites->operations().startUpload(site));
        QCOMPARE(m_world->popup.confirmations.last().title, "Delete these files from the website?");
        QVERIFY2(m_world->popup.confirmations.last().message.startsWith("This deletes all 3 files"),
            qPrintable(m_world->popup.confirmations.last().message));
        QVERIFY(remoteHas(site, "a.html") && remoteHas(site, "c.html"));

        // The changes dialog, every deletion ticked, asks the same before its upload.
        const qsizetype asked = m_world->popup.confirmations.size();
        settle(m_sites->operations().review().openChangesPopup(site, false));
        const auto dialog = m_world->popup.changesPopups.last().second;
        QCOMPARE(dialog->selectedFilePaths().size(), 3);
        m_world->popup.answers = {false};
        settle(dialog->performAction());
        QCOMPARE(m_world->popup.confirmations.size(), asked + 1);
        QCOMPARE(m_world->popup.confirmations.last().title, "Delete these files from the website?");
        QVERIFY(remoteHas(site, "a.html") && remoteHas(site, "c.html"));

        m_world->popup.answers = {true};
        settle(m_sites->operations().startUpload(site));
        QVERIFY(!remoteHas(site, "a.html") && !remoteHas(site, "c.html"));
        QCOMPARE(m_world->toast.shown.last(), "success: Changes uploaded successfully!");
        server().deleteSite(site.pid());
    }

    void removeAsksFirst()
    {
        const SiteModel site = downloadedSite({{"index.html", "i"}});
        m_world->popup.answers = {false, true};
        settle(m_sites->operations().deleteSite(site));
        QVERIFY(QFileInfo::exists(*site.localPath()));
        QCOMPARE(m_world->popup.confirmations.last(), ConfirmPopupModel::removeWebsite());

        writeFile(local(site, "draft.html"), "never uploaded");
        settle(m_sites->operations().deleteSite(site));
        QVERIFY(!QFileInfo::exists(*site.localPath()));
        // The folder went to the trash, with the work that never reached the service.
        const QString trashed
            = qEnvironmentVariable("XDG_DATA_HOME") + "/Trash/files/" + QFileInfo(*site.localPath()).fileName();
        QCOMPARE(readFile(trashed + "/draft.html"), "never uploaded");
        QVERIFY(!settle(m_world->database->getSiteById(site.id())));
        QVERIFY(m_sites->state().sites().isEmpty());
        QVERIFY(remoteHas(site, "index.html"));
        QCOMPARE(m_world->toast.shown.last(), "success: Website removed successfully");
        QCOMPARE(
            m_world->analyticsEvents("site_deleted").last().toObject().value("properties").toObject().value("site_pid"),
            site.pid());
    }

    void reDownloadBringsBackAMissingFolder()
    {
        const SiteModel site = downloadedSite({{"index.html", "i"}, {"css/a.css", "a"}});
        QVERIFY(QDir(*site.localPath()).removeRecursively());
        settle(m_sites->refreshSites());
        QVERIFY(m_sites->state().flag(Flag::localFolderMissing, site.id()));

        settle(m_sites->operations().reDownloadSite(site));
        QCOMPARE(readFile(local(site, "css/a.css")), "a");
        QVERIFY(!m_sites->state().flag(Flag::localFolderMissing, site.id()));
        QVERIFY(lastLine("Re-download site").endsWith("localPath=" + *site.localPath()));
    }

    // The restored website has a new id on the service: the record and its snapshots follow it,
    // and the next check finds only the edit made while the service unpacked.
    void restoreTakesTheNewWebsite()
    {
        const SiteModel site = downloadedSite({{"index.html", "i"}, {"Logo.png", "png"}});
        server().deleteSite(site.pid());
        check();
        QVERIFY(m_sites->state().flag(Flag::deletedOnServer, site.id()));

        // Edited while the service unpacks the archive: the edit never went up. The archive, while
        // it goes up, is its user's alone in a folder of the app's that only they can enter.
        QStringList archives;
        const auto connection = connect(&m_sites->state(), &SitesState::uploadsChanged, this, [&](qint64 id) {
            if (m_sites->state().uploads().value(id) == 0.3) {
                QDirIterator it(QStandardPaths::writableLocation(QStandardPaths::CacheLocation), {"*_restore_*.zip"},
                    QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
                while (it.hasNext()) {
                    const QFileInfo archive(it.next());
                    struct stat file {
                    }, folder {};
                    ::stat(QFile::encodeName(archive.filePath()).constData(), &file);
                    ::stat(QFile::encodeName(archive.path()).constData(), &folder);
                    archives << QStringLiteral("%1 %2 %3")
                                    .arg(archive.fileName(), QString::number(file.st_mode & 0777, 8),
                                        QString::number(folder.st_mode & 0777, 8));
                }
            }
            if (m_sites->state().uploads().value(id) == 0.7)
                writeFile(local(site, "index.html"), "edited during the wait");
        });
        settle(m_sites->operations().reloadDeletedSite(site));
        disconnect(connection);
        QCOMPARE(m_world->toast.shown.last(), "success: Site restored successfully");
        QCOMPARE(archives.size(), 1);
        QVERIFY2(archives.first().startsWith(site.slug() + "_restore_"), qPrintable(archives.first()));
        QVERIFY2(archives.first().endsWith(".zip 600 700"), qPrintable(archives.first()));
        const QList<SiteModel> stored = settle(m_world->database->getAllSites());
        QCOMPARE(stored.size(), 1);
        const SiteModel restored = stored.first();
        QVERIFY(restored.id() != site.id());
        QVERIFY(restored.pid() != site.pid());
        QCOMPARE(restored.localPath(), site.localPath());
        QCOMPARE(restored.sort(), site.sort());
        QVERIFY(restored.isDownloaded());
        QVERIFY(settle(m_world->database->getFileSnapshots(site.id())).isEmpty());
        QCOMPARE(settle(m_world->database->getFileSnapshots(restored.id())).size(), 2);
        QVERIFY(lastLine("Restore deleted site")
                    .startsWith("[Restore deleted site] oldPid=" + site.pid() + " | newPid=" + restored.pid()));
        check();
        QVERIFY(!m_sites->state().flag(Flag::deletedOnServer, restored.id()));
        QCOMPARE(m_sites->state().count(Count::localChanges, restored.id()), 1);
        QCOMPARE(m_sites->state().count(Count::remoteChanges, restored.id()), 0);
        QVERIFY(!m_sites->state().selectedSite());
    }

    void restoreKeepsItsNamesInside_data()
    {
        QTest::addColumn<bool>("hostileAnswer");
        QTest::newRow("stored slug climbs out") << false;
        QTest::newRow("answered slug climbs out") << true;
    }

    // The restore's archive is named after the slug, which came from the service: it stays in a
    // temporary folder of our own, and a slug the service answers is stored only when it is a
    // plain name.
    void restoreKeepsItsNamesInside()
    {
        QFETCH(bool, hostileAnswer);
        QTemporaryDir temporary;
        const QString inner = temporary.filePath("inner");
        QVERIFY(QDir().mkpath(inner));
        const QByteArray systemTemporary = qgetenv("TMPDIR");
        qputenv("TMPDIR", inner.toUtf8());
        const auto restoreTemporary = qScopeGuard([&] { qputenv("TMPDIR", systemTemporary); });

        SiteModel site = downloadedSite({{"index.html", "i"}, {"css/a.css", "a"}});
        if (!hostileAnswer) {
            // As an earlier version could have stored it.
            site = site.copyWith({.slug = QStringLiteral("../escape/x")});
            settle(m_world->database->updateSite(site));
        }
        server().deleteSite(site.pid());
        check();
        if (hostileAnswer) {
            QMap<QString, QByteArray> files;
            for (const LocalFileEntry &file : settle(m_world->files->getLocalFiles(*site.localPath())))
                files.insert(file.path, readFile(local(site, file.path)));
            const QJsonObject spare = server().createSite(QStringLiteral("spare%1").arg(++m_slugs), files);
            const QJsonObject answer {{"status", "success"}, {"message", "Created"}, {"site_id", spare.value("id")},
                {"pid", spare.value("pid")}, {"slug", "../escape"}, {"url", spare.value("full_url")}};
            server().control(
                "POST", "/faults", {{"method", "POST"}, {"path", "/v1/sites/zip"}, {"status", 201}, {"body", answer}});
            // The list says the same, so the refresh after the restore cannot tidy up behind it.
            QJsonArray listed = server().get("/v1/sites", m_world->token()).jsonArray();
            for (QJsonValueRef entry : listed)
                if (entry.toObject().value("pid") == spare.value("pid")) {
                    QJsonObject record = entry.toObject();
                    record.insert("slug", "../escape");
                    entry = record;
                }
            server().control("POST", "/faults",
                {{"method", "GET"}, {"path", "/v1/sites"}, {"status", 200}, {"body", listed}, {"count", 20}});
        }

        settle(m_sites->operations().reloadDeletedSite(site));
        QCOMPARE(m_world->toast.shown.last(), "success: Site restored successfully");
        const SiteModel restored = settle(m_world->database->getAllSites()).first();
        QVERIFY2(PathGuard::isPlainName(restored.slug()), qPrintable(restored.slug()));
        if (hostileAnswer)
            QCOMPARE(restored.slug(), site.slug());
        QVERIFY(!QFileInfo::exists(temporary.filePath("escape")));
        QCOMPARE(QDir(inner).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    // Failures on the service leave the local files and the record as they were.
    void failuresLoseNothing()
    {
        const SiteModel site = downloadedSite({{"a.html", "a"}});
        writeFile(local(site, "a.html"), "a local");
        server().writeRemoteFile(site.pid(), "a.html", "a remote");
        check();
        server().failNext("POST", "/v1/sites/upload-files/*", 500, "oops");
        settle(m_sites->operations().resolveConflictsUpload(site, {"a.html"}));
        QCOMPARE(readFile(local(site, "a.html")), "a local");
        QCOMPARE(m_world->toast.shown.last(), "error: (generic)");

        // Keep remote and discard local whose download fails: the local work stays where it is,
        // still a conflict, so the next upload cannot take it for a deletion.
        writeFile(local(site, "new.html"), "mine only");
        server().dropNext("GET", "/downloads/*");
        settle(m_sites->operations().resolveConflictsDownload(site, {"a.html"}));
        server().dropNext("GET", "/downloads/*");
        settle(m_sites->operations().discardSelectedChanges(site, {"a.html", "new.html"}, false));
        QCOMPARE(m_world->toast.shown.last(), "error: (generic)");
        QCOMPARE(readFile(local(site, "a.html")), "a local");
        QCOMPARE(readFile(local(site, "new.html")), "mine only");
        check();
        QVERIFY(m_sites->state().flag(Flag::hasConflicts, site.id()));
        QFile::remove(local(site, "new.html"));

        server().deleteSite(site.pid());
        server().failNext("POST", "/v1/sites/zip", 500, "oops");
        settle(m_sites->operations().reloadDeletedSite(site));
        QCOMPARE(m_world->toast.shown.last(), "error: (generic)");
        QCOMPARE(settle(m_world->database->getSiteById(site.id()))->pid(), site.pid());
        QVERIFY(!m_sites->state().uploads().contains(site.id()));
        QCOMPARE(readFile(local(site, "a.html")), "a local");
        server().restoreSite(site.pid());
    }
};

VANTLE_TEST_MAIN(SiteReviewTest)
#include "site-review.test.moc"
