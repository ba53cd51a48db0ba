/*
 * Runs FilesService listings over real folders and checks which files appear, in what order and
 * with which hash, size and time. Folders are built with the fixture helpers and the result is
 * compared with facts taken independently, such as an md5 of the bytes read back or the raw
 * readdir order. Permission tests need a process without root's rights, so they switch user around
 * the listing alone. The last two tests share a FileHashCache with a service and check its file
 * modes, its clearing, and that a cached listing equals an uncached one after various edits.
 */
#include "core/errors/app-exception.h"
#include "core/files/file-hash-cache.h"
#include "core/files/files.service.h"
#include "files-fixture.h"
#include "test-environment.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <dirent.h>
#include <sys/stat.h>

using namespace fixture;

namespace {

QStringList pathsOf(const QList<LocalFileEntry> &entries)
{
    QStringList paths;
    for (const LocalFileEntry &entry : entries)
        paths << entry.path;
    return paths;
}

// The listing order as the file system gives it: readdir order, depth first.
QStringList readdirOrder(const QString &root, const QString &relative, const QSet<QString> &listed)
{
    QStringList order;
    const QString folder = relative.isEmpty() ? root : root + QLatin1Char('/') + relative;
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return order;
    QStringList names;
    while (const dirent *entry = ::readdir(dir))
        names << QFile::decodeName(entry->d_name);
    ::closedir(dir);
    for (const QString &name : std::as_const(names)) {
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        const QString path = relative.isEmpty() ? name : relative + QLatin1Char('/') + name;
        const QFileInfo info(root + QLatin1Char('/') + path);
        // isDir follows links, so links are ruled out separately; a link back up the tree would
        // otherwise be walked again and again. A link to a file still counts if listed.
        if (info.isDir() && !info.isSymLink())
            order << readdirOrder(root, path, listed);
        else if (listed.contains(path))
            order << path;
    }
    return order;
}

} // namespace

class LocalFilesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void listsFilesWithHashesUnderTheIgnoreRules()
    {
        QTemporaryDir dir;
        const QString root = dir.path();
        writeFile(root + "/.gitignore", "secret/\n*.bak\n");
        writeFile(root + "/.vantleignore", "# mine\n/top-only.txt\n");
        writeFile(root + "/index.html", "<h1>hi</h1>");
        writeFile(root + "/top-only.txt", "x");
        writeFile(root + "/sub/top-only.txt", "kept below the root");
        writeFile(root + "/sub/.gitignore", "listed like any file\n");
        writeFile(root + "/sub/.vantleignore", "ignored by the built-in list, not as a root ignore file\n");
        writeFile(root + "/a/b/c.txt", "deep");
        writeFile(root + "/x.bak", "ignored by .gitignore");
        writeFile(root + "/secret/s.txt", "pruned folder");
        writeFile(root + "/node_modules/m.js", "built-in folder pattern");
        writeFile(root + "/a/debug.log", "built-in pattern");
        // More than 3 MiB and not a round size, so hashing in blocks has to deal with a short last
        // one.
        QByteArray big(3 * 1024 * 1024 + 17, '\0');
        for (qsizetype i = 0; i < big.size(); ++i)
            big[i] = char(i * 31 % 251);
        writeFile(root + "/media/big.bin", big);
        QDir().mkpath(root + "/empty");
        // A link to a file is listed under the link's own name, with the target's size and hash.
        // The broken link, the link to a folder and the pipe below must be left out; opening a
        // pipe without a writer would block.
        QFile::link(root + "/index.html", root + "/link-to-index.html");
        QFile::link(root + "/nowhere", root + "/broken-link");
        QFile::link(root + "/a", root + "/a/b/loop"); // leads back up the tree
        QVERIFY(::mkfifo(QFile::encodeName(root + "/pipe").constData(), 0644) == 0);

        FilesService service;
        const QList<LocalFileEntry> entries = await(service.getLocalFiles(root));
        QStringList paths = pathsOf(entries);
        paths.sort();
        // The root's own .gitignore is missing although no pattern names it, while sub/.gitignore
        // is listed like other files.
        QCOMPARE(paths,
            (QStringList {"a/b/c.txt", "index.html", "link-to-index.html", "media/big.bin", "sub/.gitignore",
                "sub/top-only.txt"}));
        for (const LocalFileEntry &entry : entries) {
            const QByteArray content = readFile(root + QLatin1Char('/') + entry.path);
            QCOMPARE(entry.hash, md5(content));
            QCOMPARE(entry.size, content.size());
            QCOMPARE(entry.name, entry.path.section(QLatin1Char('/'), -1));
            QVERIFY(!entry.isDir);
            const QVariantMap map = entry.toVariantMap();
            QCOMPARE(map.value("path").toString(), entry.path);
            QCOMPARE(map.value("is_dir").toBool(), false);
            QCOMPARE(map.value("hash").toString(), entry.hash);
        }

        const QSet<QString> listed(paths.cbegin(), paths.cend());
        // The unsorted listing must follow the order of the file system; sorting above was only
        // for a stable list of names.
        QCOMPARE(pathsOf(entries), readdirOrder(root, QString(), listed));
    }

    void onlyRootIgnoreFilesYieldsNothing()
    {
        QTemporaryDir dir;
        writeFile(dir.path() + "/.gitignore", "");
        writeFile(dir.path() + "/.vantleignore", "");
        FilesService service;
        QVERIFY(await(service.getLocalFiles(dir.path())).isEmpty());
    }

    void ourTemporariesAreNeverListedNorArchived()
    {
        QTemporaryDir dir;
        const QString site = dir.path() + "/site";
        writeFile(site + "/index.html", "kept");
        // These two look like our temporaries only in part, by ending or by prefix, and must be
        // kept.
        writeFile(site + "/notes.part", "a file of the site");
        writeFile(site + "/.vantle-notes.txt", "a file of the site");
        // Taken once and kept, because each call starts and ends a child process and puts its pid
        // into the names. The live one belongs here too: being left alone on disk does not mean
        // being listed.
        const QStringList ours = staleTemporaries() << liveTemporary;
        for (const QString &name : ours) {
            writeFile(site + QLatin1Char('/') + name, "ours");
            writeFile(site + "/css/" + name, "ours");
        }
        FilesService service;
        QStringList listed = pathsOf(await(service.getLocalFiles(site)));
        listed.sort();
        QCOMPARE(listed, (QStringList {".vantle-notes.txt", "index.html", "notes.part"}));
        // createZip walks the same way, and an archive is what a whole-site upload sends.
        await(service.createZip(site, dir.path() + "/site.zip"));
        await(service.extractZip(dir.path() + "/back", dir.path() + "/site.zip"));
        QCOMPARE(filesBelow(dir.path() + "/back"), (QStringList {".vantle-notes.txt", "index.html", "notes.part"}));
    }

    void modifiedIsWholeSeconds()
    {
        QTemporaryDir dir;
        writeFile(dir.path() + "/old.txt", "x");
        setModifiedNs(dir.path() + "/old.txt", 1500000000); // 1500 ms after the epoch
        writeFile(dir.path() + "/new.txt", "y");
        // 999 ms past the second: the fraction is cut off, not rounded up, so 1765000000 is
        // expected.
        setModifiedNs(dir.path() + "/new.txt", 1765000000999000000LL);
        FilesService service;
        for (const LocalFileEntry &entry : await(service.getLocalFiles(dir.path())))
            QCOMPARE(entry.modified, entry.name == QLatin1String("old.txt") ? 1 : 1765000000);
    }

    void missingRootFails()
    {
        FilesService service;
        QCOMPARE(errorOf(service.getLocalFiles(QStringLiteral("/no/such/folder"))),
            QStringLiteral("Failed to get local files: Exception: Folder not found: /no/such/folder"));
    }

    void unreadableFileHasEmptyHashAndPrunedFoldersAreNeverEntered()
    {
        QTemporaryDir dir;
        const QString root = dir.path();
        // A temporary folder is open to its owner only. After the switch to another user the
        // listing needs read and enter rights for others on the root.
        QFile::setPermissions(root,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                | QFileDevice::ExeOther);
        writeFile(root + "/locked.txt", "secret");
        writeFile(root + "/open.txt", "public");
        writeFile(root + "/node_modules/x.js", "never read");
        QFile::setPermissions(root + "/locked.txt", {});
        // Opening this folder would fail the whole listing, as the next test shows, so success
        // proves that it was never entered.
        QFile::setPermissions(root + "/node_modules", {});
        FilesService service;
        QList<LocalFileEntry> entries;
        {
            Unprivileged asNobody;
            entries = await(service.getLocalFiles(root));
        }
        QCOMPARE(entries.size(), 2);
        for (const LocalFileEntry &entry : entries) {
            if (entry.path == QLatin1String("locked.txt")) {
                // The size comes from the file's metadata, which needs no right to read the file:
                // its 6 bytes are known, the hash is not.
                QCOMPARE(entry.hash, QString());
                QCOMPARE(entry.size, 6);
            } else {
                QCOMPARE(entry.hash, md5("public"));
            }
        }
        QFile::setPermissions(
            root + "/node_modules", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void unreadableFolderFailsTheListing()
    {
        QTemporaryDir dir;
        const QString root = dir.path();
        QFile::setPermissions(root,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                | QFileDevice::ExeOther);
        writeFile(root + "/closed/x.txt", "x");
        QFile::setPermissions(root + "/closed", {});
        FilesService service;
        QString error;
        {
            Unprivileged asNobody;
            error = errorOf(service.getLocalFiles(root));
        }
        // Restored before the comparison, since a failing QCOMPARE leaves the function at once.
        QFile::setPermissions(
            root + "/closed", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(error,
            QStringLiteral("Failed to get local files: Directory listing failed, path = '%1/closed' "
                           "(OS Error: Permission denied, errno = 13)")
                .arg(root));
    }

    void unreadableIgnoreFileFailsTheListing()
    {
        QTemporaryDir dir;
        writeFile(dir.path() + "/.vantleignore", "\xc3\x28\n");
        FilesService service;
        QVERIFY(
            errorOf(service.getLocalFiles(dir.path()))
                .startsWith(QStringLiteral("Failed to get local files: Failed to decode data using encoding 'utf-8'")));
    }

    void storedHashesAreTheUsersAloneAndForgotten()
    {
        QTemporaryDir dir;
        writeFile(dir.path() + "/site/a.txt", "a");
        const QString folder = dir.path() + "/cache/vantle";
        auto cache = std::make_shared<FileHashCache>(folder + "/file-hashes.cache");
        {
            // With a umask of 0 nothing is masked out, so the tight modes must be asked for
            // explicitly. The service is declared after the guard and destroyed before it, so its
            // last work still runs under this umask.
            const auto restore = qScopeGuard([umask = ::umask(0)] { ::umask(umask); });
            FilesService service({}, cache);
            await(service.getLocalFiles(dir.path() + "/site"));
        }
        const auto modeOf = [](const QString &path) {
            struct stat st { };
            return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
        };
        QCOMPARE(modeOf(dir.path() + "/cache"), mode_t(0700));
        QCOMPARE(modeOf(folder), mode_t(0700));
        QCOMPARE(modeOf(folder + "/file-hashes.cache"), mode_t(0600));

        // Signing out forgets them, on disk and in the caches in use.
        FileHashCache::forgetAll();
        QVERIFY(!QFile::exists(folder + "/file-hashes.cache"));
        // The object still in use is emptied too; otherwise a later save could bring the hashes
        // back.
        QCOMPARE(cache->size(), 0);
        QCOMPARE(FileHashCache(folder + "/file-hashes.cache").size(), 0);
    }

    // The cache must never change an answer: every edit is seen exactly as a fresh listing sees it.
    void cachedAndUncachedListingsAgree()
    {
        QTemporaryDir dir;
        const QString root = dir.path();
        // i % 3 picks the folder, so f0 is in d0, f1 and f4 in d1, f2 in d2. Each of the first ten
        // files has 50 bytes, which the edits below match to keep the size.
        for (int i = 0; i < 20; ++i)
            writeFile(root + QStringLiteral("/d%1/f%2.txt").arg(i % 3).arg(i), QByteArray::number(i).repeated(50));
        QTemporaryDir cacheFolder;
        const QString storage = cacheFolder.path() + "/file-hashes.cache";
        auto cache = std::make_shared<FileHashCache>(storage);
        FilesService cached({}, cache);
        FilesService uncached({}, nullptr);
        // Lists the root both ways and then checks each hash against the bytes on disk, so two
        // services wrong in the same way are caught as well. QFAIL leaves only this lambda; later
        // steps still run.
        const auto compare = [&](const char *step) {
            const QList<LocalFileEntry> withCache = await(cached.getLocalFiles(root));
            const QList<LocalFileEntry> withoutCache = await(uncached.getLocalFiles(root));
            if (withCache != withoutCache)
                QFAIL(step);
            for (const LocalFileEntry &entry : withCache)
                if (entry.hash != md5(readFile(root + QLatin1Char('/') + entry.path)))
                    QFAIL(step);
        };
        const QString edited = root + "/d0/f0.txt";

        // Racy: rewritten right after being hashed, same size, time stamp put back.
        compare("first listing");
        const qint64 firstMtime = QFileInfo(edited).lastModified().toMSecsSinceEpoch() * 1000000;
        writeFile(edited, QByteArray("X").repeated(50));
        setModifiedNs(edited, firstMtime);
        compare("same size, same time stamp, right after hashing");

        // Old enough to be trusted: the cache now answers for unchanged files.
        QThread::msleep(FileHashCache::kRacyMarginNs / 1000000 + 200);
        compare("settled listing");
        compare("warm listing");
        struct stat st;
        QVERIFY(::stat(QFile::encodeName(root + "/d1/f1.txt").constData(), &st) == 0);
        // Times are nanoseconds since the epoch, so 2 s and 5 ns give 2000000005; the cast makes
        // the product a 64-bit one.
        const FileStat unchanged {st.st_size, qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec, st.st_ino, st.st_dev};
        // Agreement alone would also hold for a cache that never answers, so a hit is asked for
        // here.
        QVERIFY(cache->lookup(QFile::encodeName(root + "/d1/f1.txt"), unchanged).has_value());

        // Kept across runs: a new process trusts the stored hash; a damaged store is an empty one.
        cache->save(true);
        QCOMPARE(FileHashCache(storage).lookup(QFile::encodeName(root + "/d1/f1.txt"), unchanged),
            std::optional<QString>(md5(readFile(root + "/d1/f1.txt"))));
        QByteArray damaged = readFile(storage);
        // A store cut short is dropped whole instead of being read up to the cut.
        damaged.chop(5);
        writeFile(cacheFolder.path() + "/damaged.cache", damaged);
        QCOMPARE(FileHashCache(cacheFolder.path() + "/damaged.cache").size(), qsizetype(0));
        QByteArray hugeCount = readFile(storage);
        // The count is far above what the file can hold and must be refused; the other bytes stay
        // as they were.
        hugeCount.replace(8, 8, QByteArray::fromHex("00ffffffffffffff")); // the entry count after magic and format
        writeFile(cacheFolder.path() + "/huge-count.cache", hugeCount);
        QCOMPARE(FileHashCache(cacheFolder.path() + "/huge-count.cache").size(), qsizetype(0));
        QCOMPARE(FileHashCache(cacheFolder.path() + "/missing.cache").size(), qsizetype(0));

        const qint64 settledMtime = QFileInfo(edited).lastModified().toMSecsSinceEpoch() * 1000000;
        // Size and modification time match the trusted entry again. The change time does not: the
        // kernel sets it on each write and utimensat cannot put it back.
        writeFile(edited, QByteArray("Y").repeated(50));
        setModifiedNs(edited, settledMtime);
        compare("same size, same second, after the cache trusted it");

        setModifiedNs(root + "/d1/f1.txt", QDateTime::currentMSecsSinceEpoch() * 1000000);
        compare("touched without change");

        writeFile(root + "/replacement.tmp", QByteArray("R").repeated(50));
        QVERIFY(::rename(QFile::encodeName(root + "/replacement.tmp").constData(),
                    QFile::encodeName(root + "/d2/f2.txt").constData())
            == 0);
        compare("replaced by rename");

        QVERIFY(QFile::remove(root + "/d1/f4.txt"));
        compare("deleted");

        writeFile(root + "/d1/new.txt", "new");
        compare("new file");
        // Twenty files at first, less f4.txt, plus new.txt. The deleted file's entry must be gone,
        // and the replaced f2.txt still counts once.
        QCOMPARE(cache->size(), qsizetype(20));
    }
};

VANTLE_TEST_MAIN(LocalFilesTest)
#include "local-files.test.moc"
