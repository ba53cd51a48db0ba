// `vantle diff` as scripts and people use it: the built binary against the reference server,
// with its own preferences, database, keychain items and a downloaded website.

#include "cli-run.h"
#include "dev-server.h"
#include "file-contents.h"
#include "test-environment.h"
#include "zip-fixture.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

QByteArray numbered(int lines, int replaced = 0, const QByteArray &replacement = {})
{
    QByteArray text;
    for (int i = 1; i <= lines; ++i)
        text += (i == replaced ? replacement : "line " + QByteArray::number(i)) + "\n";
    return text;
}

} // namespace

class CliDiffTest : public QObject {
    Q_OBJECT

private:
    // Runs one command to its end and collects its status and both output streams. The --env file
    // must exist by then, so initTestCase() writes it before its first call.
    Run vantle(const QStringList &arguments, const QByteArray &input = {})
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VANTLE_KEYCHAIN_SERVICE"), m_keychainService);
        process.setProcessEnvironment(environment);
        process.start(buildDir() + QStringLiteral("/src/cli/vantle"),
            QStringList {QStringLiteral("--env"), m_envFile} + arguments);
        process.write(input);
        // Ends the command's standard input after what was queued, so a command that reads it sees
        // the end instead of waiting for more.
        process.closeWriteChannel();
        process.waitForFinished(120000);
        Run run;
        // A crashed process has no exit code of its own. It counts as -1, which none of the
        // statuses expected here equals.
        run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = process.readAllStandardOutput();
        run.err = process.readAllStandardError();
        return run;
    }

    QString sitePath(const QString &file) const { return m_root.path() + QStringLiteral("/gamma/") + file; }

    std::unique_ptr<DevServer> m_server;
    QTemporaryDir m_config;
    QTemporaryDir m_root;
    QString m_envFile;
    QString m_pid;
    // The process id keeps the keychain items of two test runs on one machine apart.
    QString m_keychainService = QStringLiteral("Vantle CLI Diff Test %1").arg(QCoreApplication::applicationPid());

private Q_SLOTS:
    void initTestCase()
    {
        m_server = std::make_unique<DevServer>(QStringList {QStringLiteral("--unpack-delay-ms"), QStringLiteral("50")});
        QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorText()));
        m_envFile = m_config.path() + QStringLiteral("/test.env");
        QVERIFY(m_server->writeEnvFile(m_envFile));
        // Each file is there for one form of diff: ten numbered lines for a hunk with context,
        // style.css for a deletion, logo.png for content that is not text, notes.md for line
        // endings and tail.txt for a lost final line break. The pid from the answer is what the
        // later edits on the service need.
        m_pid = m_server
                    ->createSite(QStringLiteral("gamma"),
                        {{QStringLiteral("index.html"), numbered(10)}, {QStringLiteral("style.css"), "body {}\n"},
                            {QStringLiteral("logo.png"), "picture"}, {QStringLiteral("notes.md"), "a\nb\n"},
                            {QStringLiteral("tail.txt"), "x\ny\n"}})
                    .value(QStringLiteral("pid"))
                    .toString();
        // The order matters: the download needs a sign-in and a root folder. It leaves both sides
        // equal, which is where the first test starts.
        const Run login = vantle({"login", "--with-token"}, m_server->accessToken().toUtf8() + "\n");
        QVERIFY2(login.status == 0, qPrintable(login.describe()));
        QCOMPARE(vantle({"root", m_root.path()}).status, 0);
        const Run download = vantle({"download", "gamma"});
        QVERIFY2(download.status == 0, qPrintable(download.describe()));
    }

    // Every changed path, as `diff -u` would print it; with --exit-code, 1 while something differs.
    void unifiedDiffOfTheChanges()
    {
        // Right after the download nothing differs, so even --exit-code gives 0 and nothing is
        // printed.
        const Run clean = vantle({"diff", "gamma", "--exit-code"});
        QVERIFY2(clean.status == 0, qPrintable(clean.describe()));
        QCOMPARE(clean.out, QByteArray());

        QVERIFY(writeFile(sitePath("index.html"), numbered(10, 5, "line five\tlocal")));
        // This one changes on the service and the other four in the folder, so the diff has to
        // cover both directions of change in one run.
        m_server->deleteRemoteFile(m_pid, QStringLiteral("style.css"));
        QVERIFY(writeFile(sitePath("logo.png"), "another picture"));
        QVERIFY(writeFile(sitePath("notes.md"), "a\r\nb\r\n"));
        QVERIFY(writeFile(sitePath("tail.txt"), "x\ny"));
        // Without --exit-code, differences are no failure: the status stays 0 although five files
        // differ.
        const Run run = vantle({"diff", "gamma"});
        QVERIFY2(run.status == 0, qPrintable(run.describe()));
        const QString expected = QStringLiteral("--- local/index.html\n"
                                                "+++ remote/index.html\n"
                                                "@@ -2,7 +2,7 @@\n"
                                                " line 2\n"
                                                " line 3\n"
                                                " line 4\n"
                                                "-line five\tlocal\n"
                                                "+line 5\n"
                                                " line 6\n"
                                                " line 7\n"
                                                " line 8\n"
                                                "--- local/logo.png\n"
                                                "+++ remote/logo.png\n"
                                                "Binary files differ\n"
                                                "--- local/notes.md\n"
                                                "+++ remote/notes.md\n"
                                                "Only line endings differ (CRLF → LF)\n"
                                                "--- local/style.css\n"
                                                "+++ /dev/null\n"
                                                "@@ -1 +0,0 @@\n"
                                                "-body {}\n"
                                                "--- local/tail.txt\n"
                                                "+++ remote/tail.txt\n"
                                                "@@ -1,2 +1,2 @@\n"
                                                " x\n"
                                                "-y\n"
                                                "\\ No newline at end of file\n"
                                                "+y\n");
        // The whole output on a mismatch: QCOMPARE would cut it short.
        QVERIFY2(QString::fromUtf8(run.out) == expected, qPrintable(run.describe()));
        // Naming a path limits the run to that file, and --exit-code now turns the difference into
        // status 1.
        const Run exitCode = vantle({"diff", "gamma", "index.html", "--exit-code"});
        QVERIFY2(exitCode.status == 1, qPrintable(exitCode.describe()));
        QVERIFY(exitCode.out.startsWith("--- local/index.html\n"));

        const Run json = vantle({"--json", "diff", "gamma", "index.html"});
        QVERIFY2(json.status == 0, qPrintable(json.describe()));
        QVERIFY(json.json().value("differs").toBool());
        const QJsonArray files = json.json().value("files").toArray();
        QCOMPARE(files.size(), 1);
        const QJsonObject file = files.first().toObject();
        QCOMPARE(file.value("path").toString(), "index.html");
        QCOMPARE(file.value("kind").toString(), "text");
        QCOMPARE(file.value("local").toObject().value("lineEnding").toString(), "LF");
        const QJsonObject hunk = file.value("hunks").toArray().first().toObject();
        QCOMPARE(hunk.value("localStart").toInt(), 2);
        QCOMPARE(hunk.value("remoteCount").toInt(), 7);
        const QJsonObject removed = hunk.value("lines").toArray().at(3).toObject();
        QCOMPARE(removed.value("kind").toString(), "removed");
        QCOMPARE(removed.value("text").toString(), "line five\tlocal");
        QCOMPARE(removed.value("localNumber").toInt(), 5);
        QCOMPARE(removed.value("changed").toArray().first().toObject().value("start").toInt(), 5);

        // Puts the edited files back except tail.txt, and style.css stays deleted on the service.
        // That is why the last check names index.html, which the next test also expects to be
        // equal on both sides.
        QVERIFY(writeFile(sitePath("index.html"), numbered(10)));
        QVERIFY(writeFile(sitePath("logo.png"), "picture"));
        QVERIFY(writeFile(sitePath("notes.md"), "a\nb\n"));
        const Run same = vantle({"diff", "gamma", "index.html", "--exit-code"});
        QVERIFY2(same.status == 0, qPrintable(same.describe()));
        QCOMPARE(same.out, QByteArray());
    }

    // A file the service lists but its archive leaves out is not deleted on the service: the
    // diff fails, as a pull of it does, instead of showing the file gone.
    void archiveThatLeavesAFileOutFails()
    {
        m_server->writeRemoteFile(m_pid, QStringLiteral("index.html"), numbered(10, 3, "three on the service"));
        // The listing now has a changed index.html, but the archive served for it holds just
        // tail.txt.
        m_server->serveNextArchive(m_pid, makeZip({{QStringLiteral("gamma/tail.txt"), "x\ny\n"}}));
        const Run run = vantle({"diff", "gamma", "index.html"});
        QVERIFY2(run.status == 1 && run.err.contains("Missing from the service's archive: index.html"),
            qPrintable(run.describe()));
        // A deletion on the service is shown with /dev/null as the new side, so that text here
        // would mean the gap was taken for a deletion.
        QVERIFY2(!run.out.contains("/dev/null"), qPrintable(run.describe()));

        const Run fetchedWhole = vantle({"diff", "gamma", "index.html"});
        QVERIFY2(fetchedWhole.out.contains("-line 3\n+three on the service\n"), qPrintable(fetchedWhole.describe()));
        // Brings the service's copy back in line with the local file, so the edit does not outlast
        // this test.
        m_server->writeRemoteFile(m_pid, QStringLiteral("index.html"), numbered(10));
    }

    void unknownSiteIsAUsageError()
    {
        // Status 2 marks a usage error, apart from the 1 of a failed or differing diff. Standard
        // output stays empty, so a script reading it gets no half result.
        const Run run = vantle({"diff", "nowhere"});
        QVERIFY2(run.status == 2, qPrintable(run.describe()));
        QVERIFY(run.err.contains("No website named nowhere"));
        QVERIFY(run.out.isEmpty());
    }
};

VANTLE_TEST_MAIN(CliDiffTest)
#include "cli-diff.test.moc"
