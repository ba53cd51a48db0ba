/*
 * Checks the user activity log through real files in a temporary folder: entry text, setting
 * limits, rotation, retention, write order and permissions. A typical test builds a
 * UserActivityLogService from settings(), awaits prepare() and then logAction(), and reads the
 * files back. The service asks a callback for the time and gets m_now, so a test ages the log by
 * moving m_now instead of waiting. Qt Test runs init() before each test function and data row; it
 * removes the logs folder and resets the clock, which the tests share.
 */
#include "core/logging/user-activity-log.service.h"
#include "test-environment.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <sys/stat.h>

namespace {
// A file that cannot be opened reads as "<missing>", so a failed check can tell it from an empty
// file.
QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString("<missing>");
}

// Gives the permission bits with setuid, setgid and sticky, the file type masked off. The -1 for a
// failed stat matches no real mode, so a missing file fails the comparison.
int modeOf(const QString &path)
{
    struct stat info { };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// The underscore in the pattern leaves out user-activity.log and its meta file. Sorting by name
// lets tests compare the whole list.
QStringList rotatedFiles(const QString &dir)
{
    return QDir(dir).entryList({"user-activity_*.log"}, QDir::Files, QDir::Name);
}
} // namespace

class ActivityLogTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // The service's clock. The callback reads it at call time, so a change takes effect in a
    // service that is already built.
    QDateTime m_now;

    // An argument left out reaches the service as nullopt, which stands for its defaults of 24
    // hours and 7 days. The callback captures this, so the service must not outlive the test
    // object.
    UserActivityLogService::Settings settings(
        std::optional<QString> rotation = {}, std::optional<QString> retention = {})
    {
        return {rotation, retention, m_dir.path() + "/logs", [this] { return m_now; }};
    }

private Q_SLOTS:
    void init()
    {
        QDir(m_dir.path() + "/logs").removeRecursively();
        // Local time, because entry lines and rotated file names are expected in local time; the
        // start time in the meta file is in UTC.
        m_now = QDateTime(QDate(2025, 3, 14), QTime(9, 26, 53), Qt::LocalTime);
    }

    void settingsClamp_data()
    {
        QTest::addColumn<QString>("rotation");
        QTest::addColumn<int>("hours");
        // Numbers out of range move to the nearest limit, 0 to 1 and 500 to 168, while text that
        // is no number gives the default of 24.
        QTest::newRow("zero") << "0" << 1;
        QTest::newRow("too many") << "500" << 168;
        QTest::newRow("not a number") << "abc" << 24;
        QTest::newRow("in range") << "12" << 12;
    }

    void settingsClamp()
    {
        QFETCH(QString, rotation);
        QFETCH(int, hours);
        QCOMPARE(UserActivityLogService::parseRotationHours(rotation), hours);
        QCOMPARE(UserActivityLogService::parseRotationHours(std::nullopt), 24);
        QCOMPARE(UserActivityLogService::parseRetentionDays(std::nullopt), 7);
        QCOMPARE(UserActivityLogService::parseRetentionDays(QString("x")), 7);
        // Retention goes down to 0, not 1 as rotation does, because 0 has a meaning of its own:
        // keep everything.
        QCOMPARE(UserActivityLogService::parseRetentionDays(QString("-3")), 0);
    }

    void entryLines()
    {
        const QDateTime at(QDate(2025, 3, 14), QTime(9, 26, 53));
        // Fields come out in the order given, not sorted: sitePid stands before site and
        // filesCount.
        QCOMPARE(UserActivityLogService::formatEntry(at, "Download changes",
                     {{"sitePid", "ab12cd"}, {"site", "My site"}, {"filesCount", 2},
                         {"paths", QStringList {"index.html", "css/site.css"}}, {"scope", "selected-files"}}),
            "2025-03-14 09:26:53 [Download changes] sitePid=ab12cd | site=My site | filesCount=2 | "
            "paths=[index.html, css/site.css] | scope=selected-files");
        // Without fields the line ends at the bracket, with no blank after it.
        QCOMPARE(UserActivityLogService::formatEntry(at, "State update", {}), "2025-03-14 09:26:53 [State update]");
        QCOMPARE(UserActivityLogService::formatEntry(at, "X", {{"a", QVariant()}, {"b", true}, {"c", 0.1}}),
            "2025-03-14 09:26:53 [X] a=null | b=true | c=0.1");
    }

    // Error texts and names from outside carry line breaks of every kind; each entry still
    // takes exactly one line of the file, with the breaks spelled out.
    void entriesWithLineBreaksStayOneLine()
    {
        UserActivityLogService log(settings());
        await(log.prepare());
        const QString error
            = QStringLiteral("first\nDeleted: /home/you/important\r\nthird\u2028fourth\u0085fifth\vsixth");
        await(log.logAction("Download changes failed", {{"error", error}, {"paths", QStringList {"a\nb"}}}));
        await(log.logAction("Next\naction", {}));
        // A raw LF in any entry would raise the count above 2. The other breaks do not change the
        // count, so the endsWith checks have to catch them.
        const QStringList lines = readAll(m_dir.path() + "/logs/user-activity.log").split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].endsWith("[Download changes failed] error=first\\nDeleted: /home/you/important\\r\\nthird"
                                   "\\u2028fourth\\u0085fifth\\u000bsixth | paths=[a\\nb]"),
            qPrintable(lines[0]));
        QVERIFY2(lines[1].endsWith("[Next\\naction]"), qPrintable(lines[1]));
    }

    void initCreatesLogAndMeta()
    {
        UserActivityLogService log(settings());
        await(log.prepare());
        const QString dir = m_dir.path() + "/logs";
        QVERIFY(QFile::exists(dir + "/user-activity.log"));
        // Text that is no JSON, such as "<missing>", parses to an empty object, and the comparison
        // below then fails on an empty startedAt.
        const auto meta = QJsonDocument::fromJson(readAll(dir + "/user-activity.log.meta").toUtf8()).object();
        QCOMPARE(meta.value("startedAt").toString(), m_now.toUTC().toString("yyyy-MM-ddTHH:mm:ss.zzz") + "Z");
    }

    void rotatesAndNamesCollisions()
    {
        // Rotation after one hour; retention 0 keeps the rotated files for the checks below.
        UserActivityLogService log(settings("1", "0"));
        await(log.prepare());
        await(log.logAction("first"));
        // An age of exactly the limit already rotates. This happens before the entry is written,
        // so "second" starts the new file and "first" stays in the old one.
        m_now = m_now.addSecs(3600); // one hour later: rotate
        await(log.logAction("second"));
        const QString dir = m_dir.path() + "/logs";
        // The name carries the time the log was started, 09:26:53, not the time of rotation,
        // 10:26:53.
        QCOMPARE(rotatedFiles(dir), QStringList {"user-activity_20250314_092653.log"});
        QVERIFY(readAll(dir + "/user-activity_20250314_092653.log").contains("[first]"));
        QVERIFY(readAll(dir + "/user-activity.log").contains("[second]"));

        // A second rotation whose log started in the same second gets "-1".
        QJsonObject meta {{"startedAt", m_now.addSecs(-3600).toUTC().toString(Qt::ISODateWithMs)}};
        QFile metaFile(dir + "/user-activity.log.meta");
        QVERIFY(metaFile.open(QIODevice::WriteOnly));
        metaFile.write(QJsonDocument(meta).toJson());
        metaFile.close();
        await(log.logAction("third"));
        // "-" sorts before ".", so the later "-1" file is first in the list.
        QCOMPARE(rotatedFiles(dir),
            (QStringList {"user-activity_20250314_092653-1.log", "user-activity_20250314_092653.log"}));
    }

    void deletedMetaRestartsTheAge()
    {
        UserActivityLogService log(settings("1"));
        await(log.prepare());
        await(log.logAction("before"));
        const QString dir = m_dir.path() + "/logs";
        QVERIFY(QFile::remove(dir + "/user-activity.log.meta"));
        // Two hours against a limit of one would rotate, but with the meta file gone the age
        // counts from the next entry, so both entries share one file.
        m_now = m_now.addSecs(7200);
        await(log.logAction("after"));
        QVERIFY(rotatedFiles(dir).isEmpty());
        const QString current = readAll(dir + "/user-activity.log");
        QVERIFY(current.contains("[before]") && current.contains("[after]"));
        QVERIFY(readAll(dir + "/user-activity.log.meta").contains(m_now.toUTC().toString("yyyy-MM-ddTHH:mm:ss")));
    }

    void retentionDeletesOnlyOldRotatedLogs_data()
    {
        QTest::addColumn<QString>("retention");
        QTest::addColumn<bool>("oldKept");
        QTest::newRow("seven days") << "7" << false;
        QTest::newRow("zero keeps everything") << "0" << true;
    }

    void retentionDeletesOnlyOldRotatedLogs()
    {
        QFETCH(QString, retention);
        QFETCH(bool, oldKept);
        const QString dir = m_dir.path() + "/logs";
        QDir().mkpath(dir);
        // QVERIFY in a lambda returns from the lambda alone: a failure is recorded, yet the
        // calling test runs on.
        const auto make = [&](const QString &name, int daysOld) {
            QFile file(dir + "/" + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("x");
            file.flush(); // a later flush would stamp the file with the real time
            file.setFileTime(m_now.addDays(-daysOld), QFileDevice::FileModificationTime);
        };
        // Seen from 14 March, 30 days is past the limit of 7 and 1 day is within it. The text file
        // is just as old but lacks the log name, so it must stay.
        make("user-activity_20250101_000000.log", 30);
        make("user-activity_20250313_000000.log", 1);
        make("notes.txt", 30);
        // The files have to be there before prepare(), which does the clean-up.
        UserActivityLogService log(settings({}, retention));
        await(log.prepare());
        QCOMPARE(QFile::exists(dir + "/user-activity_20250101_000000.log"), oldKept);
        QVERIFY(QFile::exists(dir + "/user-activity_20250313_000000.log"));
        QVERIFY(QFile::exists(dir + "/notes.txt"));
    }

    void concurrentEntriesStayWholeAndInOrder()
    {
        UserActivityLogService log(settings());
        await(log.prepare());
        std::vector<QCoro::Task<void>> writes;
        // QCoro tasks start when called, so all 200 writes are under way before the first is
        // awaited.
        for (int i = 0; i < 200; ++i)
            writes.push_back(log.logAction("Entry", {{"n", i}, {"padding", QString(200, QChar('x'))}}));
        for (auto &write : writes)
            await(std::move(write));
        const QStringList lines = readAll(m_dir.path() + "/logs/user-activity.log").split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 200);
        // Line i must hold entry i in full, which catches torn lines as well as swapped ones.
        for (int i = 0; i < 200; ++i)
            QVERIFY2(
                lines[i].endsWith(QStringLiteral("[Entry] n=%1 | padding=%2").arg(i).arg(QString(200, QChar('x')))),
                qPrintable(lines[i]));
    }

    void startUpErrorKeepsItsText()
    {
        // No folder can be made below a plain file, so creating the log folder fails. The error
        // comes out of prepare(), not the constructor.
        QFile blocker(m_dir.path() + "/not-a-folder");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        UserActivityLogService log({{}, {}, blocker.fileName() + "/logs", [this] { return m_now; }});
        QCOMPARE(errorOf(log.prepare()), "Exception: Cannot create the log directory " + blocker.fileName() + "/logs");
    }

    void filesAreUserOnlyWhateverTheUmask()
    {
        const QString dir = m_dir.path() + "/logs";
        QVERIFY(QDir().mkpath(dir));
        QCOMPARE(::chmod(QFile::encodeName(dir).constData(), 0777), 0); // a folder left open before
        // With a mask of 0 the system removes no bits, so 0700 and 0600 must come from the
        // service. The mask belongs to the whole process and is put back after the service is
        // gone.
        const mode_t previous = ::umask(0);
        {
            UserActivityLogService log(settings("1", "0"));
            await(log.prepare());
            await(log.logAction("first"));
            m_now = m_now.addSecs(3600);
            await(log.logAction("second")); // rotates
        }
        ::umask(previous);
        QCOMPARE(modeOf(dir), 0700);
        const QStringList files = QDir(dir).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(files.size(), 3); // the current log, its meta file and the rotated log
        for (const QString &name : files)
            QVERIFY2(modeOf(dir + "/" + name) == 0600,
                qPrintable(name + " " + QString::number(modeOf(dir + "/" + name), 8)));
    }

    void currentLogPath()
    {
        UserActivityLogService log(settings());
        // There is no prepare() before this, yet the file must exist once the path is returned.
        QCOMPARE(await(log.getCurrentLogPath()), m_dir.path() + "/logs/user-activity.log");
        QVERIFY(QFile::exists(m_dir.path() + "/logs/user-activity.log"));
    }
};

VANTLE_TEST_MAIN(ActivityLogTest)
#include "activity-log.test.moc"
