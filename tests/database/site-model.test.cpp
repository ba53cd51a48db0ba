/*
 * Checks how SiteModel moves between its forms: a row map read by fromJson and written by toJson,
 * the service's JSON read by fromApiJson, changed copies made by copyWith, and the text of
 * toString. Most tests start from the one complete record that row() builds, change a key or two
 * and compare the outcome. Reading failures are caught as text, so that the message can be checked
 * for the column it names. The selection flag is tested apart from the record's data: plain copies
 * share it, while copyWith starts a new one.
 */
#include "core/errors/app-exception.h"
#include "core/models/site.model.h"
#include "test-environment.h"

#include <QJsonDocument>
#include <QSignalSpy>

namespace {

// Gives a fresh, fully valid record on each call, so a test may change its copy freely. The round
// trip compares toJson() with this same map, so a new column written by the model has to be added
// here as well.
QVariantMap row()
{
    // The value types matter: the reader refuses an id held as text and a real number for sort, so
    // integers are given as qint64. last_sync_at carries no "Z", unlike the other times, because
    // it stands for local time.
    return {
        {"id", qint64(12)},
        {"pid", "abc123"},
        {"slug", "shop"},
        {"title", "My Shop"},
        {"url", "shop.vantle.test"},
        {"full_url", "https://shop.vantle.test"},
        {"size", 2048.0},
        {"favicon", QVariant()},
        {"form_notification_email", "owner@shop.test"},
        {"created_at", "2025-01-02T03:04:05.006Z"},
        {"updated_at", "2025-02-03T04:05:06.007Z"},
        {"deleted_at", QVariant()},
        {"local_path", "/home/me/Sites/shop"},
        {"is_downloaded", qint64(1)},
        {"last_sync_at", "2025-03-04T05:06:07.008"},
        {"sort", qint64(3)},
    };
}

// Returns an empty string when the record is read without an exception. A bad column that gets
// accepted therefore fails the caller's check of the message's beginning, instead of passing
// unnoticed.
QString failureOf(const QVariantMap &map)
{
    try {
        SiteModel::fromJson(map);
    } catch (const std::exception &error) {
        return errorText(error);
    }
    return {};
}

} // namespace

class SiteModelTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rowFormRoundTrip()
    {
        const SiteModel site = SiteModel::fromJson(row());
        QCOMPARE(site.id(), 12);
        QCOMPARE(site.createdAt(), QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5, 6), Qt::UTC));
        // The text in row() has no zone mark, so it must be read as local time. Reading it as UTC
        // would shift the moment and add a "Z" when written back.
        QCOMPARE(site.lastSyncAt()->timeSpec(), Qt::LocalTime);
        QCOMPARE(site.toJson(), row());
    }

    // The value's type counts, not what it could be converted to: the text "1" and the boolean
    // true would both convert to 1, yet neither marks a site as downloaded.
    void isDownloadedOnlyForIntegerOne_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("downloaded");
        QTest::newRow("0") << QVariant(qint64(0)) << false;
        QTest::newRow("null") << QVariant() << false;
        QTest::newRow("text 1") << QVariant("1") << false;
        QTest::newRow("true") << QVariant(true) << false;
        QTest::newRow("1") << QVariant(qint64(1)) << true;
        // A plain int is taken as well as qint64, so the rule is "an integer equal to 1" and not
        // one exact storage type.
        QTest::newRow("int 1") << QVariant(1) << true;
    }

    void isDownloadedOnlyForIntegerOne()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, downloaded);
        QVariantMap map = row();
        map["is_downloaded"] = value;
        QCOMPARE(SiteModel::fromJson(map).isDownloaded(), downloaded);
    }

    void nullableColumns()
    {
        QVariantMap map = row();
        for (const char *key : {"size", "favicon", "local_path", "last_sync_at", "sort", "deleted_at"})
            map[key] = QVariant();
        // Taken out instead of set to null: a missing key must read the same as a null one for a
        // nullable column.
        map.remove("form_notification_email");
        const SiteModel site = SiteModel::fromJson(map);
        QCOMPARE(site.size(), 0.0);
        QCOMPARE(site.sort(), 0);
        QVERIFY(!site.favicon() && !site.formNotificationEmail() && !site.localPath() && !site.lastSyncAt()
            && !site.deletedAt());
        // A whole number is accepted for size too and widened to a real one, 77 becoming 77.0.
        map["size"] = qint64(77);
        QCOMPARE(SiteModel::fromJson(map).size(), 77.0);
    }

    // An invalid QVariant in the value column tells the test to remove the key; a valid one
    // replaces the value in row(). One table thus covers both missing and mistyped columns.
    void unreadableColumnIsNamed_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("missing id") << "id" << QVariant();
        QTest::newRow("id as text") << "id" << QVariant("12");
        QTest::newRow("missing pid") << "pid" << QVariant();
        QTest::newRow("full_url as number") << "full_url" << QVariant(5);
        QTest::newRow("size as text") << "size" << QVariant("big");
        QTest::newRow("created_at not a time") << "created_at" << QVariant("yesterday");
        QTest::newRow("updated_at missing") << "updated_at" << QVariant();
        QTest::newRow("last_sync_at not a time") << "last_sync_at" << QVariant("soon");
        QTest::newRow("sort as real") << "sort" << QVariant(1.5);
    }

    void unreadableColumnIsNamed()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QVariantMap map = row();
        if (value.isValid())
            map[key] = value;
        else
            map.remove(key);
        const QString error = failureOf(map);
        // Just the beginning is compared, up to the quoted column name, which leaves the rest of
        // the message free to change.
        QVERIFY2(
            error.startsWith(QStringLiteral("Exception: Invalid site record: \"%1\"").arg(key)), qPrintable(error));
    }

    void fromApiJsonIgnoresLocalKeys()
    {
        // The local keys carry values that would show if they were read: is_downloaded is 1 and
        // sort is 9, yet the model must report false and 0.
        const auto json
            = QJsonDocument::fromJson("{\"id\": 5, \"pid\": \"p5\", \"slug\": \"five\", \"title\": \"Five\", "
                                      "\"url\": \"five.test\", \"full_url\": \"https://five.test\", \"size\": 300, "
                                      "\"favicon\": \"/favicon.ico\", \"form_notification_email\": null, "
                                      "\"created_at\": \"2025-01-01T00:00:00Z\", "
                                      "\"updated_at\": \"2025-01-02T00:00:00.000000Z\", \"deleted_at\": null, "
                                      "\"local_path\": \"/x\", \"is_downloaded\": 1, \"sort\": 9, "
                                      "\"last_sync_at\": \"2025-01-01T00:00:00Z\"}")
                  .object();
        const SiteModel site = SiteModel::fromApiJson(json);
        QCOMPARE(site.id(), 5);
        QCOMPARE(site.size(), 300.0);
        QCOMPARE(site.favicon(), std::optional<QString>("/favicon.ico"));
        // The input has six decimals in its seconds, where row() has three; both spellings must be
        // readable.
        QCOMPARE(site.updatedAt(), QDateTime(QDate(2025, 1, 2), QTime(0, 0), Qt::UTC));
        QVERIFY(!site.localPath() && !site.isDownloaded() && !site.lastSyncAt());
        QCOMPARE(site.sort(), 0);

        QJsonObject broken = json;
        broken.remove("slug");
        QVERIFY_THROWS_EXCEPTION(AppException, SiteModel::fromApiJson(broken));
    }

    void fromApiJsonTakesOnlyAPlainSlug_data()
    {
        QTest::addColumn<QString>("slug");
        QTest::addColumn<bool>("taken");
        QTest::newRow("plain") << "my-shop" << true;
        QTest::newRow("dots inside") << "my..shop.v2" << true;
        QTest::newRow("blank and accents") << "café shop" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("climbs out") << "../escape" << false;
        QTest::newRow("two segments") << "a/b" << false;
        QTest::newRow("absolute") << "/etc" << false;
        QTest::newRow("backslash") << "a\\b" << false;
        // Put together from pieces, because a string literal converted to QString would end at the
        // NUL and leave a plain "a".
        QTest::newRow("NUL") << QString("a") + QChar(0) + "b" << false;
        QTest::newRow("newline") << "a\nb" << false;
        QTest::newRow("escape sequence") << "\x1b]0;owned\x07" << false;
        QTest::newRow("DEL") << "a\x7f" << false;
        QTest::newRow("C1 control") << QString("a") + QChar(0x9b) + "2J" << false;
    }

    // A slug names the website's folder, so one that cannot be one plain name is not taken;
    // the record itself stays, to be listed by its title.
    void fromApiJsonTakesOnlyAPlainSlug()
    {
        QFETCH(QString, slug);
        QFETCH(bool, taken);
        QVariantMap json = row();
        json.insert("slug", slug);
        const SiteModel site = SiteModel::fromApiJson(json);
        QCOMPARE(site.slug(), taken ? slug : QString());
        QCOMPARE(site.title(), QStringLiteral("My Shop"));
        QCOMPARE(site.pid(), QStringLiteral("abc123"));
    }

    void copyWithKeepsWhatIsNotGiven()
    {
        const SiteModel site = SiteModel::fromJson(row());
        site.isSelected()->setValue(true);

        // An explicit nullopt means "not given", so local_path and last_sync_at keep their values.
        // It follows that copyWith cannot clear these two fields.
        const SiteModel same = site.copyWith({.localPath = std::nullopt, .lastSyncAt = std::nullopt});
        QCOMPARE(same.toJson(), site.toJson());
        QVERIFY(!same.isSelected()->value());
        // Different flag objects, so selecting the copy leaves the source's selection as it is.
        QVERIFY(same.isSelected() != site.isSelected());

        const QDateTime later(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
        // Designated initialisers have to follow the order in which the fields are declared, so
        // keep this order when adding one.
        const SiteModel changed = site.copyWith({.pid = "new-pid",
            .slug = "new-slug",
            .title = "New",
            .url = "new.test",
            .fullUrl = "https://new.test",
            .updatedAt = later,
            .localPath = "/elsewhere",
            .isDownloaded = false,
            .lastSyncAt = later});
        QVariantMap expected = row();
        expected["pid"] = "new-pid";
        expected["slug"] = "new-slug";
        expected["title"] = "New";
        expected["url"] = "new.test";
        expected["full_url"] = "https://new.test";
        expected["updated_at"] = "2026-01-01T00:00:00.000Z";
        expected["local_path"] = "/elsewhere";
        expected["is_downloaded"] = 0;
        // This time was given in UTC and is written with "Z", unlike the local time in row().
        expected["last_sync_at"] = "2026-01-01T00:00:00.000Z";
        QCOMPARE(changed.toJson(), expected);
    }

    void selectionFlagIsObservable()
    {
        const SiteModel site = SiteModel::fromJson(row());
        const SiteModel sameRecord = site; // a copy of the value is the same record
        QSignalSpy spy(site.isSelected(), &SiteSelectionFlag::valueChanged);
        site.isSelected()->toggle();
        // The flag is already true after toggle(), which took it from false to true. Setting the
        // same value again must not signal, hence a count of 1.
        site.isSelected()->setValue(true);
        QVERIFY(sameRecord.isSelected()->value());
        QCOMPARE(spy.count(), 1);
    }

    void toStringText()
    {
        const SiteModel site = SiteModel::fromJson(row());
        site.isSelected()->setValue(true);
        // Pins the exact text: size keeps its decimal, absent values print as null, and UTC times
        // end in "Z" while the local one does not. isSelected appears here although toJson leaves
        // it out.
        QCOMPARE(site.toString(),
            QStringLiteral("SiteModel {\n"
                           "  id: 12,\n"
                           "  pid: abc123,\n"
                           "  slug: shop,\n"
                           "  title: My Shop,\n"
                           "  url: shop.vantle.test,\n"
                           "  fullUrl: https://shop.vantle.test,\n"
                           "  size: 2048.0,\n"
                           "  favicon: null,\n"
                           "  formNotificationEmail: owner@shop.test,\n"
                           "  createdAt: 2025-01-02 03:04:05.006Z,\n"
                           "  updatedAt: 2025-02-03 04:05:06.007Z,\n"
                           "  deletedAt: null,\n"
                           "  localPath: /home/me/Sites/shop,\n"
                           "  isDownloaded: true,\n"
                           "  lastSyncAt: 2025-03-04 05:06:07.008,\n"
                           "  sort: 3,\n"
                           "  isSelected: true\n"
                           "}"));
    }
};

VANTLE_TEST_MAIN(SiteModelTest)
#include "site-model.test.moc"
