// The command line as scripts use it: the built `vantle` binary, run against the reference
// server with its own preferences, database, keychain items and activity log.

#include "cli-run.h"
#include "dev-server.h"
#include "test-environment.h"
#include "zip-fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Sorted, so that a comparison does not depend on the order in which the sites are listed.
QStringList slugsOf(const QJsonArray &sites)
{
    QStringList slugs;
    for (const QJsonValue &site : sites)
        slugs << site.toObject().value(QStringLiteral("slug")).toString();
    slugs.sort();
    return slugs;
}

// A file that cannot be opened gives "<missing>" instead of an empty array, so a comparison can
// tell it from an empty file and the failure text says which it was.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The folder must be there already, since opening a file does not create its parents. A failed
// QVERIFY marks the running test as failed but returns from this helper alone.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

} // namespace

// Qt Test runs the slots in the order they are declared, and these build on each other: the
// signed-out checks come first, then the sign-in, the root folder and the download of alpha and
// beta, then edits to both. Several tests end by putting a site back for the next one, so moving a
// slot or dropping such a last step can break tests further down.
class CliTest : public QObject {
    Q_OBJECT

private:
    // The plain case, one command run to its end. Starting and collecting are separate methods
    // because loginThroughBrowser() has to keep one command waiting while it runs others.
    Run vantle(const QStringList &arguments, const QByteArray &input = {})
    {
        QProcess process;
        startVantle(process, arguments);
        process.write(input);
        // The command sees the end of its input after these bytes, so a question that finds no
        // answer cannot keep it waiting for more.
        process.closeWriteChannel();
        process.waitForFinished(120000);
        return finished(process);
    }

    void startVantle(QProcess &process, const QStringList &arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Keychain items of their own, apart from other tests sharing the session.
        environment.insert(QStringLiteral("VANTLE_KEYCHAIN_SERVICE"), m_keychainService);
        process.setProcessEnvironment(environment);
        // The --env option goes in front of the command's own arguments, so a test passes just
        // what a user would type after it.
        process.start(buildDir() + QStringLiteral("/src/cli/vantle"),
            QStringList {QStringLiteral("--env"), m_envFile} + arguments);
    }

    // Expects a process that has ended. A crash counts as -1, so it matches none of the expected
    // statuses.
    static Run finished(QProcess &process)
    {
        Run run;
        run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = process.readAllStandardOutput();
        run.err = process.readAllStandardError();
        return run;
    }

    // Takes the site's folder to be named after its slug: alpha and index.html give
    // <root>/alpha/index.html.
    QString sitePath(const QString &slug, const QString &file) const
    {
        return m_root.path() + QLatin1Char('/') + slug + QLatin1Char('/') + file;
    }

    // Asks the program itself, so it works for a site that is signed in to and downloaded. For a
    // slug that is not in the list it returns an empty string.
    QString pidOf(const QString &slug)
    {
        const Run listed = vantle({QStringLiteral("--json"), QStringLiteral("sites")});
        for (const QJsonValue &site : listed.json().value(QStringLiteral("sites")).toArray())
            if (site.toObject().value(QStringLiteral("slug")).toString() == slug)
                return site.toObject().value(QStringLiteral("pid")).toString();
        return {};
    }

    // A failing run is logged with its output here and does not stop the test. The caller's
    // comparison of the returned document then decides.
    QJsonObject statusOf(const QString &slug)
    {
        const Run run = vantle({QStringLiteral("--json"), QStringLiteral("status"), slug});
        if (run.status != 0)
            qWarning("%s", qPrintable(run.describe()));
        return run.json();
    }

    // The direction is a key of the status document: "local", "remote" or "conflicts". The paths
    // keep the document's order, and a key with no array gives an empty list.
    static QStringList pathsIn(const QJsonObject &status, const QString &direction)
    {
        QStringList paths;
        for (const QJsonValue &delta : status.value(direction).toArray())
            paths << delta.toObject().value(QStringLiteral("path")).toString();
        return paths;
    }

    std::unique_ptr<DevServer> m_server;
    QTemporaryDir m_config;
    QTemporaryDir m_root;
    QString m_envFile;
    // Filled by loginWithToken(). Later tests use it to ask the server directly and to check that
    // the activity log does not contain it.
    QString m_token;
    // The process id in the name keeps two runs of this test on one machine from sharing keychain
    // items.
    QString m_keychainService = QStringLiteral("Vantle CLI Test %1").arg(QCoreApplication::applicationPid());

private Q_SLOTS:
    void initTestCase()
    {
        // --auto-approve: the server's approval page answers at once, as a person in the browser would.
        m_server = std::make_unique<DevServer>(
            QStringList {QStringLiteral("--unpack-delay-ms"), QStringLiteral("50"), QStringLiteral("--auto-approve")});
        QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorText()));
        m_envFile = m_config.path() + QStringLiteral("/test.env");
        QVERIFY(m_server->writeEnvFile(m_envFile));
        m_server->createSite(QStringLiteral("alpha"),
            {{QStringLiteral("index.html"), "<h1>alpha</h1>"}, {QStringLiteral("style.css"), "body{}"}});
        // Beta has a single file on purpose: deleting it empties the website, which
        // emptiedFolderAndUndiscardableFileAreNoSuccess() relies on.
        m_server->createSite(QStringLiteral("beta"), {{QStringLiteral("index.html"), "<h1>beta</h1>"}});
    }

    // Before signing in: bad command lines are usage errors, everything else asks for a sign-in.
    void signedOutAndUsageErrors_data()
    {
        // Qt Test runs the test once for each row, and QFETCH looks the columns up by these names.
        // Status 2 stands for a bad command line and 3 for a missing sign-in. The rows with status
        // 2 prove that the command line is checked before the sign-in, since nobody is signed in
        // yet.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown command") << QStringList {"frobnicate"} << 2 << "Unknown command frobnicate";
        QTest::newRow("missing site") << QStringList {"status"} << 2 << "Missing arguments";
        QTest::newRow("unknown option") << QStringList {"push", "alpha", "--frobnicate"} << 2
                                        << "Unknown option --frobnicate";
        QTest::newRow("option without value") << QStringList {"resolve", "alpha", "--keep"} << 2 << "needs a value";
        QTest::newRow("whoami") << QStringList {"whoami"} << 3 << "Not signed in";
        QTest::newRow("sites") << QStringList {"sites"} << 3 << "Not signed in";
        QTest::newRow("push") << QStringList {"push", "alpha"} << 3 << "Not signed in";
    }
    void signedOutAndUsageErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, message);
        const Run run = vantle(arguments);
        QVERIFY2(run.status == status, qPrintable(run.describe()));
        QVERIFY2(QString::fromUtf8(run.err).contains(message), qPrintable(run.describe()));
        // The message goes to standard error. Standard output stays empty, so a script that reads
        // results does not take an error for one.
        QVERIFY(run.out.isEmpty());
    }

    void helpIsComplete()
    {
        const Run run = vantle({QStringLiteral("--help")});
        QCOMPARE(run.status, 0);
        // The line break and the two spaces tie a match to the start of a row in the command list,
        // so a command that is just mentioned in a sentence does not count.
        for (const char *command : {"login", "logout", "whoami", "root", "sites", "available", "download", "status",
                 "push", "pull", "resolve", "discard", "create", "remove", "redownload", "restore", "watch", "log"})
            QVERIFY2(run.out.contains(QByteArray("\n  ") + command), command);
    }

    void loginWithToken()
    {
        // The token comes through standard input, not as an argument. A refused one is not
        // repeated in the error text, and the whoami below shows that it signed nobody in.
        const Run rejected = vantle({QStringLiteral("login"), QStringLiteral("--with-token")}, "not-a-token\n");
        QVERIFY2(rejected.status == 1, qPrintable(rejected.describe()));
        QVERIFY(rejected.err.contains("did not accept the token"));
        QVERIFY(!rejected.err.contains("not-a-token"));
        QCOMPARE(vantle({QStringLiteral("whoami")}).status, 3);

        m_token = m_server->accessToken();
        const QString token = m_token;
        const Run accepted = vantle(
            {QStringLiteral("--json"), QStringLiteral("login"), QStringLiteral("--with-token")}, token.toUtf8() + "\n");
        QVERIFY2(accepted.status == 0, qPrintable(accepted.describe()));
        QCOMPARE(accepted.json().value(QStringLiteral("email")).toString(), DevServer::demoEmail());
        // An accepted token must not turn up in either stream, not even in the JSON answer.
        QVERIFY(!accepted.out.contains(token.toUtf8()) && !accepted.err.contains(token.toUtf8()));

        const Run whoami = vantle({QStringLiteral("--json"), QStringLiteral("whoami")});
        QVERIFY2(whoami.status == 0, qPrintable(whoami.describe()));
        QCOMPARE(whoami.json().value(QStringLiteral("email")).toString(), DevServer::demoEmail());
        QVERIFY(whoami.json().value(QStringLiteral("plan")).toObject().contains(QStringLiteral("status")));
    }

    void rootFolder()
    {
        // QJsonValue() is null, which is not equal to the undefined value of an absent key. Before
        // a folder is chosen, the document must therefore hold "root" with the value null.
        QCOMPARE(vantle({QStringLiteral("--json"), QStringLiteral("root")}).json().value(QStringLiteral("root")),
            QJsonValue());
        // A folder that does not exist is a usage error, and the program does not accept it as the
        // root.
        QCOMPARE(vantle({QStringLiteral("root"), m_root.path() + QStringLiteral("/nowhere")}).status, 2);
        const Run set = vantle({QStringLiteral("root"), m_root.path()});
        QVERIFY2(set.status == 0, qPrintable(set.describe()));
        QCOMPARE(vantle({QStringLiteral("--json"), QStringLiteral("root")}).json().value(QStringLiteral("root")),
            QJsonValue(m_root.path()));
    }

    void availableThenDownloadAll()
    {
        // Nothing is downloaded yet, so both of the server's sites are on offer.
        const Run available = vantle({QStringLiteral("--json"), QStringLiteral("available")});
        QVERIFY2(available.status == 0, qPrintable(available.describe()));
        QCOMPARE(slugsOf(available.json().value(QStringLiteral("sites")).toArray()),
            QStringList({QStringLiteral("alpha"), QStringLiteral("beta")}));

        const Run download = vantle({QStringLiteral("download"), QStringLiteral("--all")});
        QVERIFY2(download.status == 0, qPrintable(download.describe()));
        QCOMPARE(readFile(sitePath(QStringLiteral("alpha"), QStringLiteral("style.css"))), QByteArray("body{}"));
        QCOMPARE(readFile(sitePath(QStringLiteral("beta"), QStringLiteral("index.html"))), QByteArray("<h1>beta</h1>"));

        const Run sites = vantle({QStringLiteral("--json"), QStringLiteral("sites")});
        QVERIFY2(sites.status == 0, qPrintable(sites.describe()));
        const QJsonArray list = sites.json().value(QStringLiteral("sites")).toArray();
        QCOMPARE(slugsOf(list), QStringList({QStringLiteral("alpha"), QStringLiteral("beta")}));
        for (const QJsonValue &site : list) {
            // The default of -1 makes an absent number fail the comparison, so a 0 here was really
            // in the document.
            QCOMPARE(site.toObject().value(QStringLiteral("localChanges")).toInt(-1), 0);
            QCOMPARE(site.toObject().value(QStringLiteral("conflicts")).toInt(-1), 0);
        }
        // The list of sites to download holds just those without a local folder, so after --all it
        // is empty.
        QCOMPARE(vantle({QStringLiteral("--json"), QStringLiteral("available")})
                     .json()
                     .value(QStringLiteral("sites"))
                     .toArray()
                     .size(),
            0);
    }

    void unknownSite_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("status") << QStringList {"status", "nosuch"};
        QTest::newRow("push") << QStringList {"push", "nosuch"};
        // With --yes no question can come up first, so the unknown name itself has to stop the
        // command.
        QTest::newRow("remove") << QStringList {"--yes", "remove", "nosuch"};
        QTest::newRow("download") << QStringList {"download", "nosuch"};
    }
    void unknownSite()
    {
        QFETCH(QStringList, arguments);
        const Run run = vantle(arguments);
        QVERIFY2(run.status == 2, qPrintable(run.describe()));
        QVERIFY2(run.err.contains("No website named nosuch"), qPrintable(run.describe()));
    }

    // push and pull run one body: each still speaks of its own direction.
    void pushAndPullNameTheirDirection_data()
    {
        // Alpha must be exactly as downloaded here: the rows for an unchanged path and for nothing
        // to do fail once a later test has edited it. A named path without a change is an error
        // (2), while a push or pull with nothing to do succeeds (0).
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("said");
        QTest::newRow("push, full with a path") << QStringList {"push", "alpha", "index.html", "--full"} << 2
                                                << "--full uploads the whole website: give no paths";
        QTest::newRow("pull, full with a path") << QStringList {"pull", "alpha", "index.html", "--full"} << 2
                                                << "--full downloads the whole website: give no paths";
        QTest::newRow("push, an unchanged path")
            << QStringList {"push", "alpha", "index.html"} << 2 << "index.html is not among the local changes";
        QTest::newRow("pull, an unchanged path")
            << QStringList {"pull", "alpha", "index.html"} << 2 << "index.html is not among the remote changes";
        QTest::newRow("push, nothing to do") << QStringList {"push", "alpha"} << 0 << "No local changes.";
        QTest::newRow("pull, nothing to do") << QStringList {"pull", "alpha"} << 0 << "No remote changes.";
    }

    void pushAndPullNameTheirDirection()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, said);
        const Run run = vantle(arguments);
        // Both streams are searched together, because the rows mix refusals with plain results and
        // the wording is what counts here.
        QVERIFY2(run.status == status && (run.out + run.err).contains(said.toUtf8()), qPrintable(run.describe()));
    }

    void statusThenPushOnePath()
    {
        // One changed file and one new file, so that pushing the first can be shown to leave the
        // second alone.
        writeFile(sitePath(QStringLiteral("alpha"), QStringLiteral("index.html")), "<h1>alpha v2</h1>");
        writeFile(sitePath(QStringLiteral("alpha"), QStringLiteral("new.txt")), "new");
        // Empties the server's record, so the requests read below come from this one status run.
        m_server->clearRecords();
        const QJsonObject before = statusOf(QStringLiteral("alpha"));
        // The lists the command's start fetched for every site in one request are the ones it shows.
        QStringList listings;
        // The prefix matches any listing route under it, not just the one expected. A second
        // listing, for one site or for several, would add an entry and fail the comparison.
        for (const QJsonValue &request : m_server->requests())
            if (request.toObject()
                    .value(QStringLiteral("path"))
                    .toString()
                    .startsWith(QStringLiteral("/v1/sites/files")))
                listings << request.toObject().value(QStringLiteral("path")).toString();
        QCOMPARE(listings, QStringList {QStringLiteral("/v1/sites/files-by-pids")});
        const QJsonArray local = before.value(QStringLiteral("local")).toArray();
        QCOMPARE(local.size(), 2);
        QCOMPARE(local.at(0).toObject().value(QStringLiteral("path")).toString(), QStringLiteral("index.html"));
        QCOMPARE(local.at(0).toObject().value(QStringLiteral("type")).toString(), QStringLiteral("localModified"));
        QCOMPARE(local.at(1).toObject().value(QStringLiteral("type")).toString(), QStringLiteral("localNew"));

        // A path without a local change is refused with 2 before the real push, and the push below
        // still finds both changes in place.
        QCOMPARE(vantle({QStringLiteral("push"), QStringLiteral("alpha"), QStringLiteral("missing.html")}).status, 2);
        const Run push = vantle({QStringLiteral("push"), QStringLiteral("alpha"), QStringLiteral("index.html")});
        QVERIFY2(push.status == 0, qPrintable(push.describe()));
        QVERIFY(push.out.contains("Changes uploaded successfully!"));
        const QJsonObject after = statusOf(QStringLiteral("alpha"));
        // Just the named file was uploaded: new.txt is still waiting, and the push does not show
        // up as a change on the service.
        QCOMPARE(pathsIn(after, QStringLiteral("local")), QStringList {QStringLiteral("new.txt")});
        QCOMPARE(pathsIn(after, QStringLiteral("remote")), QStringList());
    }

    void pullAfterRemoteEdit()
    {
        m_server->writeRemoteFile(pidOf(QStringLiteral("beta")), QStringLiteral("index.html"), "<h1>beta v2</h1>");
        // The edit must show as remote before the pull, otherwise an empty list afterwards would
        // prove nothing.
        QCOMPARE(pathsIn(statusOf(QStringLiteral("beta")), QStringLiteral("remote")),
            QStringList {QStringLiteral("index.html")});
        const Run pull = vantle({QStringLiteral("pull"), QStringLiteral("beta")});
        QVERIFY2(pull.status == 0, qPrintable(pull.describe()));
        QCOMPARE(
            readFile(sitePath(QStringLiteral("beta"), QStringLiteral("index.html"))), QByteArray("<h1>beta v2</h1>"));
        QCOMPARE(pathsIn(statusOf(QStringLiteral("beta")), QStringLiteral("remote")), QStringList());
    }

    // A pull killed half-way left its staging folder with a version on its way to the trash: the
    // next command takes it in (the trash entry names the file's own place) before it starts, and
    // leaves a running process's staging folder alone.
    void stoppedPullIsTakenInByTheNextCommand()
    {
        const QString folder = m_root.path() + QStringLiteral("/beta");
        // A process that has run and ended supplies an id that belongs to nobody any more, and the
        // sleeping one below supplies an id that is in use.
        QProcess ended;
        ended.start(QStringLiteral("true"));
        QVERIFY(ended.waitForStarted());
        const qint64 endedPid = ended.processId();
        QVERIFY(ended.waitForFinished());
        QProcess running;
        running.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(running.waitForStarted());
        // The folder name carries the id of the process that made it, and this is the one
        // difference between the two folders. With id 4711 the name is ".vantle-4711-k3y.stage".
        const QString stopped = folder + QStringLiteral("/.vantle-%1-k3y.stage").arg(endedPid);
        const QString live = folder + QStringLiteral("/.vantle-%1-k3y.stage").arg(running.processId());
        for (const QString &staging : {stopped, live}) {
            QVERIFY(QDir().mkpath(staging + QStringLiteral("/aside/notes")));
            // The content ends with its staging folder's path, so the text found in the trash
            // tells which of the two folders it came from.
            writeFile(staging + QStringLiteral("/aside/notes/todo.txt"), "mine, on its way " + staging.toUtf8());
        }

        const Run status = vantle({QStringLiteral("status"), QStringLiteral("beta")});
        // The process has to live until the status command is done, because its id must still be
        // in use when the folders are looked at.
        running.kill();
        running.waitForFinished();
        QVERIFY2(status.status == 0, qPrintable(status.describe()));
        QVERIFY(!QFileInfo::exists(stopped));
        QVERIFY(QFileInfo::exists(live + QStringLiteral("/aside/notes/todo.txt")));
        // Its process is gone now, so the next command would take this folder in as well. It is
        // removed before that can happen.
        QDir(live).removeRecursively();
        // The trash keeps a description in info/<name>.trashinfo and the content in files/<name>.
        const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash");
        QStringList restored;
        for (const QString &info : QDir(trash + QStringLiteral("/info")).entryList({QStringLiteral("*.trashinfo")})) {
            const QByteArray text = readFile(trash + QStringLiteral("/info/") + info);
            // "\nPath=" has six characters, so the value starts at at + 6, and the search for its
            // end starts at at + 1 to skip the line break just matched. For "[Trash
            // Info]\nPath=/a\n", at is 12 and the next break is at 20, so the length is 20 - 12 -
            // 6 = 2, which is "/a".
            const qsizetype at = text.indexOf("\nPath=");
            const QByteArray path = text.mid(at + 6, text.indexOf('\n', at + 1) - at - 6);
            // The recorded path is percent-encoded and must be decoded before it is compared.
            // Chopping the ten characters of ".trashinfo" off the entry's name gives the name of
            // the content in files/.
            if (QFile::decodeName(QByteArray::fromPercentEncoding(path)) == folder + QStringLiteral("/notes/todo.txt"))
                restored << QString::fromUtf8(readFile(trash + QStringLiteral("/files/") + info.chopped(10)));
        }
        // Exactly one entry, the ended process's version. A second one would mean that the running
        // process's folder was taken in too.
        QCOMPARE(restored, QStringList {QStringLiteral("mine, on its way ") + stopped});
    }

    // A full upload replaces the website: an edit on the service stops it, named, unless forced.
    void fullPushLooksFirst()
    {
        const QString pid = pidOf(QStringLiteral("beta"));
        m_server->writeRemoteFile(pid, QStringLiteral("index.html"), "<h1>beta on the service</h1>");
        // Status 4 means the other side stands in the way: nothing was uploaded, and the edit on
        // the service is still listed as a remote change below.
        const Run refused = vantle({QStringLiteral("push"), QStringLiteral("beta"), QStringLiteral("--full")});
        QVERIFY2(refused.status == 4, qPrintable(refused.describe()));
        QVERIFY2(refused.err.contains("index.html") && refused.err.contains("--force"), qPrintable(refused.describe()));
        QCOMPARE(pathsIn(statusOf(QStringLiteral("beta")), QStringLiteral("remote")),
            QStringList {QStringLiteral("index.html")});

        // The forced upload puts the local "<h1>beta v2</h1>" on the service again. Later tests
        // expect that text as the state of beta.
        const Run forced = vantle(
            {QStringLiteral("push"), QStringLiteral("beta"), QStringLiteral("--full"), QStringLiteral("--force")});
        QVERIFY2(forced.status == 0, qPrintable(forced.describe()));
        const QJsonObject after = statusOf(QStringLiteral("beta"));
        QCOMPARE(pathsIn(after, QStringLiteral("remote")), QStringList());
        QCOMPARE(pathsIn(after, QStringLiteral("local")), QStringList());
    }

    // A transfer the service or the folder does not bear out never exits 0: a pull whose archive
    // holds other bytes than listed, a push whose answer leaves the file out.
    void noSuccessForWorkNotDone()
    {
        const QString pid = pidOf(QStringLiteral("beta"));
        const QString page = sitePath(QStringLiteral("beta"), QStringLiteral("index.html"));
        // Beta's page as both sides have it now. It is kept to check that the failed pull leaves
        // it alone and to restore it at the end.
        const QByteArray before = readFile(page);
        m_server->writeRemoteFile(pid, QStringLiteral("index.html"), "<h1>beta v3</h1>");
        // The service lists the hash of "beta v3" while the archive holds other bytes, so the pull
        // can notice the difference only by checking what it unpacked.
        m_server->serveNextArchive(pid, makeZip({{QStringLiteral("beta/index.html"), "<h1>not what was listed</h1>"}}));
        const Run pull = vantle({QStringLiteral("pull"), QStringLiteral("beta")});
        QVERIFY2(pull.status != 0 && pull.err.contains("index.html"), qPrintable(pull.describe()));
        QCOMPARE(readFile(page), before);
        // The change is still pending after the failure, so the next pull tries it again. That one
        // gets the real archive, as the prepared one was served once.
        QCOMPARE(pathsIn(statusOf(QStringLiteral("beta")), QStringLiteral("remote")),
            QStringList {QStringLiteral("index.html")});
        QCOMPARE(vantle({QStringLiteral("pull"), QStringLiteral("beta")}).status, 0);

        writeFile(page, "<h1>beta v4</h1>");
        // The answer has status 200 and says "success", but its list of files is empty. The push
        // must go by the list, or it would record an upload that did not happen.
        m_server->failNext("POST", "/v1/sites/upload-files/*", 200, R"({"status":"success","files":[]})");
        const Run push = vantle({QStringLiteral("push"), QStringLiteral("beta")});
        QVERIFY2(push.status != 0, qPrintable(push.describe()));
        QCOMPARE(pathsIn(statusOf(QStringLiteral("beta")), QStringLiteral("local")),
            QStringList {QStringLiteral("index.html")});
        // Brings both sides back to the text from before the test, since discardLocalEdit() and
        // downloadFailureIsReported() compare beta's page with it.
        writeFile(page, before);
        QCOMPARE(vantle({QStringLiteral("push"), QStringLiteral("beta")}).status, 0);
    }

    void conflictBlocksPushUntilResolved()
    {
        // The same file gets a different text on each side, which makes it a conflict and not a
        // change in one direction.
        writeFile(sitePath(QStringLiteral("alpha"), QStringLiteral("style.css")), "body{color:red}");
        m_server->writeRemoteFile(pidOf(QStringLiteral("alpha")), QStringLiteral("style.css"), "body{color:blue}");

        const Run push = vantle({QStringLiteral("push"), QStringLiteral("alpha")});
        QVERIFY2(push.status == 4, qPrintable(push.describe()));
        QVERIFY(push.err.contains("style.css"));
        QVERIFY(push.err.contains("vantle resolve"));
        // A pull is stopped in the same way as the push, since it would overwrite the local edit.
        QCOMPARE(vantle({QStringLiteral("pull"), QStringLiteral("alpha")}).status, 4);

        const Run resolve = vantle({QStringLiteral("resolve"), QStringLiteral("alpha"), QStringLiteral("--keep"),
            QStringLiteral("remote"), QStringLiteral("--all")});
        QVERIFY2(resolve.status == 0, qPrintable(resolve.describe()));
        // The local version it gave up is named with where it went.
        QVERIFY2(resolve.out.contains("Kept your version of style.css at "), qPrintable(resolve.describe()));
        QCOMPARE(
            readFile(sitePath(QStringLiteral("alpha"), QStringLiteral("style.css"))), QByteArray("body{color:blue}"));
        QCOMPARE(pathsIn(statusOf(QStringLiteral("alpha")), QStringLiteral("conflicts")), QStringList());
    }

    void discardLocalEdit()
    {
        // Beta is equal on both sides before this line, so --all covers just this one edit.
        writeFile(sitePath(QStringLiteral("beta"), QStringLiteral("index.html")), "scratch");
        // Declining the dialog's question leaves the edit alone.
        const Run declined = vantle(
            {QStringLiteral("discard"), QStringLiteral("beta"), QStringLiteral("--local"), QStringLiteral("--all")},
            "n\n");
        // Status 5 tells a script that the user's answer stopped the command. The question itself
        // goes to standard error.
        QVERIFY2(declined.status == 5, qPrintable(declined.describe()));
        QVERIFY(declined.err.contains("Discard changes?"));
        QCOMPARE(readFile(sitePath(QStringLiteral("beta"), QStringLiteral("index.html"))), QByteArray("scratch"));

        // With --yes the question is answered in advance, and the page returns to the text that
        // the service has.
        const Run discard = vantle({QStringLiteral("--yes"), QStringLiteral("discard"), QStringLiteral("beta"),
            QStringLiteral("--local"), QStringLiteral("--all")});
        QVERIFY2(discard.status == 0, qPrintable(discard.describe()));
        QCOMPARE(
            readFile(sitePath(QStringLiteral("beta"), QStringLiteral("index.html"))), QByteArray("<h1>beta v2</h1>"));
    }

    // A push that would delete every file of the website (an emptied folder) stops with the count
    // (exit 4) unless forced; a remote discard of a file that is new on the service leaves it, and
    // says so instead of a success.
    void emptiedFolderAndUndiscardableFileAreNoSuccess()
    {
        const QString page = sitePath(QStringLiteral("beta"), QStringLiteral("index.html"));
        const QByteArray before = readFile(page);
        // This was beta's one file, so the push would leave an empty website behind.
        QVERIFY(QFile::remove(page));
        const Run push = vantle({QStringLiteral("push"), QStringLiteral("beta")});
        QVERIFY2(push.status == 4 && push.err.contains("This deletes the only file of the website")
                && push.err.contains("vantle push beta --force"),
            qPrintable(push.describe()));
        // The refused push leaves the deletion pending, so the discard below still has something
        // to undo: it brings the file back with its old content.
        QCOMPARE(pathsIn(statusOf(QStringLiteral("beta")), QStringLiteral("local")), QStringList {"index.html"});
        const Run undone = vantle({QStringLiteral("--yes"), QStringLiteral("discard"), QStringLiteral("beta"),
            QStringLiteral("--local"), QStringLiteral("--all")});
        QVERIFY2(undone.status == 0, qPrintable(undone.describe()));
        QCOMPARE(readFile(page), before);

        // There is no earlier version of this file to return to, so a remote discard has nothing
        // to put in its place.
        m_server->writeRemoteFile(pidOf(QStringLiteral("beta")), QStringLiteral("fresh.html"), "new on the service");
        const Run discard = vantle({QStringLiteral("--yes"), QStringLiteral("discard"), QStringLiteral("beta"),
            QStringLiteral("--remote"), QStringLiteral("--all")});
        QVERIFY2(discard.status == 5 && discard.err.contains("Not discarded: fresh.html")
                && !discard.out.contains("Changes discarded successfully."),
            qPrintable(discard.describe()));
        QCOMPARE(pathsIn(statusOf(QStringLiteral("beta")), QStringLiteral("remote")), QStringList {"fresh.html"});
        // Takes the new file in, so that beta has no pending change when the next tests start.
        QCOMPARE(vantle({QStringLiteral("pull"), QStringLiteral("beta")}).status, 0);
    }

    void createFromArchive()
    {
        const QString zip = m_config.path() + QStringLiteral("/gamma.zip");
        // The files sit at the top of this archive. The ones served for a pull have the site's
        // slug as their first folder, as in "beta/index.html".
        writeFile(zip, makeZip({{QStringLiteral("index.html"), "<h1>gamma</h1>"}, {QStringLiteral("app.js"), "1"}}));
        const Run create = vantle({QStringLiteral("--json"), QStringLiteral("create"), zip});
        QVERIFY2(create.status == 0, qPrintable(create.describe()));
        // The path and the slug are read from the answer, because the service gives the new site
        // its name. The test asks only that the folder lies below the root.
        const QJsonObject site = create.json().value(QStringLiteral("site")).toObject();
        const QString path = site.value(QStringLiteral("path")).toString();
        QVERIFY(path.startsWith(m_root.path() + QLatin1Char('/')));
        QCOMPARE(readFile(path + QStringLiteral("/app.js")), QByteArray("1"));
        // Right after the creation neither side has a change, so the files on disk count as the
        // uploaded version.
        const QJsonObject status = statusOf(site.value(QStringLiteral("slug")).toString());
        QCOMPARE(pathsIn(status, QStringLiteral("local")), QStringList());
        QCOMPARE(pathsIn(status, QStringLiteral("remote")), QStringList());
    }

    void removeAsksFirst()
    {
        // An empty line takes the question's default, which is to leave the site alone.
        const Run declined = vantle({QStringLiteral("remove"), QStringLiteral("beta")}, "\n");
        QVERIFY2(declined.status == 5, qPrintable(declined.describe()));
        QVERIFY(declined.err.contains("Remove this website?"));
        QVERIFY(QFileInfo::exists(sitePath(QStringLiteral("beta"), QStringLiteral("index.html"))));

        const Run removed = vantle({QStringLiteral("--yes"), QStringLiteral("remove"), QStringLiteral("beta")});
        QVERIFY2(removed.status == 0, qPrintable(removed.describe()));
        QVERIFY(!QFileInfo::exists(m_root.path() + QStringLiteral("/beta")));
        // Removing ends the local copy and not the website: beta is on offer for download again.
        // Alpha and the site created above still have folders, so they are not in this list.
        const Run available = vantle({QStringLiteral("--json"), QStringLiteral("available")});
        QCOMPARE(slugsOf(available.json().value(QStringLiteral("sites")).toArray()), QStringList {"beta"});
    }

    // The bulk download tells the app's user "downloaded" whatever happened to each website;
    // a script must learn which one did not arrive.
    void downloadFailureIsReported()
    {
        // One request for the archive is answered with a 500. The * stands for the part of the
        // path that names the site.
        m_server->failNext("GET", QStringLiteral("/v1/sites/download/*"), 500);
        const Run failed = vantle({QStringLiteral("download"), QStringLiteral("beta")});
        QVERIFY2(failed.status == 1, qPrintable(failed.describe()));
        QVERIFY2(failed.err.contains("Not downloaded: beta"), qPrintable(failed.describe()));
        // Each website that did not arrive is named with its own error, from the download's outcome.
        QVERIFY2(failed.err.contains("\n  beta: "), qPrintable(failed.describe()));

        // The fault applied to one request, so the same command now succeeds. It also brings beta
        // back after removeAsksFirst().
        const Run retried = vantle({QStringLiteral("download"), QStringLiteral("beta")});
        QVERIFY2(retried.status == 0, qPrintable(retried.describe()));
        QCOMPARE(
            readFile(sitePath(QStringLiteral("beta"), QStringLiteral("index.html"))), QByteArray("<h1>beta v2</h1>"));
    }

    // While the window app transfers a website (here: a process holding its transfer lock), the
    // command line refuses to change it, and says why.
    void transferOfTheSameWebsiteIsRefused()
    {
        // The lock file is named after the number in "id", not after the pid that the other tests
        // use. An id that stays 0 means alpha was not listed, and the check below stops the test
        // there.
        const Run listed = vantle({QStringLiteral("--json"), QStringLiteral("sites")});
        qint64 id = 0;
        for (const QJsonValue &site : listed.json().value(QStringLiteral("sites")).toArray())
            if (site.toObject().value(QStringLiteral("slug")).toString() == QStringLiteral("alpha"))
                id = site.toObject().value(QStringLiteral("id")).toInteger();
        QVERIFY(id > 0);
        const QString locks = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Vantle/Vantle Sync/locks");
        QVERIFY(QDir().mkpath(locks));
        // flock holds the lock until its command ends, which is when the test closes its input.
        QProcess holder;
        // With -o the lock stays with flock and is not passed on to the shell it starts. The shell
        // prints "held" once the lock is taken, and then its read waits for input, so
        // waitForReadyRead() returning true means the lock is in place.
        holder.start(QStringLiteral("flock"),
            {QStringLiteral("-o"), locks + QStringLiteral("/site-%1.lock").arg(id), QStringLiteral("-c"),
                QStringLiteral("echo held; read line")});
        QVERIFY(holder.waitForReadyRead(10000));
        // Gives the push something to upload; without a change it could end with "No local
        // changes." and status 0.
        writeFile(sitePath(QStringLiteral("alpha"), QStringLiteral("locked.txt")), "mine");

        const Run refused = vantle({QStringLiteral("push"), QStringLiteral("alpha")});
        // Closing the input ends the shell's read, then the shell, then flock, which frees the
        // lock. This comes before the checks, so the status and the second push below run without
        // it.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(10000));
        QVERIFY2(refused.status == 1, qPrintable(refused.describe()));
        QVERIFY2(
            refused.err.contains("Another Vantle Sync is transferring this website"), qPrintable(refused.describe()));
        // The refused push must leave the file listed as a local change, and the push below then
        // uploads it.
        QVERIFY(pathsIn(statusOf(QStringLiteral("alpha")), QStringLiteral("local")).contains("locked.txt"));

        const Run pushed = vantle({QStringLiteral("push"), QStringLiteral("alpha"), QStringLiteral("locked.txt")});
        QVERIFY2(pushed.status == 0, qPrintable(pushed.describe()));
    }

    void outsideTextIsEscaped_data()
    {
        // The three rows cover the ways in which text from elsewhere reaches the output: a file
        // name, a field of a listing and the body of an error answer.
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("oneLine"); // printed as one line, or up to its line break
        QTest::newRow("path on disk") << "path" << true;
        QTest::newRow("title from the service") << "title" << true;
        QTest::newRow("error from the service") << "error" << false;
    }

    // Titles, paths and error texts with control characters and bidirectional overrides reach
    // the terminal as visible escapes: no escape sequence runs, no forged line appears.
    void outsideTextIsEscaped()
    {
        QFETCH(QString, source);
        QFETCH(bool, oneLine);
        // ESC ]0; up to BEL sets a terminal's title, ESC [2J clears the screen, the line break
        // starts a line that looks like the program's own, and U+202E reverses the direction of
        // the text after it.
        const QString hostile = QStringLiteral("x\x1b]0;owned\x07\x1b[2J\nDeleted: /home/you/important\u202etxt.exe");
        // The text contains slashes, so as a path it makes nested folders. The part before the
        // first slash is the outermost one, and removing that removes the rest.
        const QString folder = sitePath(QStringLiteral("alpha"), hostile.section(QLatin1Char('/'), 0, 0));
        QStringList arguments;
        if (source == "path") {
            const QString file = sitePath(QStringLiteral("alpha"), hostile);
            QVERIFY(QDir().mkpath(QFileInfo(file).path()));
            writeFile(file, "new");
            arguments = {QStringLiteral("status"), QStringLiteral("alpha")};
        } else if (source == "title") {
            // A real record serves as the template, so the faked site has the fields the program
            // expects. It gets an id, pid and slug of its own and so counts as another site, one
            // that is not downloaded.
            QJsonArray listed = m_server->get(QStringLiteral("/v1/sites"), m_token).jsonArray();
            QJsonObject record = listed.first().toObject();
            record.insert(QStringLiteral("id"), 9999);
            record.insert(QStringLiteral("pid"), QStringLiteral("hostile"));
            record.insert(QStringLiteral("slug"), QStringLiteral("hostile"));
            record.insert(QStringLiteral("title"), hostile);
            listed.append(record);
            // A fault with status 200 and a body serves a made-up answer, so the listing with the
            // extra site arrives like a normal one.
            m_server->control("POST", QStringLiteral("/faults"),
                {{"method", "GET"}, {"path", "/v1/sites"}, {"status", 200}, {"body", listed}, {"count", 5}});
            arguments = {QStringLiteral("available")};
        } else {
            // The edit makes the push send an upload, and that request gets the hostile text back
            // as its error.
            writeFile(sitePath(QStringLiteral("alpha"), QStringLiteral("index.html")), "<h1>alpha v3</h1>");
            m_server->failNext("POST", QStringLiteral("/v1/sites/upload-files/*"), 500, hostile.toUtf8());
            arguments = {QStringLiteral("push"), QStringLiteral("alpha")};
        }
        const Run run = vantle(arguments);
        // Clears up before the checks, because a failed check returns at once and would leave the
        // folder or the fault to the tests that follow. In the rows that made no folder there is
        // nothing to remove.
        QDir(folder).removeRecursively();
        m_server->clearFaults();

        const QByteArray printed = run.out + run.err;
        // A path or a title has to stay on one row, so its line break shows as \n and the whole
        // text is found. An error text is compared only up to its line break.
        QVERIFY2(printed.contains(oneLine ? "\\x1b]0;owned\\x07\\x1b[2J\\nDeleted: /home/you/important\\u202etxt.exe"
                                          : "\\x1b]0;owned\\x07\\x1b[2J"),
            qPrintable(run.describe()));
        QVERIFY2(!printed.contains('\x1b') && !printed.contains('\x07') && !printed.contains("\u202e"),
            qPrintable(run.describe()));
        // The forged line would start with "Deleted:" once its indentation is trimmed. With the
        // break escaped, those words stay in the middle of a longer line.
        for (const QByteArray &line : printed.split('\n'))
            QVERIFY2(!line.trimmed().startsWith("Deleted:"), qPrintable(run.describe()));
    }

    // The JSON documents carry DEL and C1 controls (a C1 CSI clears a screen as ESC [ does) as
    // escapes, the same strings for a JSON reader; names that differ only by an invisible
    // character print as different rows.
    void jsonAndLookAlikesAreEscaped()
    {
        // DEL, the C1 control CSI (U+009B), the C1 next line (U+0085) and the line separator
        // U+2028: characters that act on a terminal or break a line without being ESC or "\n".
        const QString title = QStringLiteral("Shop\x7f\u009b2J\u0085\u2028end");
        QJsonArray listed = m_server->get(QStringLiteral("/v1/sites"), m_token).jsonArray();
        // The second slug ends with a zero-width space, so the two look the same when printed as
        // they are.
        for (const QString &slug : {QStringLiteral("look"), QStringLiteral("look\u200b")}) {
            QJsonObject record = listed.first().toObject();
            // The list grows with each append, so the numbers differ: with three sites listed, the
            // two records get 9003 and 9004, and "pid-3" and "pid-4".
            record.insert(QStringLiteral("id"), 9000 + listed.size());
            record.insert(QStringLiteral("pid"), QStringLiteral("pid-%1").arg(listed.size()));
            record.insert(QStringLiteral("slug"), slug);
            record.insert(QStringLiteral("title"), title);
            listed.append(record);
        }
        m_server->control("POST", QStringLiteral("/faults"),
            {{"method", "GET"}, {"path", "/v1/sites"}, {"status", 200}, {"body", listed}, {"count", 5}});

        // Both forms are read while the faked listing is in place, which is then cleared before
        // the first check can return.
        const Run json = vantle({QStringLiteral("--json"), QStringLiteral("available")});
        const Run plain = vantle({QStringLiteral("available")});
        m_server->clearFaults();
        QVERIFY2(json.status == 0 && plain.status == 0, qPrintable(json.describe() + plain.describe()));
        // The UTF-8 bytes of the five characters, in the order U+007F, U+009B, U+0085, U+2028 and
        // U+200B. Neither form of the output may hold them as they are.
        for (const QByteArray &raw : {QByteArray("\x7f"), QByteArray("\xc2\x9b"), QByteArray("\xc2\x85"),
                 QByteArray("\xe2\x80\xa8"), QByteArray("\xe2\x80\x8b")})
            QVERIFY2(!json.out.contains(raw) && !plain.out.contains(raw), raw.toHex().constData());
        QVERIFY2(json.out.contains("Shop\\u007f\\u009b2J\\u0085\\u2028end"), qPrintable(json.describe()));
        QStringList slugs, titles;
        // A JSON reader turns the escapes back into characters, so a script gets the exact slugs
        // and titles and nothing is lost by the escaping.
        for (const QJsonValue &site : json.json().value(QStringLiteral("sites")).toArray()) {
            slugs << site.toObject().value(QStringLiteral("slug")).toString();
            titles << site.toObject().value(QStringLiteral("title")).toString();
        }
        QVERIFY(slugs.contains(QStringLiteral("look")) && slugs.contains(QStringLiteral("look\u200b")));
        QCOMPARE(titles.count(title), 2);

        QStringList rows;
        for (const QByteArray &line : plain.out.split('\n'))
            if (line.startsWith("look"))
                rows << QString::fromUtf8(line).section(QLatin1Char(' '), 0, 0);
        rows.sort();
        QCOMPARE(rows, QStringList({QStringLiteral("look"), QStringLiteral("look\\u200b")}));
        QVERIFY2(plain.out.contains("Shop\\x7f\\x9b2J\\x85\\u2028end"), qPrintable(plain.describe()));
    }

    void logPathAndLogout()
    {
        // The command prints where the log is, not what is in it. The line break at the end must
        // go before the text can serve as a path.
        const Run log = vantle({QStringLiteral("log")});
        QCOMPARE(log.status, 0);
        const QByteArray entries = readFile(QString::fromUtf8(log.out.trimmed()));
        // These entries come from the pushes and discards of the tests above, so this test has to
        // run after them.
        QVERIFY(entries.contains("[Upload changes]"));
        QVERIFY(entries.contains("[Discard local changes]"));
        QVERIFY(!entries.contains(m_token.toUtf8()));

        const Run logout = vantle({QStringLiteral("logout")});
        QVERIFY2(logout.status == 0, qPrintable(logout.describe()));
        QCOMPARE(vantle({QStringLiteral("whoami")}).status, 3);
        // Signing out also forgets the root folder: the value is null again, as it was before
        // rootFolder() set it.
        QCOMPARE(vantle({QStringLiteral("--json"), QStringLiteral("root")}).json().value(QStringLiteral("root")),
            QJsonValue());
    }

    // The browser sign-in without a browser: the address is printed, the test plays the
    // browser, and the vantleapp: link is handed to the waiting command by a second vantle.
    void loginThroughBrowser()
    {
        QProcess login;
        // Starts from the signed-out state that logPathAndLogout() leaves. The command stays
        // running while the steps below use other processes.
        startVantle(login, {QStringLiteral("login"), QStringLiteral("--no-browser")});
        // waitForReadyRead() watches the current read channel, which is standard output by
        // default. The address is printed on standard error, so without this line the loop would
        // wait for the wrong stream.
        login.setReadChannel(QProcess::StandardError);
        QByteArray printed;
        // The output may arrive in pieces. The loop collects them until the address's
        // code_challenge parameter is there, or until 30 seconds pass with nothing new.
        while (!printed.contains("code_challenge") && login.waitForReadyRead(30000))
            printed += login.readAllStandardError();
        const QRegularExpression address(QStringLiteral("(http://\\S*/oauth/authorize\\S*)"));
        const QString url = address.match(QString::fromUtf8(printed)).captured(1);
        QVERIFY2(!url.isEmpty(), printed.constData());

        // The server approves at once and answers with a redirect. The link is taken from its
        // Location header, where a browser would hand it to the desktop.
        const QString callback = QString::fromUtf8(m_server->get(url).header("Location"));
        QVERIFY2(callback.startsWith(QStringLiteral("vantleapp:")), qPrintable(callback));
        // Among other arguments the link is a command's argument, not the answer.
        const Run notAnAnswer = vantle({QStringLiteral("status"), callback});
        QVERIFY2(
            notAnAnswer.status == 3 && notAnAnswer.err.contains("Not signed in"), qPrintable(notAnAnswer.describe()));
        // The desktop starts the program with the link as its one argument.
        QProcess desktop;
        // Started without the --env file and the keychain name that the other runs get, since the
        // desktop knows neither. The link alone has to be enough to find the waiting login.
        desktop.start(buildDir() + QStringLiteral("/src/cli/vantle"), {callback});
        QVERIFY(desktop.waitForFinished(30000));
        const Run handOver = finished(desktop);
        QVERIFY2(handOver.status == 0, qPrintable(handOver.describe()));

        // The waiting command ends by itself once the link has reached it, and the whoami below
        // shows that its sign-in was stored for later commands.
        QVERIFY(login.waitForFinished(60000));
        const Run signedIn = finished(login);
        QVERIFY2(signedIn.status == 0, qPrintable(signedIn.describe()));
        QVERIFY(signedIn.out.contains("Signed in as demo@vantle.test"));
        QCOMPARE(vantle({QStringLiteral("whoami")}).status, 0);
    }
};

VANTLE_TEST_MAIN(CliTest)
#include "cli.test.moc"
