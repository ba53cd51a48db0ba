#include "date/iso-time.h"
#include "errors/app-exception.h"
#include "logging/app-logger.h"
#include "services/files/path-guard.h"
#include "test-environment.h"

#include <QDir>
#include <QFile>

class FoundationTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void exceptionTexts()
    {
        const auto own = AppException::raised(QStringLiteral("Folder not found: /x"));
        QCOMPARE(own.text(), QStringLiteral("Exception: Folder not found: /x"));
        const auto wrapped = AppException::wrapping(QStringLiteral("Failed to get local files: "), own);
        QCOMPARE(wrapped.text(), QStringLiteral("Failed to get local files: Exception: Folder not found: /x"));
        QCOMPARE(errorText(std::runtime_error("disk full")), QStringLiteral("disk full"));
    }

    void loggerLine()
    {
        QCOMPARE(AppLogger::format(QStringLiteral("DatabaseService.init start")),
            QStringLiteral("[AppLogger][buffered] DatabaseService.init start {}"));
        QCOMPARE(AppLogger::format(QStringLiteral("X"),
                     {{QStringLiteral("useFfi"), true}, {QStringLiteral("paths"), QStringList {"a", "b"}},
                         {QStringLiteral("none"), QVariant()}}),
            QStringLiteral("[AppLogger][buffered] X {useFfi: true, paths: [a, b], none: null}"));
    }

    void isoTexts()
    {
        const QDateTime utc(QDate(2025, 3, 14), QTime(9, 26, 53, 120), Qt::UTC);
        QCOMPARE(toIsoText(utc), QStringLiteral("2025-03-14T09:26:53.120Z"));
        const QDateTime local(QDate(2025, 3, 14), QTime(9, 26, 53), Qt::LocalTime);
        QCOMPARE(toIsoText(local), QStringLiteral("2025-03-14T09:26:53.000"));
        QCOMPARE(parseIsoText(QStringLiteral("2025-03-14T09:26:53.120Z")).value(), utc);
        QCOMPARE(parseIsoText(QStringLiteral("2025-03-14T09:26:53.120456Z")).value(), utc);
        QCOMPARE(parseIsoText(QStringLiteral("2025-03-14T11:26:53.120+02:00")).value(), utc);
        QCOMPARE(parseIsoText(QStringLiteral("2025-03-14T09:26:53")).value(), local);
        QCOMPARE(parseIsoText(QStringLiteral("20250314T092653.12Z")).value(), utc);
        QCOMPARE(parseIsoText(QStringLiteral("2025-03-14")).value(),
            QDateTime(QDate(2025, 3, 14), QTime(0, 0), Qt::LocalTime));
        QVERIFY(!parseIsoText(QStringLiteral("yesterday")).has_value());
        QVERIFY(!parseIsoText(QStringLiteral("2025-03-14T")).has_value());
        QVERIFY(!parseIsoText(QStringLiteral("2025-13-40T09:26:53Z")).has_value());
    }

    void awaitRethrowsTaskErrors()
    {
        auto failing = []() -> QCoro::Task<int> {
            throw AppException::raised(QStringLiteral("boom"));
            co_return 1;
        };
        QVERIFY_THROWS_EXCEPTION(AppException, await(failing()));
        auto fine = []() -> QCoro::Task<int> { co_return 7; };
        QCOMPARE(await(fine()), 7);
    }

    void pathGuard_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("clean"); // empty: refused
        QTest::newRow("plain") << "a/b.txt"
                               << "a/b.txt";
        QTest::newRow("dots and doubles") << "./a//b/./c"
                                          << "a/b/c";
        QTest::newRow("parent") << "../x"
                                << "";
        QTest::newRow("inner parent") << "a/../../x"
                                      << "";
        QTest::newRow("parent that stays inside") << "a/../b"
                                                  << "";
        QTest::newRow("absolute") << "/etc/x"
                                  << "";
        QTest::newRow("backslash") << "..\\x"
                                   << "";
        QTest::newRow("drive") << "C:/x"
                               << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("only dots") << "./."
                                   << "";
        QTest::newRow("blank in name") << "my page.html"
                                       << "my page.html";
    }

    void pathGuard()
    {
        QFETCH(QString, path);
        QFETCH(QString, clean);
        QCOMPARE(PathGuard::cleanRelative(path).value_or(QString()), clean);
    }

    void pathGuardRefusesLinksOut()
    {
        QTemporaryDir root, outside;
        QVERIFY(QFile::link(outside.path(), root.path() + "/out"));
        QVERIFY(!PathGuard::resolveInside(root.path(), "out/x").has_value());
        QVERIFY(QDir(root.path()).mkpath("in"));
        QCOMPARE(PathGuard::resolveInside(root.path(), "in/x").value(), QDir::cleanPath(root.path()) + "/in/x");
        QCOMPARE(
            PathGuard::resolveInside(root.path(), "new/deep/x").value(), QDir::cleanPath(root.path()) + "/new/deep/x");
    }
};

VANTLE_TEST_MAIN(FoundationTest)
#include "foundation.test.moc"
