// A seeded random run of the sync workflows on two websites against the reference server:
// edits on both sides, transfers through the window's workflows with server faults and edits
// saved while they run, the command line killed mid-transfer or running beside the window, and
// websites taken off this computer and downloaded again. After every step nothing the user wrote
// may be lost, nothing may be written where it does not belong and no failed transfer may
// report success; at the end, without faults, the folder must come into step with the
// service. A failure prints the seed and every step, so the run can be replayed:
//     test-chaos --seconds 600 --seed 1234        (./dev chaos --seconds 600 --seed 1234)

#include "chaos-invariants.h"
#include "chaos-steps.h"
#include "core/database/database.service.h"
#include "core/sites-manager/sites-manager.service.h"
#include "core/sync/replaced-files.h"
#include "file-contents.h"
#include "settle.h"
#include "sites-world.h"
#include "test-environment.h"
#include "written-versions.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

// The bounded run of the suite; ./dev chaos chooses its own.
int g_seconds = 60;
quint32 g_seed = 20261215;

void print(const QString &line)
{
    std::fprintf(stderr, "%s\n", qPrintable(line));
    std::fflush(stderr);
}

} // namespace

class ChaosTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void randomRun()
    {
        print(QStringLiteral("chaos: seed %1, %2 s (replay: test-chaos --seconds %2 --seed %1)")
                  .arg(g_seed)
                  .arg(g_seconds));
        SitesWorld world({QStringLiteral("--unpack-delay-ms"), QStringLiteral("50")});
        QVERIFY2(world.isReady(), qPrintable(world.errorText()));
        std::mt19937 random(g_seed);
        WrittenVersions versions;
        QList<SiteModel> sites;
        for (const QString slug : {"chaos", "chaos-two"}) {
            QMap<QString, QByteArray> files;
            for (const QString path : {"index.html", "css/site.css", "img/deep/f1.txt"})
                files.insert(path, versions.write(QStringLiteral("service"), path, random));
            sites << world.downloadedSite(slug, files);
        }

        SitesManagerService manager(world.services(), &world.popup, nullptr,
            {std::chrono::seconds(0), std::chrono::seconds(0), std::chrono::seconds(0)});
        manager.operations().review().navigation = [&world] { return &world.navigation; };
        manager.operations().review().showReview = world.popup.reviewOpener(&world.navigation);
        settle(manager.loadSites());

        // The command line shares the database, preferences and keychain items (same names).
        QTemporaryDir config;
        const QString envFile = config.filePath(QStringLiteral("chaos.env"));
        QVERIFY(world.server().writeEnvFile(envFile));
        QTemporaryDir sentinel;
        QVERIFY(QDir::setCurrent(sentinel.path()));
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        ChaosInvariants invariants({.root = world.root(),
            .trash = data + QStringLiteral("/Trash/files"),
            .replaced = ReplacedFiles::defaultDataFolder() + QStringLiteral("/replaced"),
            .sentinel = sentinel.path(),
            .home = QDir::homePath()});
        std::vector<std::unique_ptr<ChaosSteps>> steps;
        for (const SiteModel &site : std::as_const(sites))
            steps.push_back(
                std::make_unique<ChaosSteps>(&world, &manager, site, &invariants, &versions, random(), envFile));

        QStringList log;
        QStringList problems;
        const auto fail = [&] {
            print(QStringLiteral("chaos: FAILED with seed %1 after %2 steps; the steps:").arg(g_seed).arg(log.size()));
            for (qsizetype i = 0; i < log.size(); ++i)
                print(QStringLiteral("  %1. %2").arg(i + 1).arg(log.at(i)));
            print(QStringLiteral("chaos: what went wrong:"));
            for (const QString &problem : std::as_const(problems))
                print(QStringLiteral("  ") + problem);
            QFAIL(qPrintable(QStringLiteral("chaos run with seed %1 failed: %2").arg(g_seed).arg(problems.first())));
        };
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < qint64(g_seconds) * 1000) {
            // Mostly the first website, so its sequences grow long; now and then the other.
            ChaosSteps &site = *steps[std::uniform_int_distribution<int>(0, 3)(random) == 0 ? 1 : 0];
            log << site.site().slug() + QStringLiteral(": ") + site.runOne(&problems);
            problems << invariants.afterStep(versions);
            if (!problems.isEmpty())
                return fail();
        }
        const int randomSteps = int(log.size());
        for (const std::unique_ptr<ChaosSteps> &site : steps) {
            QStringList lines;
            site->reconcile(&lines, &problems);
            for (const QString &line : std::as_const(lines))
                log << site->site().slug() + QStringLiteral(": ") + line;
        }
        problems << invariants.afterStep(versions);
        problems << invariants.reconciled();
        if (!problems.isEmpty())
            return fail();
        settle(manager.whenIdle());
        print(QStringLiteral("chaos: seed %1 passed: %2 steps, %3 versions written")
                  .arg(g_seed)
                  .arg(randomSteps)
                  .arg(versions.count()));
        // How often the rarer sequences came up, so a short run that never met one is seen as such.
        const auto count = [&log](const char *needle) {
            return std::count_if(log.cbegin(), log.cend(),
                [needle](const QString &line) { return line.contains(QLatin1String(needle)); });
        };
        print(QStringLiteral("chaos: among them %1 saves into a file just before its move, %2 window transfers beside "
                             "the command line, %3 removals from sync, %4 downloads with the download dialog (%5 with "
                             "a save as they ended), %6 turned-down service changes edited again on the service, %7 "
                             "versions put back from the trash")
                  .arg(count("in place just before its move"))
                  .arg(count("beside vantle"))
                  .arg(count("remove from sync"))
                  .arg(count("download dialog for"))
                  .arg(count("as it ended"))
                  .arg(count(", then service write"))
                  .arg(count("from the trash")));
    }
};

int main(int argc, char **argv)
{
    // --seconds N and --seed S are ours; the rest goes to QtTest.
    QList<char *> rest;
    bool seeded = false;
    for (int i = 0; i < argc; ++i) {
        const QByteArray arg = argv[i];
        if ((arg == "--seconds" || arg == "--seed") && i + 1 < argc) {
            const QByteArray value = argv[++i];
            if (arg == "--seconds") {
                g_seconds = value.toInt();
            } else {
                g_seed = value.toUInt();
                seeded = true;
            }
        } else {
            rest << argv[i];
        }
    }
    if (!seeded && g_seconds != 60)
        g_seed = std::random_device()();
    int restCount = int(rest.size());
    // QtTest ends a test function after five minutes unless told otherwise.
    qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number((qint64(g_seconds) + 600) * 1000));

    TestEnvironment environment;
    // The keychain items of this run, apart from other tests sharing the session.
    qputenv("VANTLE_KEYCHAIN_SERVICE",
        QByteArray("Vantle Chaos ") + QByteArray::number(QCoreApplication::applicationPid()));
    QCoreApplication app(restCount, rest.data());
    // The desktop app's names, so the command line it starts shares its database and preferences.
    app.setOrganizationName(QStringLiteral("Vantle"));
    app.setApplicationName(QStringLiteral("Vantle Sync"));
    ChaosTest test;
    return QTest::qExec(&test, restCount, rest.data());
}

#include "chaos.test.moc"
