#include "core/formats/date-format.h"
#include "core/formats/format-bytes.h"
#include "test-environment.h"

#include <QLocale>

class FormattingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // The texts must not depend on the machine's language.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    void timeAgo_data()
    {
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<QString>("expected");
        QTest::newRow("in the future") << qint64(-120) << "just now";
        QTest::newRow("59 s") << qint64(59) << "just now";
        QTest::newRow("60 s") << qint64(60) << "1 minute ago";
        QTest::newRow("59 min 59 s") << qint64(3599) << "59 minutes ago";
        QTest::newRow("1 h") << qint64(3600) << "1 hour ago";
        QTest::newRow("23 h 59 min") << qint64(86399) << "23 hours ago";
        QTest::newRow("24 h") << qint64(86400) << "1 day ago";
        QTest::newRow("29 days") << qint64(29 * 86400) << "29 days ago";
    }
    void timeAgo()
    {
        QFETCH(qint64, secondsAgo);
        QFETCH(QString, expected);
        const QDateTime now(QDate(2024, 3, 5), QTime(16, 7));
        QCOMPARE(::timeAgo(now.addSecs(-secondsAgo), now), expected);
    }

    void timeAgoGivesTheDateAfter30Days()
    {
        const QDateTime now(QDate(2024, 4, 4), QTime(16, 7));
        QCOMPARE(::timeAgo(now.addDays(-30), now), QStringLiteral("05.03.2024"));
    }

    void prettyAgoWithExact_data()
    {
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<QString>("relative");
        QTest::newRow("59 s") << qint64(59) << "~just now";
        QTest::newRow("60 s") << qint64(60) << "~1m ago";
        QTest::newRow("3 h") << qint64(3 * 3600 + 5) << "~3h ago";
        QTest::newRow("29 days") << qint64(29 * 86400) << "~29d ago";
        QTest::newRow("45 days") << qint64(45 * 86400) << "~1mo ago";
        QTest::newRow("61 days") << qint64(61 * 86400) << "~2mo ago";
    }
    void prettyAgoWithExact()
    {
        QFETCH(qint64, secondsAgo);
        QFETCH(QString, relative);
        const QDateTime time(QDate(2024, 3, 5), QTime(16, 7));
        QCOMPARE(::prettyAgoWithExact(time, time.addSecs(secondsAgo)), relative + " on Mar 5, 2024 @ 4:07 PM");
    }

    void prettyAgoWithExactMorning()
    {
        const QDateTime time(QDate(2024, 12, 25), QTime(0, 5));
        QCOMPARE(::prettyAgoWithExact(time, time), QStringLiteral("~just now on Dec 25, 2024 @ 12:05 AM"));
    }

    void formatBytes_data()
    {
        QTest::addColumn<double>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("0 B") << 0.0 << "0 B";
        QTest::newRow("1023 B") << 1023.0 << "1023 B";
        QTest::newRow("1024 B") << 1024.0 << "1 KB";
        QTest::newRow("1536 B") << 1536.0 << "2 KB";
        QTest::newRow("5 MB") << 5.0 * 1024 * 1024 << "5 MB";
        QTest::newRow("1023.6 GB rounds to 1024 GB") << 1023.6 * 1024 * 1024 * 1024 << "1024 GB";
        QTest::newRow("1024 TB stays in TB") << 1024.0 * 1024 * 1024 * 1024 * 1024 << "1024 TB";
    }
    void formatBytes()
    {
        QFETCH(double, bytes);
        QFETCH(QString, expected);
        QCOMPARE(::formatBytes(bytes), expected);
    }
};

VANTLE_TEST_MAIN(FormattingTest)
#include "formatting.test.moc"
