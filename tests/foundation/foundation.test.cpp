#include "date/iso-time.h"
#include "errors/app-exception.h"
#include "logging/app-logger.h"
#include "test-environment.h"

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
        QCOMPARE(AppLogger::format(QStringLiteral("X"), {{QStringLiteral("useFfi"), true},
                                                          {QStringLiteral("paths"), QStringList{"a", "b"}},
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
        QVERIFY(!parseIsoText(QStringLiteral("yesterday")).has_value());
        QVERIFY(!parseIsoText(QStringLiteral("2025-13-40T09:26:53Z")).has_value());
    }
};

VANTLE_TEST_MAIN(FoundationTest)
#include "foundation.test.moc"
