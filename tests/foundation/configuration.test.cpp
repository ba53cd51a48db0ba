/*
 * Checks how settings reach the application and how user choices are kept. DotEnv turns text or a
 * file into keys and values, and AppConfig::fromEnv() makes typed settings with defaults from
 * them. SharedPreferencesService stores values by name in a file that a second instance reads
 * back. The tests share no members, but the environment variable and the umask belong to the whole
 * process, so the tests that change them restore them.
 */
#include "core/config/app-config.service.h"
#include "core/config/dot-env.h"
#include "core/errors/app-exception.h"
#include "core/shared-preferences/shared-preferences.service.h"
#include "test-environment.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <sys/stat.h>

class ConfigurationTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void envLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value"); // "<absent>" when the key must be absent
        QTest::newRow("plain") << "A=b"
                               << "A"
                               << "b";
        // Blanks at the ends and around the equals sign go; the one inside the value stays.
        QTest::newRow("blanks around") << "  A = b c  "
                                       << "A"
                                       << "b c";
        QTest::newRow("double quotes") << "A=\"b c\""
                                       << "A"
                                       << "b c";
        QTest::newRow("single quotes") << "A='b'"
                                       << "A"
                                       << "b";
        QTest::newRow("export prefix") << "export A=b"
                                       << "A"
                                       << "b";
        QTest::newRow("empty value") << "A="
                                     << "A"
                                     << "";
        // The first equals sign splits the line; later ones belong to the value.
        QTest::newRow("value with equals") << "A=x=y"
                                           << "A"
                                           << "x=y";
        QTest::newRow("comment") << "# A=b"
                                 << "A"
                                 << "<absent>";
        QTest::newRow("no equals") << "A"
                                   << "A"
                                   << "<absent>";
        // The CR must go with the line end, or the value would be "b" plus a CR.
        QTest::newRow("windows line end") << "A=b\r\nB=c"
                                          << "A"
                                          << "b";
        QTest::newRow("later line wins") << "A=1\nA=2"
                                         << "A"
                                         << "2";
    }

    void envLines()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QFETCH(QString, value);
        const auto values = DotEnv::parse(text);
        // The fallback text tells a missing key from an empty value: "A=" must give "", while a
        // comment gives "<absent>".
        QCOMPARE(values.value(key, "<absent>"), value);
    }

    void configDefaultsAndOverrides()
    {
        // Nothing is loaded yet, so the first checks see the built-in defaults.
        DotEnv env;
        const AppConfig defaults = AppConfig::fromEnv(env);
        QCOMPARE(defaults.apiBaseUrl, QStringLiteral(VANTLE_DEFAULT_API_ORIGIN "/v1"));
        // By default the sign-in, token and website addresses are all built on the main site
        // domain.
        QCOMPARE(defaults.oauthAuthorizationEndpoint, defaults.mainSiteDomain + "/oauth/authorize");
        QCOMPARE(defaults.oauthTokenEndpoint, defaults.mainSiteDomain + "/oauth/token");
        QCOMPARE(defaults.vantleWebsiteUrl, defaults.mainSiteDomain + "/sites");
        // Without a value the client secret is an empty string, while the two settings below are
        // optionals with nothing in them.
        QVERIFY(defaults.oauthClientSecret.isEmpty());
        QVERIFY(!defaults.posthogApiKey);
        QVERIFY(!defaults.updateFeedUrl);
        QCOMPARE(defaults.updateCheckIntervalSeconds, 3600);
        QCOMPARE(defaults.syncCheckIntervalSeconds, 5);

        // Covers three kinds of unusable value: empty, blanks alone, and text where a number is
        // needed.
        env.loadFromText("MAIN_SITE_DOMAIN=\nUPDATE_FEED_URL=   \nAPP_UPDATE_CHECK_INTERVAL_SECONDS=soon\n"
                         "SYNC_CHECK_INTERVAL_SECONDS=abc\nPOSTHOG_TOKEN=phc_token\nOAUTH_CLIENT_SECRET=s3cret");
        const AppConfig config = AppConfig::fromEnv(env);
        QCOMPARE(config.mainSiteDomain, QString()); // present but empty is empty, not the default
        // The endpoint stays on the default domain although mainSiteDomain itself is now empty.
        QCOMPARE(config.oauthAuthorizationEndpoint, QStringLiteral(VANTLE_DEFAULT_MAIN_SITE_DOMAIN "/oauth/authorize"));
        // A feed address of blanks alone counts as not set.
        QVERIFY(!config.updateFeedUrl);
        QCOMPARE(config.updateCheckIntervalSeconds, 3600);
        QCOMPARE(config.syncCheckIntervalSeconds, 5);
        // POSTHOG_TOKEN is used here because POSTHOG_API_KEY is absent. When both are set, as in
        // the next text, POSTHOG_API_KEY wins.
        QCOMPARE(config.posthogApiKey.value_or("-"), "phc_token");
        QCOMPARE(config.oauthClientSecret, "s3cret");

        env.loadFromText("POSTHOG_API_KEY=phc_key\nPOSTHOG_TOKEN=phc_token\nUPDATE_FEED_URL= https://x/feed.xml \n"
                         "APP_UPDATE_CHECK_INTERVAL_SECONDS=90\nSYNC_CHECK_INTERVAL_SECONDS=-3");
        const AppConfig other = AppConfig::fromEnv(env);
        QCOMPARE(other.posthogApiKey.value_or("-"), "phc_key");
        QCOMPARE(other.updateFeedUrl.value_or("-"), "https://x/feed.xml");
        QCOMPARE(other.updateCheckIntervalSeconds, 90);
        // A negative number that parses is kept as given; the default of 5 is for text that is no
        // number.
        QCOMPARE(other.syncCheckIntervalSeconds, -3);
    }

    void envFileFromVariableAndMissingFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(".env");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("API_BASE_URL=http://127.0.0.1:1/v1\n");
        file.close();
        // load() takes the path of its file from this variable.
        qputenv("VANTLE_ENV_FILE", path.toUtf8());
        DotEnv env;
        env.load();
        QCOMPARE(env.value("API_BASE_URL").value_or("-"), "http://127.0.0.1:1/v1");
        // Loading from a path with no file must also drop the values of the previous load, not
        // keep them.
        qputenv("VANTLE_ENV_FILE", dir.filePath("missing").toUtf8());
        env.load();
        QVERIFY(!env.value("API_BASE_URL"));
        qunsetenv("VANTLE_ENV_FILE");
    }

    void preferencesKeepKindsAndClear()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("prefs.json");
        {
            // This instance ends with the block, so what the next one returns must come from the
            // file.
            SharedPreferencesService prefs(path);
            QVERIFY(!await(prefs.getString(SharedPreferencesConstants::theme)));
            QVERIFY(await(prefs.saveData(SharedPreferencesConstants::theme, QString("dark"))));
            QVERIFY(await(prefs.saveData(SharedPreferencesConstants::showInDock, false)));
            // A number is refused for this key: the call returns false and, as the next line
            // shows, stores nothing.
            QVERIFY(!await(prefs.saveData(SharedPreferencesConstants::localFolderPath, 42)));
            QVERIFY(!await(prefs.getString(SharedPreferencesConstants::localFolderPath)));
            QVERIFY(prefs.save("userAvatarUrl", QString("https://x/a.png")));
        }
        SharedPreferencesService reopened(path); // kinds survive a restart
        QCOMPARE(await(reopened.getString(SharedPreferencesConstants::theme)).value_or("-"), "dark");
        // Compared with a filled optional, because a stored false must differ from no value at
        // all.
        QCOMPARE(await(reopened.getBool(SharedPreferencesConstants::showInDock)), std::optional<bool>(false));
        // The theme is stored as text under "themeData", so reading it as a bool throws instead of
        // giving a default.
        QVERIFY_THROWS_EXCEPTION(AppException, reopened.boolValue("themeData"));
        QCOMPARE(reopened.stringValue("userAvatarUrl").value_or("-"), "https://x/a.png");

        QVERIFY(await(reopened.remove(SharedPreferencesConstants::theme)));
        QVERIFY(!await(reopened.getString(SharedPreferencesConstants::theme)));
        QVERIFY(await(reopened.clear()));
        QVERIFY(!await(reopened.getBool(SharedPreferencesConstants::showInDock)));
        // clear() also removes values saved under a plain name with save(), not just those saved
        // by constant.
        QVERIFY(!reopened.stringValue("userAvatarUrl"));
    }

    void preferencesAreTheUsersAlone()
    {
        QTemporaryDir dir;
        // Neither "config" nor "vantle" exists yet, so the service must create both, each with
        // mode 0700.
        const QString folder = dir.path() + "/config/vantle";
        {
            // The capture sets the mask to 0 and keeps the old one for the guard to restore. Being
            // declared first, the guard runs last, after prefs is destroyed.
            const auto restore = qScopeGuard([umask = ::umask(0)] { ::umask(umask); });
            SharedPreferencesService prefs(folder + "/preferences.json");
            QVERIFY(await(prefs.saveData(SharedPreferencesConstants::theme, QString("dark"))));
            // The second save meets an existing file, and the mode must still be 0600 afterwards.
            QVERIFY(await(prefs.saveData(SharedPreferencesConstants::showInDock, true)));
        }
        // lstat looks at the path itself and does not follow a link. A failed call gives 0, which
        // matches none of the expected modes.
        const auto modeOf = [](const QString &path) {
            struct stat st { };
            return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
        };
        QCOMPARE(modeOf(dir.path() + "/config"), mode_t(0700));
        QCOMPARE(modeOf(folder), mode_t(0700));
        QCOMPARE(modeOf(folder + "/preferences.json"), mode_t(0600));
    }

    void storedNames()
    {
        // The stored name can differ from the constant's. These names are keys in saved files, so
        // with a changed name values already stored would no longer be found.
        QCOMPARE(storedName(SharedPreferencesConstants::theme), "themeData");
        QCOMPARE(
            storedName(SharedPreferencesConstants::syncRemoveRemoteOnLocalDelete), "syncRemoveRemoteOnLocalDelete");
    }
};

VANTLE_TEST_MAIN(ConfigurationTest)
#include "configuration.test.moc"
