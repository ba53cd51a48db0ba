/*
 * Runs a real sites manager against a downloaded website on disk and checks how its count of
 * locally changed files reacts to writes in the folder. Both tests share one world; each adds its
 * own site, starts a manager over it, changes files directly and reads the count from the
 * manager's state. The periodic check is set to an hour, so a count that moves within a test came
 * from the folder watchers.
 */
#include "core/database/database.service.h"
#include "core/files/site-transfer-lock.h"
#include "core/sites-manager/sites-manager.service.h"
#include "settle.h"
#include "sites-world.h"
#include "test-environment.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

using namespace std::chrono_literals;
using Count = SitesManagerService::Count;

// A local check far too rare to run during a test: whatever the manager sees, its watcher told it.
SitesManagerService::Periods watchedOnly(bool watchFolders)
{
    SitesManagerService::Periods periods {1h, 0s, 0s};
    periods.watchFolders = watchFolders;
    return periods;
}

void write(const QString &path, const QByteArray &content)
{
    // QFile does not create missing folders, so a path such as blog/2026/first.html needs them
    // made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failed check here returns from this helper only: the test is marked as failed, but its
    // caller carries on.
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(content), content.size());
}

} // namespace

class WatchManagerTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<SitesWorld> m_world;
    // Raised for each site, so slugs stay distinct across the tests that share the world.
    int m_slugs = 0;

    std::unique_ptr<SitesManagerService> started(bool watchFolders, const SiteModel &site)
    {
        auto manager = std::make_unique<SitesManagerService>(
            m_world->services(), &m_world->popup, nullptr, watchedOnly(watchFolders));
        manager->init();
        settle(manager->whenIdle());
        // Only a warning, because the QTest check macros use a bare return, which does not compile
        // in a function that returns a value.
        if (manager->state().sites().size() != 1 || manager->state().getLocalChangedFilesCount(site.id()) != 0)
            qWarning("the manager did not load the website in step");
        return manager;
    }

    // Takes the caller's pointer by reference and leaves it null, once pending work has settled.
    static void finish(std::unique_ptr<SitesManagerService> &manager)
    {
        settle(manager->whenIdle());
        manager.reset();
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_world = std::make_unique<SitesWorld>();
        QVERIFY2(m_world->isReady(), qPrintable(m_world->errorText()));
    }

    void init()
    {
        // The world outlives each test, and started() expects exactly one site.
        for (const SiteModel &site : settle(m_world->database->getAllSites()))
            settle(m_world->database->deleteSite(site.id()));
    }

    // Edits, new files in new folders and deletions reach the website's count through the
    // watcher alone; writes made under the website's transfer lock start nothing.
    void localChangesShowWithoutTheTimer()
    {
        const SiteModel site = m_world->downloadedSite(
            QStringLiteral("watched%1").arg(++m_slugs), {{"index.html", "i"}, {"css/site.css", "c"}});
        auto manager = started(true, site);
        const QString folder = *site.localPath();
        QCOMPARE(manager->state().getLocalChangedFilesCount(site.id()), 0);

        write(folder + "/index.html", "edited");
        // Counts add up, as earlier changes stay in place: one edit gives 1, the new file 2, the
        // deletion 3.
        QTRY_COMPARE_WITH_TIMEOUT(manager->state().getLocalChangedFilesCount(site.id()), 1, 20000);
        write(folder + "/blog/2026/first.html", "new");
        QTRY_COMPARE_WITH_TIMEOUT(manager->state().getLocalChangedFilesCount(site.id()), 2, 20000);
        QVERIFY(QFile::remove(folder + "/css/site.css"));
        QTRY_COMPARE_WITH_TIMEOUT(manager->state().getLocalChangedFilesCount(site.id()), 3, 20000);

        {
            const std::shared_ptr<SiteTransferLock> transfer = SiteTransferLock::tryAcquire(site.id());
            QVERIFY(transfer);
            write(folder + "/written-by-a-transfer.html", "ours");
            // An unchanged count cannot be polled for, so this leaves a second for notifications
            // to arrive, then lets any work they started finish while the lock is still held.
            QTest::qWait(1000);
            settle(manager->whenIdle());
            QCOMPARE(manager->state().getLocalChangedFilesCount(site.id()), 3);
        }
        finish(manager);
    }

    // With the watchers off only the timer lists a website (here: never during the test).
    void watchersOffLeaveItToTheTimer()
    {
        const SiteModel site
            = m_world->downloadedSite(QStringLiteral("unwatched%1").arg(++m_slugs), {{"index.html", "i"}});
        auto manager = started(false, site);
        // Shows that no watcher exists, so the unchanged count below is not merely a slow one.
        QVERIFY(!manager->monitor().folderWatchers().watcher(site.id()));
        write(*site.localPath() + "/index.html", "edited");
        QTest::qWait(1000);
        settle(manager->whenIdle());
        QCOMPARE(manager->state().getLocalChangedFilesCount(site.id()), 0);
        finish(manager);
    }
};

VANTLE_TEST_MAIN(WatchManagerTest)
#include "watch-manager.test.moc"
