#include "console-lines.h"
#include "core/files/site-transfer-lock.h"
#include "core/watch/inotify-folder-watcher.h"
#include "core/watch/site-folder-watchers.h"
#include "test-environment.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <functional>
#include <memory>

namespace {

using namespace std::chrono_literals;
using State = FolderWatcher::State;
using Step = std::function<void(const QString &root, const QString &outside)>;
using Steps = QList<Step>;

constexpr qint64 kSite = 7;

void write(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(content), content.size());
}

void rename(const QString &from, const QString &to)
{
    QVERIFY2(QFile::rename(from, to) || QDir().rename(from, to), qPrintable(from + " -> " + to));
}

SiteModel siteAt(const QString &folder, qint64 id = kSite)
{
    SiteModel::Fields fields;
    fields.id = id;
    fields.pid = QStringLiteral("pid-%1").arg(id);
    fields.slug = QStringLiteral("site-%1").arg(id);
    fields.localPath = folder;
    fields.isDownloaded = true;
    return SiteModel(fields);
}

// Writes a value into /proc/sys for as long as it lives, where this process may.
class KernelSetting {
public:
    KernelSetting(QString path, QByteArray value)
        : m_path(std::move(path))
    {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly))
            return;
        m_old = file.readAll().trimmed();
        file.close();
        m_set = file.open(QIODevice::WriteOnly) && file.write(value) == value.size();
    }
    ~KernelSetting() { restore(); }
    void restore()
    {
        if (!m_set)
            return;
        QFile file(m_path);
        if (file.open(QIODevice::WriteOnly))
            file.write(m_old);
        m_set = false;
    }
    bool isSet() const { return m_set; }

private:
    QString m_path;
    QByteArray m_old;
    bool m_set = false;
};

} // namespace

class FolderWatchTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
    QString m_outside;

    // A website folder with a few files in two levels, an ignored folder and a file outside it.
    void makeTree()
    {
        write(m_root + "/index.html", "i");
        write(m_root + "/css/site.css", "c");
        write(m_root + "/pages/about/index.html", "a");
        write(m_root + "/node_modules/lib/x.js", "x");
        write(m_outside + "/brought-in.html", "b");
        write(m_outside + "/folder-in/page.html", "p");
    }

    // The website's watchers, once the first walk of its folder has ended.
    std::unique_ptr<SiteFolderWatchers> watchers(SiteFolderWatchers::Options options = {})
    {
        auto result = std::make_unique<SiteFolderWatchers>(options);
        result->watch({siteAt(m_root)});
        FolderWatcher *watcher = result->watcher(kSite);
        if (watcher && !QTest::qWaitFor([watcher] { return watcher->state() != State::starting; }))
            QTest::qFail("the first walk did not end", __FILE__, __LINE__);
        return result;
    }

    // Starts a check as the manager does; the first one of a run is the safety net.
    static bool checked(SiteFolderWatchers &watchers)
    {
        watchers.beginPass();
        return watchers.needsCheck(kSite);
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_root = m_dir->path() + "/site";
        m_outside = m_dir->path() + "/elsewhere";
        makeTree();
    }

    // Each step must be told on its own, so a step after a new or renamed folder shows that the
    // folder is watched under its new name.
    void changesAreTold_data()
    {
        QTest::addColumn<Steps>("steps");
        QTest::newRow("edit") << Steps {[](auto root, auto) { write(root + "/index.html", "edited"); }};
        QTest::newRow("edit deep") << Steps {[](auto root, auto) { write(root + "/pages/about/index.html", "e"); }};
        QTest::newRow("create") << Steps {[](auto root, auto) { write(root + "/css/new.css", "n"); }};
        QTest::newRow("delete") << Steps {[](auto root, auto) { QVERIFY(QFile::remove(root + "/css/site.css")); }};
        QTest::newRow("delete folder") << Steps {
            [](auto root, auto) { QVERIFY(QDir(root + "/pages").removeRecursively()); }};
        QTest::newRow("rename within") << Steps {
            [](auto root, auto) { rename(root + "/index.html", root + "/css/index.html"); }};
        QTest::newRow("move in") << Steps {
            [](auto root, auto outside) { rename(outside + "/brought-in.html", root + "/in.html"); }};
        QTest::newRow("move out") << Steps {
            [](auto root, auto outside) { rename(root + "/css/site.css", outside + "/site.css"); }};
        QTest::newRow("new folder, then a file in it")
            << Steps {[](auto root, auto) { QVERIFY(QDir().mkpath(root + "/fresh")); },
                   [](auto root, auto) { write(root + "/fresh/page.html", "p"); }};
        QTest::newRow("new folders at once, then a file deep in them")
            << Steps {[](auto root, auto) { QVERIFY(QDir().mkpath(root + "/a/b/c")); },
                   [](auto root, auto) { write(root + "/a/b/c/page.html", "p"); }};
        QTest::newRow("folder moved in, then a file in it edited")
            << Steps {[](auto root, auto outside) { rename(outside + "/folder-in", root + "/folder-in"); },
                   [](auto root, auto) { write(root + "/folder-in/page.html", "edited"); }};
        QTest::newRow("folder renamed, then a file in it edited")
            << Steps {[](auto root, auto) { rename(root + "/pages", root + "/documents"); },
                   [](auto root, auto) { write(root + "/documents/about/index.html", "edited"); }};
        QTest::newRow("folder moved out, then its old place made again")
            << Steps {[](auto root, auto outside) { rename(root + "/pages", outside + "/pages"); },
                   [](auto root, auto) { write(root + "/pages/new.html", "n"); }};
    }

    void changesAreTold()
    {
        QFETCH(Steps, steps);
        auto site = watchers();
        QVERIFY(site->watcher(kSite));
        QCOMPARE(site->watcher(kSite)->state(), State::watching);
        QVERIFY(checked(*site)); // the safety net
        QVERIFY(!checked(*site));
        QSignalSpy told(site.get(), &SiteFolderWatchers::siteChanged);
        for (int i = 0; i < steps.size(); ++i) {
            steps[i](m_root, m_outside);
            QTRY_COMPARE(told.count(), i + 1);
            QCOMPARE(told.last().at(0).toLongLong(), kSite);
            QVERIFY(site->hasPendingChanges());
            QVERIFY(checked(*site));
            QVERIFY(!site->hasPendingChanges());
            QVERIFY(!checked(*site));
        }
        QCOMPARE(site->watcher(kSite)->state(), State::watching);
    }

    // Paths the listing leaves out, and what our own transfer writes, start no check; the
    // transfer's writes are still listed by the next check.
    void pathsTheListingLeavesOutAndOurWritesAreNotTold()
    {
        auto site = watchers();
        QVERIFY(checked(*site));
        QSignalSpy told(site.get(), &SiteFolderWatchers::siteChanged);
        write(m_root + "/css/.vantle-123-abc9.part", "ours");
        write(m_root + "/debug.log", "ignored by name");
        write(m_root + "/node_modules/lib/y.js", "in an ignored folder");
        QVERIFY(QDir().mkpath(m_root + "/dist/assets"));
        write(m_root + "/dist/assets/app.js", "in an ignored folder made now");
        QTest::qWait(600); // several quiet periods: nothing may be told
        QCOMPARE(told.count(), 0);
        QVERIFY(!checked(*site));

        {
            const std::shared_ptr<SiteTransferLock> transfer = SiteTransferLock::tryAcquire(kSite);
            QVERIFY(transfer);
            write(m_root + "/index.html", "downloaded");
            QTest::qWait(600);
        }
        QCOMPARE(told.count(), 0);
        QVERIFY(!site->hasPendingChanges());
        QVERIFY(checked(*site));

        write(m_root + "/index.html", "the user's edit");
        QTRY_COMPARE(told.count(), 1);

        // A folder moved out of the website is no longer the website's.
        rename(m_root + "/pages", m_outside + "/pages");
        QTRY_COMPARE(told.count(), 2);
        QVERIFY(checked(*site));
        write(m_outside + "/pages/about/index.html", "edited outside");
        QTest::qWait(600);
        QCOMPARE(told.count(), 2);
    }

    // A burst of changes is told once it has been quiet for a moment.
    void aBurstIsToldOnce()
    {
        auto site = watchers({.quietPeriod = 300ms});
        QVERIFY(checked(*site));
        QSignalSpy told(site.get(), &SiteFolderWatchers::siteChanged);
        for (int i = 0; i < 50; ++i)
            write(m_root + QStringLiteral("/css/burst-%1.css").arg(i), "b");
        QTRY_COMPARE(told.count(), 1);
        QTest::qWait(600);
        QCOMPARE(told.count(), 1);
    }

    // The safety net lists a healthy website once per period; a website without a working
    // watcher, or with watchers off, is listed by every check.
    void whichChecksListTheSite_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("safetyNetMs");
        QTest::addColumn<QList<bool>>("listed");
        QTest::newRow("watching") << true << 3600000 << QList<bool> {true, false, false};
        QTest::newRow("safety net every check") << true << 0 << QList<bool> {true, true, true};
        QTest::newRow("watchers off") << false << 3600000 << QList<bool> {true, true, true};
    }

    void whichChecksListTheSite()
    {
        QFETCH(bool, enabled);
        QFETCH(int, safetyNetMs);
        QFETCH(QList<bool>, listed);
        auto site = watchers({.enabled = enabled, .safetyNet = std::chrono::milliseconds(safetyNetMs)});
        QCOMPARE(site->watcher(kSite) != nullptr, enabled);
        for (bool expected : listed)
            QCOMPARE(checked(*site), expected);
    }

    // Too few watches for the tree, at the start or once a new folder appears: the website falls
    // back to the periodic check, with one log line.
    void theWatchLimitFallsBackToTheTimer_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("watchingFirst");
        // The tree has five folders to watch: the root, css, pages, pages/about, and the one made below.
        QTest::newRow("at the start") << 2 << false;
        QTest::newRow("when a folder appears") << 4 << true;
    }

    void theWatchLimitFallsBackToTheTimer()
    {
        // The system's own limit (fs.inotify.max_user_watches) is shared by every process of the
        // user, so the tests set a limit of the watcher's own, which takes the same path as the
        // system's refusal (ENOSPC).
        QFETCH(int, limit);
        QFETCH(bool, watchingFirst);
        std::unique_ptr<SiteFolderWatchers> site;
        QSignalSpy *told = nullptr;
        std::unique_ptr<QSignalSpy> spy;
        QStringList console = consoleLinesOf([&] {
            site = watchers({.safetyNet = 1h, .watcher = {.watchLimit = limit}});
            spy = std::make_unique<QSignalSpy>(site.get(), &SiteFolderWatchers::siteChanged);
        });
        told = spy.get();
        QCOMPARE(site->watcher(kSite)->state() == State::watching, watchingFirst);
        if (watchingFirst) {
            QVERIFY(checked(*site));
            QVERIFY(!checked(*site));
            console += consoleLinesOf([&] {
                QVERIFY(QDir().mkpath(m_root + "/fresh"));
                QTRY_COMPARE(site->watcher(kSite)->state(), State::limitReached);
            });
        }
        QCOMPARE(console.filter("watch limit").size(), 1);
        QVERIFY(checked(*site));
        QVERIFY(checked(*site));
        QCOMPARE(static_cast<InotifyFolderWatcher *>(site->watcher(kSite))->watchedFolders(), 0);
        Q_UNUSED(told);
    }

    // A link is followed to a folder of the website only: one to a large tree elsewhere (as a
    // link to /usr) takes no watches, and changes there are left to the periodic check.
    void linksOutOfTheSiteAreNotFollowed()
    {
        for (int i = 0; i < 20; ++i)
            write(m_outside + QStringLiteral("/tree/folder-%1/page.html").arg(i), "p");
        QVERIFY(QFile::link(m_outside + "/tree", m_root + "/out"));
        QVERIFY(QFile::link(m_root + "/pages", m_root + "/pages-again"));
        QVERIFY(QFile::link("../pages/about", m_root + "/css/about-again"));
        InotifyFolderWatcher watcher(m_root, {});
        watcher.start();
        QTRY_COMPARE(watcher.state(), State::watching);
        // The root, css, pages and pages/about (node_modules is ignored).
        QCOMPARE(watcher.watchedFolders(), 4);
        QSignalSpy told(&watcher, &FolderWatcher::changed);
        write(m_outside + "/tree/folder-3/page.html", "edited behind the link");
        QTest::qWait(300);
        QCOMPARE(told.count(), 0);
        write(m_root + "/pages-again/about/index.html", "edited through a link inside");
        QTRY_VERIFY(told.count() >= 1);
    }

    // The first walk reads every folder of the website: it runs on a worker thread while the
    // event loop goes on, and what changed meanwhile is listed by the first check after it.
    void theFirstWalkRunsOffTheEventLoop()
    {
        for (int i = 0; i < 40; ++i)
            for (int j = 0; j < 50; ++j)
                QVERIFY(QDir().mkpath(m_root + QStringLiteral("/many/%1/%2").arg(i).arg(j)));
        auto site = std::make_unique<SiteFolderWatchers>(SiteFolderWatchers::Options {.safetyNet = 1h});
        int ticks = 0;
        QTimer ticker;
        ticker.setInterval(0);
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ticker.start();
        site->watch({siteAt(m_root)});
        auto *watcher = static_cast<InotifyFolderWatcher *>(site->watcher(kSite));
        QCOMPARE(watcher->state(), State::starting); // watch() returned before the walk ended
        QVERIFY(checked(*site)); // listed while the walk runs
        QVERIFY(checked(*site));
        QTRY_COMPARE(watcher->state(), State::watching);
        QVERIFY(ticks > 0);
        QVERIFY(watcher->scanThread());
        QVERIFY(watcher->scanThread() != QThread::currentThread());
        // The root, css, pages, pages/about, many, its 40 folders and their 50 each.
        QCOMPARE(watcher->watchedFolders(), 4 + 1 + 40 + 40 * 50);
        QVERIFY(checked(*site));
        QVERIFY(!checked(*site));
        QSignalSpy told(site.get(), &SiteFolderWatchers::siteChanged);
        write(m_root + "/many/39/49/page.html", "p");
        QTRY_COMPARE(told.count(), 1);
    }

    // A lost event queue starts the watch afresh and is told as a change; folders made while
    // events were lost are watched afterwards.
    void anOverflowStartsAfresh()
    {
        KernelSetting tinyQueue(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"), "16");
        if (!tinyQueue.isSet())
            QSKIP("fs.inotify.max_queued_events cannot be written here, so no overflow can be forced");
        InotifyFolderWatcher watcher(m_root, {});
        watcher.start();
        // The queue's size is read when the instance is made: the system's value is restored then.
        QTRY_COMPARE(watcher.state(), State::watching);
        tinyQueue.restore();
        QSignalSpy told(&watcher, &FolderWatcher::changed);
        // More events than the queue holds, before the event loop reads any.
        for (int i = 0; i < 40; ++i)
            write(m_root + QStringLiteral("/flood-%1/page.html").arg(i), "f");
        QTRY_VERIFY(told.count() >= 1);
        QTRY_COMPARE(watcher.state(), State::watching);
        QCOMPARE(watcher.watchedFolders(), 4 + 40);
        const int before = int(told.count());
        write(m_root + "/flood-39/page.html", "edited after the flood");
        QTRY_VERIFY(told.count() > before);
    }

    // Events dropped while the safety net is far off (it runs every ten minutes while a watcher is
    // healthy): the website is told at once and listed by the next check, and then watched afresh.
    void anOverflowIsCheckedAtOnce()
    {
        KernelSetting tinyQueue(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"), "16");
        if (!tinyQueue.isSet())
            QSKIP("fs.inotify.max_queued_events cannot be written here, so no overflow can be forced");
        auto site = watchers({.safetyNet = 1h});
        tinyQueue.restore();
        QVERIFY(checked(*site)); // the first check of a run
        QVERIFY(!checked(*site));
        QSignalSpy told(site.get(), &SiteFolderWatchers::siteChanged);
        for (int i = 0; i < 40; ++i)
            write(m_root + QStringLiteral("/flood-%1/page.html").arg(i), "f");
        QTRY_VERIFY(told.count() >= 1);
        QVERIFY(checked(*site)); // at once, not at the net an hour away
        QTRY_COMPARE(site->watcher(kSite)->state(), State::watching);
        checked(*site); // what the new walk could not see, unless the check above came after it
        QVERIFY(!checked(*site));
    }

    // The website's folder removed: told at once, listed by every check, and watched again once
    // it is back.
    void aLostRootIsWatchedAgainWhenItComesBack()
    {
        auto site = watchers({.safetyNet = 1h});
        QVERIFY(checked(*site));
        QSignalSpy told(site.get(), &SiteFolderWatchers::siteChanged);
        QVERIFY(QDir(m_root).removeRecursively());
        QTRY_COMPARE(site->watcher(kSite)->state(), State::lost);
        QTRY_VERIFY(told.count() >= 1);
        QVERIFY(checked(*site));
        QVERIFY(checked(*site));
        write(m_root + "/index.html", "restored");
        QVERIFY(checked(*site)); // and watched again from here on
        QTRY_COMPARE(site->watcher(kSite)->state(), State::watching);
        QVERIFY(checked(*site)); // what changed while its first walk ran
        QVERIFY(!checked(*site));
        const int before = int(told.count());
        write(m_root + "/index.html", "edited again");
        QTRY_VERIFY(told.count() > before);
    }

    // The watched folders follow the sites list: a website no longer downloaded, or moved to
    // another folder, stops its watcher.
    void theWatchersFollowTheSitesList()
    {
        auto site = watchers();
        FolderWatcher *first = site->watcher(kSite);
        QVERIFY(first);
        site->watch({siteAt(m_root)});
        QCOMPARE(site->watcher(kSite), first);
        QVERIFY(QDir().mkpath(m_outside));
        site->watch({siteAt(m_outside)});
        QVERIFY(site->watcher(kSite) != first);
        QCOMPARE(site->watcher(kSite)->root(), m_outside);
        SiteModel::Fields notDownloaded = siteAt(m_root).fields();
        notDownloaded.isDownloaded = false;
        site->watch({SiteModel(notDownloaded)});
        QVERIFY(!site->watcher(kSite));
        QVERIFY(checked(*site));
    }
};

VANTLE_TEST_MAIN(FolderWatchTest)
#include "folder-watch.test.moc"
