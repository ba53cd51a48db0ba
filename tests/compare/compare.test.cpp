// Comparing a changed file with the service's version: the real reference server, real files,
// the real archive and the real database of a downloaded website.

#include "core/compare/file-compare.service.h"
#include "core/database/database.service.h"
#include "core/files/files.service.h"
#include "core/sites-manager/sites-manager.service.h"
#include "core/sites/sites.service.h"
#include "file-contents.h"
#include "settle.h"
#include "sites-world.h"
#include "test-environment.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Lower-case hex, the form the tests expect in a comparison's hash fields and write into the
// snapshot entries.
QString md5(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// Every file below folder with its bytes, and every folder: what "unchanged" means for a site folder.
QMap<QString, QByteArray> treeOf(const QString &folder)
{
    QMap<QString, QByteArray> tree;
    // Hidden and system entries are included so that a stray dot file or a working folder left
    // inside the site would show up as a difference.
    QDirIterator it(
        folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString relative = QDir(folder).relativeFilePath(it.filePath());
        // A folder gets a fixed marker instead of bytes, so adding or removing an empty folder
        // also changes the map.
        tree.insert(relative, it.fileInfo().isDir() ? QByteArray("<folder>") : readFile(it.filePath()));
    }
    return tree;
}

// The hunks as `diff -u` prints them (without its two header lines).
QString unified(const FileComparison &comparison)
{
    // A count of one is left out, as diff does: start 1 with count 1 gives "1", start 1 with count
    // 2 gives "1,2", and a side without lines gives "0,0".
    const auto range = [](int start, int count) {
        return count == 1 ? QString::number(start) : QStringLiteral("%1,%2").arg(start).arg(count);
    };
    QString text;
    for (const DiffHunk &hunk : comparison.hunks) {
        text += QStringLiteral("@@ -%1 +%2 @@\n")
                    .arg(range(hunk.localStart, hunk.localCount), range(hunk.remoteStart, hunk.remoteCount));
        for (const DiffLine &line : hunk.lines) {
            // The local file is the old side, so a removed line is one found only locally, and
            // whatever is neither context nor removed prints as an addition from the service.
            const char mark = line.kind == DiffLine::Kind::context ? ' '
                : line.kind == DiffLine::Kind::removed             ? '-'
                                                                   : '+';
            text += QLatin1Char(mark) + line.text + QLatin1Char('\n');
        }
    }
    return text;
}

// What GNU diff says of the same two files, headers left out.
QString diffU(const QString &a, const QString &b)
{
    // Needs a diff program on the PATH; if it cannot start, the output is empty and the comparison
    // with real hunks fails.
    QProcess diff;
    diff.start(QStringLiteral("diff"), {QStringLiteral("-u"), a, b});
    diff.waitForFinished();
    QStringList lines = QString::fromUtf8(diff.readAllStandardOutput()).split(QLatin1Char('\n'));
    return lines.mid(2).join(QLatin1Char('\n'));
}

QByteArray numbered(int from, int to, const QByteArray &replace = {}, int at = 0)
{
    QByteArray text;
    for (int i = from; i <= to; ++i)
        text += (i == at ? replace : "line " + QByteArray::number(i)) + "\n";
    return text;
}

QByteArray utf16le(const QString &text)
{
    QStringEncoder encoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    // encode() returns a lazy object that refers to the encoder; the QByteArray return type makes
    // the conversion run before the local encoder is destroyed.
    return encoder.encode(text);
}

} // namespace

// Runs the compare service against one server and database shared by the test slots. Each slot
// downloads a site of its own, changes files locally, on the server or on both sides, then
// compares and checks the resulting hunks, flags and copies. The slots also share one compare
// folder, where the service keeps the fetched copies, so a slot that checks for leftovers relies
// on earlier services having cleaned up when they were destroyed. initTestCase must succeed first,
// because the helpers use the world without a null check.
class CompareTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<SitesWorld> m_world;
    QTemporaryDir m_cache;
    // Incremented before each download, so the sites are named compare1, compare2 and so on and
    // never collide on the shared server.
    int m_slugs = 0;

    DevServer &server() { return m_world->server(); }
    QString compareFolder() const { return m_cache.filePath(QStringLiteral("compare")); }
    std::unique_ptr<FileCompareService> comparer()
    {
        // The service receives plain pointers into m_world, so it must be gone before the world
        // is; the tests keep it in a local variable for that reason.
        return std::make_unique<FileCompareService>(
            m_world->sites.get(), m_world->files.get(), m_world->database.get(), compareFolder());
    }
    QStringList leftInCompareFolder() const
    {
        QStringList left;
        // Iterating a folder that does not exist yields nothing, so an empty list means either no
        // folder or an empty one. Subfolders are listed too, so a leftover empty folder also
        // counts.
        QDirIterator it(
            compareFolder(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            left << it.next();
        return left;
    }
    // Dereferences the local path unchecked, so it is only for sites that have been downloaded.
    static QString local(const SiteModel &site, const QString &path) { return *site.localPath() + "/" + path; }

private Q_SLOTS:
    void initTestCase()
    {
        m_world = std::make_unique<SitesWorld>();
        // A failure here makes Qt Test skip the remaining slots, so they never run on a half-built
        // world.
        QVERIFY2(m_world->isReady(), qPrintable(m_world->errorText()));
        QVERIFY(m_cache.isValid());
    }

    // One downloaded website, each case a file changed on one or both sides, compared in one call
    // that asks the service for one archive and leaves the site folder as it was.
    void comparesEachKindOfChange()
    {
        // Both sides start from base when the site is downloaded, then each moves to its own
        // state. Comparing a state with base gives the expected changedSinceSync; comparing the
        // two states gives the expected identical.
        struct Case {
            const char *path;
            QByteArray base;
            std::optional<QByteArray> local; // nothing: deleted locally
            std::optional<QByteArray> remote; // nothing: deleted on the service
        };
        // The length is explicit because the bytes contain NULs; read as a C string, the value
        // would stop after 8 of its 16 bytes.
        const QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
        const QList<Case> cases {
            {"edit.html", numbered(1, 12), numbered(1, 12), numbered(1, 12, "line six changed", 6)},
            {"insertion.css", numbered(1, 12), numbered(1, 12, "line 5\nline 5b", 5), numbered(1, 12)},
            {"two-hunks.js", numbered(1, 30), numbered(1, 30, "local 3", 3), numbered(1, 30, "remote 25", 25)},
            // Lines found on one side only, among the lines both sides share.
            {"rewritten.txt", "x\n", "a\nold 1\nb\nc\nold 2\nd\nold 3\n", "new 1\na\nb\nnew 2\nc\nd\nnew 3\nnew 4\n"},
            {"crlf.md", "a\nb\nc\n", "a\r\nb\r\nc\r\n", "a\nb\nc\n"},
            {"no-final-newline.md", "a\nb\n", "a\nb", "a\nb\n"},
            {"same.json", "{}\n", "{\"a\": 1}\n", "{\"a\": 1}\n"},
            {"utf16.txt", "x\n", utf16le(QStringLiteral("héllo\nwörld\n")), "héllo\nWörld\n"},
            {"word.txt", "x\n", "the quick brown fox\n", "the quick red fox\n"},
            {"logo.png", png + "a", png + "b", png + "c"},
            {"data.bin", QByteArray("a\0b", 3), QByteArray("a\0c", 3), QByteArray("a\0d", 3)},
            {"gone-here.html", "kept\nthere\n", std::nullopt, "kept\nthere\n"},
            {"gone-there.html", "kept\nhere\n", "kept\nhere\n", std::nullopt},
        };
        QMap<QString, QByteArray> base;
        QStringList paths;
        for (const Case &c : cases) {
            base.insert(c.path, c.base);
            paths << c.path;
        }
        // The download must come before the edits below: it makes base the last synced state that
        // both sides are measured against.
        const SiteModel site = m_world->downloadedSite(QStringLiteral("compare%1").arg(++m_slugs), base);
        for (const Case &c : cases) {
            if (c.local)
                QVERIFY(writeFile(local(site, c.path), *c.local));
            else
                QVERIFY(QFile::remove(local(site, c.path)));
            if (c.remote)
                server().writeRemoteFile(site.pid(), c.path, *c.remote);
            else
                server().deleteRemoteFile(site.pid(), c.path);
        }
        // Taken after the test's own edits, so a later difference can only come from the compare.
        const QMap<QString, QByteArray> before = treeOf(*site.localPath());
        // Forgets the requests made so far, so the archive count below covers the compare alone.
        server().clearRecords();

        auto service = comparer();
        const QList<FileComparison> result = settle(service->compare(site, paths));
        QCOMPARE(result.size(), cases.size());
        // Looked up by path so that the checks do not depend on the order of the results.
        QMap<QString, FileComparison> byPath;
        for (const FileComparison &comparison : result)
            byPath.insert(comparison.path, comparison);

        int archives = 0;
        // startsWith() adds 0 or 1, so the sum is the number of archive requests: one for all 13
        // paths, not one for each.
        for (const QJsonValue &request : server().requests())
            archives += request.toObject().value("path").toString().startsWith("/v1/sites/download-files/");
        QCOMPARE(archives, 1);
        QCOMPARE(treeOf(*site.localPath()), before);

        for (const Case &c : cases) {
            const FileComparison &comparison = byPath[c.path];
            QCOMPARE(comparison.local.exists, c.local.has_value());
            QCOMPARE(comparison.remote.exists, c.remote.has_value());
            if (c.local)
                QCOMPARE(comparison.local.hash, md5(*c.local));
            if (c.remote) {
                QCOMPARE(comparison.remote.hash, md5(*c.remote));
                // The copy must hold the service's exact bytes, without conversion of encoding or
                // line endings.
                QCOMPARE(readFile(comparison.remote.file), *c.remote);
                QVERIFY(comparison.remote.file.startsWith(compareFolder() + "/"));
                QVERIFY(comparison.remote.modified.has_value());
            }
            // An empty optional differs from any value, so a deletion counts as a change: for
            // gone-here.html the local side is changed and the remote side is not.
            QCOMPARE(comparison.local.changedSinceSync, c.local != c.base);
            QCOMPARE(comparison.remote.changedSinceSync, c.remote != c.base);
            // The first operand keeps two missing files from counting as identical. Changes since
            // the sync play no part: same.json changed on both sides, yet is identical.
            QCOMPARE(comparison.identical, c.local && c.local == c.remote);
        }

        // Text hunks are those of diff -u on the same two files.
        for (const char *path : {"edit.html", "insertion.css", "two-hunks.js", "rewritten.txt"}) {
            const FileComparison &comparison = byPath[path];
            QCOMPARE(comparison.kind, FileComparison::Kind::text);
            QCOMPARE(comparison.local.encoding, "UTF-8");
            QCOMPARE(comparison.local.lineEnding, "LF");
            // The local file goes first in both, so "-" marks local lines on each side of the
            // check.
            QCOMPARE(unified(comparison), diffU(comparison.local.file, comparison.remote.file));
        }
        QCOMPARE(byPath["two-hunks.js"].hunks.size(), 2);

        const FileComparison &crlf = byPath["crlf.md"];
        // The bytes differ, so the files are not identical, but the lines match once their endings
        // are set aside, which leaves no hunks.
        QVERIFY(crlf.lineEndingsOnly);
        QVERIFY(!crlf.identical);
        QVERIFY(crlf.hunks.isEmpty());
        QCOMPARE(crlf.local.lineEnding, "CRLF");
        QCOMPARE(crlf.remote.lineEnding, "LF");

        // A last line that lost its ending is a changed line, not a change of line-ending style.
        const FileComparison &noFinalNewline = byPath["no-final-newline.md"];
        QVERIFY(!noFinalNewline.lineEndingsOnly);
        QCOMPARE(noFinalNewline.local.lineEnding, "LF");
        // The same text appears as removed and added because only the ending differs. The
        // expectation is a literal since diff would print its extra no-newline line here.
        QCOMPARE(unified(noFinalNewline), "@@ -1,2 +1,2 @@\n a\n-b\n+b\n");

        QVERIFY(byPath["same.json"].hunks.isEmpty());
        // Identical files must not be reported as differing in line endings.
        QVERIFY(!byPath["same.json"].lineEndingsOnly);

        const FileComparison &utf16 = byPath["utf16.txt"];
        QCOMPARE(utf16.kind, FileComparison::Kind::text);
        QCOMPARE(utf16.local.encoding, "UTF-16LE");
        QCOMPARE(utf16.remote.encoding, "UTF-8");
        // Lines are compared as decoded text: "héllo" is context although its bytes differ between
        // the encodings, and the byte order mark does not make the first line differ.
        QCOMPARE(unified(utf16), "@@ -1,2 +1,2 @@\n héllo\n-wörld\n+Wörld\n");

        const FileComparison &word = byPath["word.txt"];
        QCOMPARE(word.hunks.size(), 1);
        const QList<DiffLine> &lines = word.hunks.first().lines;
        QCOMPARE(lines.size(), 2);
        // Spans are a zero-based start and a length. "the quick " takes 10 characters, then
        // "brown" is 5 long and "red" is 3. The whole word is marked, although both words contain
        // an "r".
        QCOMPARE(lines[0].changed, QList<ChangedSpan>({{10, 5}}));
        QCOMPARE(lines[1].changed, QList<ChangedSpan>({{10, 3}}));

        QCOMPARE(byPath["logo.png"].kind, FileComparison::Kind::image);
        QVERIFY(byPath["logo.png"].hunks.isEmpty());
        QCOMPARE(byPath["data.bin"].kind, FileComparison::Kind::binary);
        QVERIFY(byPath["data.bin"].hunks.isEmpty());

        // A missing side is compared as an empty file, so its range is "0,0" and the other side's
        // lines are all additions or all removals.
        QCOMPARE(unified(byPath["gone-here.html"]), "@@ -0,0 +1,2 @@\n+kept\n+there\n");
        QCOMPARE(unified(byPath["gone-there.html"]), "@@ -1,2 +0,0 @@\n-kept\n-here\n");

        // The copies stay for "Open both" while the service lives, and go with it.
        QVERIFY(!leftInCompareFolder().isEmpty());
        service.reset();
        QCOMPARE(leftInCompareFolder(), QStringList());
    }

    // A file the service stores under another name is compared with its local file of the other name.
    void followsThePathMapping()
    {
        const SiteModel site
            = m_world->downloadedSite(QStringLiteral("compare%1").arg(++m_slugs), {{"about-us.html", "about\n"}});
        QVERIFY(QFile::rename(local(site, "about-us.html"), local(site, "About Us.html")));
        // Replaces the snapshot entry so that the local name "About Us.html" belongs to the remote
        // name "about-us.html". Both hashes are those of the downloaded text, so the edit below
        // counts as a local change only.
        settle(m_world->database->deleteFileSnapshotsByRemotePaths(site.id(), {"about-us.html"}));
        settle(m_world->database->updateFileSnapshotsForPaths(site.id(), {"About Us.html"},
            {SnapshotEntry {"About Us.html", "about-us.html", md5("about\n"), md5("about\n")}}));
        QVERIFY(writeFile(local(site, "About Us.html"), "about us\n"));

        auto service = comparer();
        // The path asked for is the service's name; the result must point to the renamed local
        // file.
        const QList<FileComparison> result = settle(service->compare(site, {"about-us.html"}));
        QCOMPARE(result.size(), 1);
        QCOMPARE(result.first().local.file, local(site, "About Us.html"));
        QVERIFY(result.first().local.changedSinceSync);
        QVERIFY(!result.first().remote.changedSinceSync);
        QCOMPARE(unified(result.first()), "@@ -1 +1 @@\n-about us\n+about\n");
    }

    // A fetch the service fails leaves no copy behind and says what went wrong; a copy left by a
    // process of ours that ended is removed at the next start, one of a running process is not.
    void failedFetchAndLeftovers()
    {
        const SiteModel site = m_world->downloadedSite(QStringLiteral("compare%1").arg(++m_slugs), {{"a.html", "a\n"}});
        QVERIFY(writeFile(local(site, "a.html"), "local\n"));
        server().writeRemoteFile(site.pid(), "a.html", "remote\n");
        auto service = comparer();
        // Fails each of the two steps of a fetch in turn: the POST that asks for the archive, then
        // the GET that downloads it. One service is used throughout, so it must also recover, as
        // the successful compares below show.
        for (const QByteArray &method : {QByteArray("POST"), QByteArray("GET")}) {
            const QString path = method == "POST" ? "/v1/sites/download-files/*" : "/downloads/*";
            server().failNext(method, path, 500);
            const QString error = failureOf(service->compare(site, {"a.html"}));
            QVERIFY2(error.contains("Could not fetch the service's version to compare"), qPrintable(error));
            QCOMPARE(leftInCompareFolder(), QStringList());
        }
        // Copies of old compares do not pile up over a long session: the latest ones stay.
        for (int i = 0; i < FileCompareService::kKeptFetches + 3; ++i)
            QCOMPARE(settle(service->compare(site, {"a.html"})).size(), 1);
        // The listing also holds the folders around the copies, so only paths ending in the file
        // name are counted.
        const QStringList copies = leftInCompareFolder().filter(QRegularExpression("/a\\.html$"));
        QCOMPARE(copies.size(), FileCompareService::kKeptFetches);
        service.reset();
        QCOMPARE(leftInCompareFolder(), QStringList());

        // The number in the folder name is the id of the process that owns it; this one is picked
        // to belong to no running process.
        const QString dead = compareFolder() + "/.vantle-2147483000-abc.stage";
        // Process 1 always runs.
        const QString alive = compareFolder() + "/.vantle-1-abc.stage";
        QVERIFY(writeFile(dead + "/1/a.html", "old"));
        QVERIFY(writeFile(alive + "/1/a.html", "in use"));
        // Creating the service is enough to trigger the cleanup, which must be finished when the
        // constructor returns; no compare is made.
        auto next = comparer();
        QVERIFY(!QFileInfo::exists(dead));
        QVERIFY(QFileInfo::exists(alive + "/1/a.html"));
        // The service leaves a running process's folder alone, so the test has to remove it
        // itself.
        QVERIFY(QDir(alive).removeRecursively());
    }

    // Both reviews offer the comparison.
    void reviewsOfferTheComparison()
    {
        const SiteModel site = m_world->downloadedSite(
            QStringLiteral("compare%1").arg(++m_slugs), {{"a.html", "a\n"}, {"b.html", "b\n"}});
        SitesManagerService manager(m_world->services(), &m_world->popup, nullptr,
            {std::chrono::seconds(0), std::chrono::seconds(0), std::chrono::seconds(0)});
        settle(manager.loadSites());
        // a.html changes on both sides and b.html only locally, so the conflict review must list
        // the first and the changes review the second.
        QVERIFY(writeFile(local(site, "a.html"), "a local\n"));
        server().writeRemoteFile(site.pid(), "a.html", "a remote\n");
        QVERIFY(writeFile(local(site, "b.html"), "b local\n"));
        // Must follow the edit on the server: the check is what tells the manager about the remote
        // change before the reviews are asked for.
        settle(manager.monitor().checkAllSitesForRemoteChanges());

        const std::optional<SiteChangesReview> conflicts = settle(manager.operations().review().conflictReview(site));
        QVERIFY2(conflicts, qPrintable(m_world->toast.shown.join(", ")));
        // The review carries the comparison as a callable that can be empty, so it is tested
        // before it is called.
        QVERIFY(conflicts->compare);
        QCOMPARE(conflicts->entries.size(), 1);
        QVERIFY(!conflicts->entries.first().sameContent);
        const QList<FileComparison> compared = settle(conflicts->compare({"a.html"}));
        QCOMPARE(compared.size(), 1);
        QCOMPARE(unified(compared.first()), "@@ -1 +1 @@\n-a local\n+a remote\n");

        const std::optional<SiteChangesReview> changes
            = settle(manager.operations().review().changesReview(site, false));
        QVERIFY(changes && changes->compare);
        QCOMPARE(changes->entries.size(), 1);
        QCOMPARE(changes->entries[0].path, "b.html");
        QVERIFY(!changes->entries[0].sameContent);
        // The service's b.html was never touched, so its side still shows the downloaded "b".
        QCOMPARE(unified(settle(changes->compare({"b.html"})).first()), "@@ -1 +1 @@\n-b local\n+b\n");
        // Lets the manager's outstanding work end before the manager, a local variable, is
        // destroyed.
        settle(manager.whenIdle());
    }
};

VANTLE_TEST_MAIN(CompareTest)
#include "compare.test.moc"
