/*
 * Checks the transfer rule with a table. Each row of decide_data pairs a request, the site's
 * flags, its pending changes and its file count with the decision expected. The decide slot reads
 * one row, calls the rule once and compares verdict, paths, number of deletions and the need to
 * confirm. The helpers above the class build the change lists and the expected path lists from the
 * same source, so that both sides of a comparison agree on names and order. Nothing is
 * transferred: the inputs are plain values.
 */
#include "core/sites-manager/transfer-policy.h"

#include "test-environment.h"

#include <QTest>

using namespace TransferPolicy;
using Verdict = Decision::Verdict;

namespace {

// Neither hash is set, so what a row expects can rest only on the path and the kind of change.
SyncDelta delta(const QString &path, FileChangeType type)
{
    return SyncDelta {.path = path, .type = type, .localHash = std::nullopt, .remoteHash = std::nullopt};
}

// n files of one kind of change: "<prefix>0.html", "<prefix>1.html", …
QList<SyncDelta> many(int n, FileChangeType type, const QString &prefix = QStringLiteral("f"))
{
    QList<SyncDelta> deltas;
    for (int i = 0; i < n; ++i)
        deltas << delta(prefix + QString::number(i) + QStringLiteral(".html"), type);
    return deltas;
}

// The paths of many(n) with its default prefix, in the same order: names(2) is f0.html, f1.html.
// The kind of change does not enter the path, so the list also serves the row with remote
// deletions.
QStringList names(int n)
{
    QStringList paths;
    for (const SyncDelta &d : many(n, FileChangeType::localDeleted))
        paths << d.path;
    return paths;
}

} // namespace

// QTest keeps the columns as meta-type values, which these declarations make possible. They must
// stand at global scope, hence the full names.
Q_DECLARE_METATYPE(TransferPolicy::Request)
Q_DECLARE_METATYPE(TransferPolicy::SiteFlags)
Q_DECLARE_METATYPE(SyncResult)

// The one rule both front ends ask before a transfer: what starts, what is refused, what asks first.
class TransferPolicyTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decide_data()
    {
        QTest::addColumn<Request>("request");
        QTest::addColumn<SiteFlags>("flags");
        QTest::addColumn<SyncResult>("changes");
        // How many files the site has in all, against which deletions are weighed; -1 stands for a
        // list that is not known.
        QTest::addColumn<qsizetype>("siteFiles");
        QTest::addColumn<int>("verdict");
        QTest::addColumn<QStringList>("paths");
        // Only the number of deletions is compared; which files they are shows in the paths
        // column, except for a full push.
        QTest::addColumn<int>("deletions");
        QTest::addColumn<bool>("confirm");

        const Request push {.direction = Direction::upload};
        const Request pull {.direction = Direction::download};
        const Request fullPush {.direction = Direction::upload, .full = true};
        const Request forcedFullPush {.direction = Direction::upload, .full = true, .force = true};
        const SyncResult edit({delta("a.html", FileChangeType::localModified)});
        const SyncResult conflict({delta("a.html", FileChangeType::conflict)});
        const SyncResult remoteEdit({delta("b.html", FileChangeType::remoteModified)});
        // One change for each side and one deletion: a push must take a.html and c.html and leave
        // b.html.
        const SyncResult mixed({delta("a.html", FileChangeType::localModified),
            delta("b.html", FileChangeType::remoteModified), delta("c.html", FileChangeType::localDeleted)});
        const auto deleted = [](int n) { return SyncResult(many(n, FileChangeType::localDeleted)); };
        const int start = int(Verdict::start);

        QTest::newRow("push of an edit") << push << SiteFlags {} << edit << qsizetype(10) << start
                                         << QStringList {"a.html"} << 0 << false;
        QTest::newRow("push takes only its own side") << push << SiteFlags {} << mixed << qsizetype(10) << start
                                                      << QStringList {"a.html", "c.html"} << 1 << false;
        // 30 of 30 files is far past what makes a push ask, so the false at the end shows that the
        // direction alone rules the question out.
        QTest::newRow("pull takes only its own side, never asks about deletions")
            << pull << SiteFlags {} << SyncResult(many(30, FileChangeType::remoteDeleted)) << qsizetype(30) << start
            << names(30) << 0 << false;
        QTest::newRow("chosen paths") << Request {.direction = Direction::upload, .paths = {"c.html"}} << SiteFlags {}
                                      << mixed << qsizetype(10) << start << QStringList {"c.html"} << 1 << false;
        QTest::newRow("nothing pending") << push << SiteFlags {} << remoteEdit << qsizetype(10)
                                         << int(Verdict::nothingToDo) << QStringList {} << 0 << false;
        QTest::newRow("plan expired") << pull << SiteFlags {.planExpired = true} << remoteEdit << qsizetype(10)
                                      << int(Verdict::refused) << QStringList {} << 0 << false;
        QTest::newRow("deleted on the service: no upload")
            << push << SiteFlags {.deletedOnServer = true} << edit << qsizetype(10) << int(Verdict::refused)
            << QStringList {} << 0 << false;
        QTest::newRow("deleted on the service: a download still goes")
            << pull << SiteFlags {.deletedOnServer = true} << remoteEdit << qsizetype(10) << start
            << QStringList {"b.html"} << 0 << false;
        QTest::newRow("conflicts first") << push << SiteFlags {} << conflict << qsizetype(10)
                                         << int(Verdict::conflictsFirst) << QStringList {} << 0 << false;
        QTest::newRow("conflicts block a pull") << pull << SiteFlags {} << conflict << qsizetype(10)
                                                << int(Verdict::conflictsFirst) << QStringList {} << 0 << false;
        // A full push starts with an empty path list, although a change is pending.
        QTest::newRow("a forced full push replaces conflicts")
            << forcedFullPush << SiteFlags {} << conflict << qsizetype(10) << start << QStringList {} << 0 << false;
        QTest::newRow("a full push looks at the service first")
            << fullPush << SiteFlags {} << remoteEdit << qsizetype(10) << int(Verdict::remoteFirst) << QStringList {}
            << 0 << false;
        QTest::newRow("no local changes shown: the service's changes first")
            << Request {.direction = Direction::upload, .remoteFirst = true} << SiteFlags {} << mixed << qsizetype(10)
            << int(Verdict::remoteFirst) << QStringList {} << 0 << false;
        // 19 of 20 is 95 percent, yet nothing is asked: below 20 deletions the share does not
        // count, unless every file goes.
        QTest::newRow("19 of 20 deleted: below the floor")
            << push << SiteFlags {} << deleted(19) << qsizetype(20) << start << names(19) << 19 << false;
        // 20 reaches the floor, but 20 / 80 is exactly 25 percent and the share must be above a
        // quarter. In the next row 21 / 80 is 26.25 percent, and the push asks.
        QTest::newRow("20 of 80 deleted: a quarter exactly")
            << push << SiteFlags {} << deleted(20) << qsizetype(80) << start << names(20) << 20 << false;
        QTest::newRow("21 of 80 deleted: asks")
            << push << SiteFlags {} << deleted(21) << qsizetype(80) << start << names(21) << 21 << true;
        QTest::newRow("every file deleted, however few: asks")
            << push << SiteFlags {} << deleted(3) << qsizetype(3) << start << names(3) << 3 << true;
        // Force drops the question only: the three deletions are still listed in the decision.
        QTest::newRow("a forced push does not ask")
            << Request {.direction = Direction::upload, .force = true} << SiteFlags {} << deleted(3) << qsizetype(3)
            << start << names(3) << 3 << false;
        // Without a file count there is no share to work out, so reaching 20 deletions is enough
        // to ask.
        QTest::newRow("list unknown: asks from the floor on")
            << push << SiteFlags {} << deleted(20) << qsizetype(-1) << start << names(20) << 20 << true;
        // The path list is empty as for other full pushes, but the five deletions are still
        // counted, and they are the whole site.
        QTest::newRow("a full push of an emptied folder asks")
            << fullPush << SiteFlags {} << deleted(5) << qsizetype(5) << start << QStringList {} << 5 << true;
    }

    void decide()
    {
        QFETCH(Request, request);
        QFETCH(SiteFlags, flags);
        QFETCH(SyncResult, changes);
        QFETCH(qsizetype, siteFiles);
        QFETCH(int, verdict);
        QFETCH(QStringList, paths);
        QFETCH(int, deletions);
        QFETCH(bool, confirm);

        // The namespace is spelled out because inside this class a bare decide would find the test
        // slot of that name.
        const Decision decision = TransferPolicy::decide(request, flags, changes, siteFiles);
        QCOMPARE(int(decision.verdict), verdict);
        // A refusal must come with a reason to show; its wording is left open.
        if (decision.verdict == Verdict::refused)
            QVERIFY(!decision.reason.isEmpty());
        QCOMPARE(decision.paths, paths);
        QCOMPARE(decision.deletions.size(), qsizetype(deletions));
        QCOMPARE(decision.confirmDeletions, confirm);
    }
};

// The guiless main sets up a QCoreApplication, which is enough as no widget is made.
QTEST_GUILESS_MAIN(TransferPolicyTest)
#include "transfer-policy.test.moc"
