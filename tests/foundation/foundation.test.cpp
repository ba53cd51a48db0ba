/*
 * Checks the small pieces other code builds on: error texts, log values, ISO times, awaiting
 * coroutines, background work and path checks. For table tests, Qt Test calls the slot ending in
 * _data first and then the slot of the same name once per row. await() runs a task to its end and
 * hands back its result or throws its error; errorOf() gives the error as text. The class has no
 * members, so each test makes the pools and folders it needs.
 */
#include "core/errors/app-exception.h"
#include "core/formats/iso-time.h"
#include "core/logging/app-logger.h"
#include "core/logging/log-value.h"
#include "core/paths/path-guard.h"
#include "core/threads/background-work.h"
#include "test-environment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QThread>
#include <QTimeZone>
#include <limits>
#include <numeric>

class FoundationTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void exceptionTexts()
    {
        // raised() puts "Exception: " in front, while wrapping() adds just its own text before the
        // inner one, so the prefix appears once in a chain. A standard exception gives its bare
        // message.
        const auto own = AppException::raised(QStringLiteral("Folder not found: /x"));
        QCOMPARE(own.text(), QStringLiteral("Exception: Folder not found: /x"));
        const auto wrapped = AppException::wrapping(QStringLiteral("Failed to get local files: "), own);
        QCOMPARE(wrapped.text(), QStringLiteral("Failed to get local files: Exception: Folder not found: /x"));
        QCOMPARE(errorText(std::runtime_error("disk full")), QStringLiteral("disk full"));
    }

    void loggerLine()
    {
        // A line without fields still ends in "{}".
        QCOMPARE(AppLogger::format(QStringLiteral("DatabaseService.init start")),
            QStringLiteral("[AppLogger][buffered] DatabaseService.init start {}"));
        QCOMPARE(AppLogger::format(QStringLiteral("X"),
                     {{QStringLiteral("useFfi"), true}, {QStringLiteral("paths"), QStringList {"a", "b"}},
                         {QStringLiteral("none"), QVariant()}, {QStringLiteral("progress"), 0.1}}),
            QStringLiteral("[AppLogger][buffered] X {useFfi: true, paths: [a, b], none: null, progress: 0.1}"));
    }

    void logValues_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("integer") << QVariant(42) << "42";
        // This is -(2^53 + 1), which a double cannot hold; going through one would change the last
        // digit to 2.
        QTest::newRow("negative long") << QVariant(qint64(-9007199254740993)) << "-9007199254740993";
        QTest::newRow("tenth") << QVariant(0.1) << "0.1";
        // Doubles print with the fewest digits that read back as the same value, so this sum shows
        // its rounding while 0.1 stays short.
        QTest::newRow("sum with rounding") << QVariant(0.1 + 0.2) << "0.30000000000000004";
        QTest::newRow("negative fraction") << QVariant(-2.5) << "-2.5";
        // A whole double keeps ".0", which sets it apart from an integer in the log.
        QTest::newRow("whole double") << QVariant(3.0) << "3.0";
        QTest::newRow("zero double") << QVariant(0.0) << "0.0";
        // 1e20 is still written out in full; at 1e21 the exponent form is in use. At the small end
        // 0.000125 stays plain and 1.5e-7 does not.
        QTest::newRow("large whole double") << QVariant(1e20) << "100000000000000000000.0";
        QTest::newRow("beyond the plain range") << QVariant(1e21) << "1e+21";
        QTest::newRow("tiny") << QVariant(1.5e-7) << "1.5e-7";
        QTest::newRow("small but plain") << QVariant(0.000125) << "0.000125";
        QTest::newRow("largest double") << QVariant(std::numeric_limits<double>::max()) << "1.7976931348623157e+308";
        QTest::newRow("not a number") << QVariant(std::numeric_limits<double>::quiet_NaN()) << "NaN";
        QTest::newRow("infinity") << QVariant(-std::numeric_limits<double>::infinity()) << "-Infinity";
        // Widened to a double, 0.1f would print as 0.10000000149011612, so a float has to be
        // formatted as a float.
        QTest::newRow("float") << QVariant(0.1f) << "0.1";
        QTest::newRow("true") << QVariant(true) << "true";
        QTest::newRow("false") << QVariant(false) << "false";
        QTest::newRow("absent") << QVariant() << "null";
        // Unlike the row above, this QVariant is valid and holds a null pointer, yet it prints the
        // same.
        QTest::newRow("null") << QVariant::fromValue(nullptr) << "null";
        QTest::newRow("text") << QVariant("a b") << "a b";
        QTest::newRow("empty list") << QVariant(QVariantList()) << "[]";
        QTest::newRow("nested list") << QVariant(QVariantList {1, QVariantList {0.5, true}, QVariant(),
            QStringList {"x", "y"}}) << "[1, [0.5, true], null, [x, y]]";
        // QVariantMap sorts its keys, so "a" comes first although "b" is given first.
        QTest::newRow("nested map") << QVariant(
            QVariantMap {{"b", QVariantMap {{"c", 0.1}}}, {"a", QVariantList {false}}})
                                    << "{a: [false], b: {c: 0.1}}";
        QTest::newRow("empty map") << QVariant(QVariantMap()) << "{}";
        // One key alone, because QHash promises no order.
        QTest::newRow("hash") << QVariant(QVariantHash {{"n", 1.25}}) << "{n: 1.25}";
        // A whole JSON number prints as "1", without the ".0" of a double, and a JSON null prints
        // as null.
        QTest::newRow("json object") << QVariant(
            QJsonObject {{"size", 0.1}, {"tags", QJsonArray {1, "t", QJsonValue()}}})
                                     << "{size: 0.1, tags: [1, t, null]}";
    }

    void logValues()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        QCOMPARE(logValueText(value), text);
    }

    void isoWriting_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("text");
        const QDate day(2025, 3, 14);
        QTest::newRow("utc") << QDateTime(day, QTime(9, 26, 53, 120), Qt::UTC) << "2025-03-14T09:26:53.120Z";
        // Local time gets no suffix and keeps its clock reading. Times with an offset or zone are
        // converted to UTC and end in Z.
        QTest::newRow("local") << QDateTime(day, QTime(9, 26, 53), Qt::LocalTime) << "2025-03-14T09:26:53.000";
        QTest::newRow("offset east") << QDateTime(day, QTime(11, 26, 53, 120), QTimeZone(2 * 3600))
                                     << "2025-03-14T09:26:53.120Z";
        // The zone is 5:30 behind UTC, so 22:00 on the 14th becomes 03:30 on the 15th: the date
        // must move along with the time.
        QTest::newRow("offset west, next day in utc")
            << QDateTime(day, QTime(22, 0), QTimeZone(-(5 * 3600 + 30 * 60))) << "2025-03-15T03:30:00.000Z";
        QTest::newRow("zero offset") << QDateTime(day, QTime(9, 26, 53), QTimeZone(0)) << "2025-03-14T09:26:53.000Z";
        QTest::newRow("zone by id") << QDateTime(day, QTime(4, 0), QTimeZone("UTC-05:00"))
                                    << "2025-03-14T09:00:00.000Z";
    }

    void isoWriting()
    {
        QFETCH(QDateTime, time);
        QFETCH(QString, text);
        QCOMPARE(toIsoText(time), text);
        // Read back, the text is the same instant.
        QCOMPARE(parseIsoText(text).value().toMSecsSinceEpoch(), time.toMSecsSinceEpoch());
    }

    void isoTexts()
    {
        const QDateTime utc(QDate(2025, 3, 14), QTime(9, 26, 53, 120), Qt::UTC);
        const QDateTime local(QDate(2025, 3, 14), QTime(9, 26, 53), Qt::LocalTime);
        QCOMPARE(parseIsoText(QStringLiteral("2025-03-14T09:26:53.120Z")).value(), utc);
        // Digits beyond milliseconds are dropped, .120456 becoming .120.
        QCOMPARE(parseIsoText(QStringLiteral("2025-03-14T09:26:53.120456Z")).value(), utc);
        QCOMPARE(parseIsoText(QStringLiteral("2025-03-14T11:26:53.120+02:00")).value(), utc);
        // Text without Z or offset is read as local time, matching how local times are written.
        QCOMPARE(parseIsoText(QStringLiteral("2025-03-14T09:26:53")).value(), local);
        // The compact form is accepted too, and the fraction .12 means 120 milliseconds, not 12.
        QCOMPARE(parseIsoText(QStringLiteral("20250314T092653.12Z")).value(), utc);
        // A date alone means local midnight at its start.
        QCOMPARE(parseIsoText(QStringLiteral("2025-03-14")).value(),
            QDateTime(QDate(2025, 3, 14), QTime(0, 0), Qt::LocalTime));
        QVERIFY(!parseIsoText(QStringLiteral("yesterday")).has_value());
        // A "T" promises a time, so the text is refused instead of being read as a date alone.
        QVERIFY(!parseIsoText(QStringLiteral("2025-03-14T")).has_value());
        // Month 13 and day 40 are refused, not carried over into the next year.
        QVERIFY(!parseIsoText(QStringLiteral("2025-13-40T09:26:53Z")).has_value());
    }

    void awaitRethrowsTaskErrors()
    {
        auto failing = []() -> QCoro::Task<int> {
            // The co_return below is not reached, but it makes the lambda a coroutine. Without it
            // the throw would leave the call itself and not travel through the task to await().
            throw AppException::raised(QStringLiteral("boom"));
            co_return 1;
        };
        QVERIFY_THROWS_EXCEPTION(AppException, await(failing()));
        auto fine = []() -> QCoro::Task<int> { co_return 7; };
        QCOMPARE(await(fine()), 7);
    }

    void backgroundWorkOnAOneThreadPoolRunsInCallOrder()
    {
        QThreadPool pool;
        // With a single worker thread, jobs of equal priority run in the order they were queued.
        pool.setMaxThreadCount(1);
        QMutex mutex;
        QList<int> order;
        QSet<QThread *> threads;
        std::vector<QCoro::Task<int>> tasks;
        // All 50 jobs are queued before the first is awaited. Each copies its own i, since the
        // loop variable moves on, and refers to the shared containers, which are read after the
        // awaits.
        for (int i = 0; i < 50; ++i)
            tasks.push_back(runInBackground(
                [&, i] {
                    const QMutexLocker lock(&mutex);
                    order << i;
                    threads << QThread::currentThread();
                    return i * 2;
                },
                &pool));
        for (int i = 0; i < 50; ++i)
            QCOMPARE(await(std::move(tasks[i])), i * 2);
        QList<int> expected(50);
        std::iota(expected.begin(), expected.end(), 0);
        QCOMPARE(order, expected);
        QCOMPARE(threads.size(), 1);
        // The jobs must not run on the caller's thread, which would block it.
        QVERIFY(!threads.contains(QThread::currentThread()));
    }

    void backgroundWorkErrorsKeepTheirText()
    {
        QThreadPool pool;
        pool.setMaxThreadCount(1);
        QCOMPARE(errorOf(runInBackground([] { throw std::runtime_error("disk full"); }, &pool)), "disk full");
        // No pool is passed here, so the default one is covered as well. The "-> int" is needed
        // because a lambda that just throws would return void, the case tested above.
        QCOMPARE(
            errorOf(runInBackground([]() -> int { throw AppException::raised("no room"); })), "Exception: no room");
        QCOMPARE(await(runInBackground([] { return QStringLiteral("done"); })), "done");
    }

    void pathGuard_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("clean"); // empty: refused
        QTest::newRow("plain") << "a/b.txt"
                               << "a/b.txt";
        // Empty parts and single dots are dropped, which leaves a/b/c.
        QTest::newRow("dots and doubles") << "./a//b/./c"
                                          << "a/b/c";
        QTest::newRow("parent") << "../x"
                                << "";
        QTest::newRow("inner parent") << "a/../../x"
                                      << "";
        // ".." is refused wherever it stands, even here, where the path would come out as plain
        // "b".
        QTest::newRow("parent that stays inside") << "a/../b"
                                                  << "";
        QTest::newRow("absolute") << "/etc/x"
                                  << "";
        QTest::newRow("backslash") << "..\\x"
                                   << "";
        // On Unix this is an ordinary relative name, but it is refused on every platform the test
        // runs on.
        QTest::newRow("drive") << "C:/x"
                               << "";
        QTest::newRow("empty") << ""
                               << "";
        // Nothing is left once the dots are dropped, so the path is refused; it would otherwise
        // name the root folder itself.
        QTest::newRow("only dots") << "./."
                                   << "";
        QTest::newRow("blank in name") << "my page.html"
                                       << "my page.html";
    }

    void pathGuard()
    {
        QFETCH(QString, path);
        QFETCH(QString, clean);
        // A refusal comes back as no value and is turned into the empty text that the table uses
        // for it.
        QCOMPARE(PathGuard::cleanRelative(path).value_or(QString()), clean);
    }

    void pathGuardRefusesLinksOut()
    {
        QTemporaryDir root, outside;
        // The link sits inside the root but leads to a folder outside it, so a comparison of path
        // text alone would let "out/x" through.
        QVERIFY(QFile::link(outside.path(), root.path() + "/out"));
        QVERIFY(!PathGuard::resolveInside(root.path(), "out/x").has_value());
        QVERIFY(QDir(root.path()).mkpath("in"));
        QCOMPARE(PathGuard::resolveInside(root.path(), "in/x").value(), QDir::cleanPath(root.path()) + "/in/x");
        // Folders that do not exist yet are no reason to refuse, so a caller can ask for a path
        // before creating it.
        QCOMPARE(
            PathGuard::resolveInside(root.path(), "new/deep/x").value(), QDir::cleanPath(root.path()) + "/new/deep/x");
        // A link that stays inside is followed; one that leads nowhere, or out deeper down, is refused.
        QVERIFY(QFile::link(root.path() + "/in", root.path() + "/in-too"));
        QVERIFY(PathGuard::resolveInside(root.path(), "in-too/x").has_value());
        // "gone" is not created, so the link exists but its target does not. That differs from
        // "new/deep/x" above, where the missing parts are no links.
        QVERIFY(QFile::link(root.path() + "/gone", root.path() + "/in/dangling"));
        QVERIFY(!PathGuard::resolveInside(root.path(), "in/dangling/x").has_value());
        QVERIFY(QFile::link(outside.path(), root.path() + "/in/deep-out"));
        // The path first passes a link that stays inside and then one that leaves, so checking the
        // first link alone is not enough.
        QVERIFY(!PathGuard::resolveInside(root.path(), "in-too/deep-out/x").has_value());
        // Here the link is the last part of the path, not a folder on the way, and targetInside()
        // must refuse it too.
        QVERIFY(!PathGuard::targetInside(root.path(), "in/deep-out").has_value());
    }
};

VANTLE_TEST_MAIN(FoundationTest)
#include "foundation.test.moc"
