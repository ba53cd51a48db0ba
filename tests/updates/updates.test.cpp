#include "app-window.h"
#include "console-lines.h"
#include "core/config/app-config.service.h"
#include "core/config/dot-env.h"
#include "core/feedback/navigation.service.h"
#include "core/feedback/url-launcher.service.h"
#include "core/feedback/url-opener.interface.h"
#include "core/platform/operating-system.h"
#include "core/registry/service-registry.h"
#include "core/updates/app-version.h"
#include "core/updates/appcast.reader.h"
#include "core/updates/update-dialogs.interface.h"
#include "core/updates/update-framework.h"
#include "core/updates/update-package-fetcher.h"
#include "core/updates/update-scheduler.h"
#include "core/updates/update.service.h"
#include "dev-server.h"
#include "recording-opener.h"
#include "recording-toast.h"
#include "settle.h"
#include "test-environment.h"
#include "ui/about/about-popup.widget.h"
#include "ui/about/update-progress-popup.widget.h"
#include "ui/about/update-prompt-popup.widget.h"
#include "ui/about/window-update-dialogs.gui.h"
#include "ui/controls/button/button.widget.h"
#include "ui/controls/button/progress-circle.widget.h"
#include "ui/controls/popup-wrapper/popup-wrapper.controller.h"
#include "ui/controls/popup-wrapper/popup-wrapper.widget.h"
#include "ui/controls/text/text-label.widget.h"
#include "ui/desktop/popup-window-dialogs.gui.h"
#include "ui/dialogs/popup-route.widget.h"
#include "ui/dialogs/window-popup-service.gui.h"
#include "ui/navigation/navigation-stack.widget.h"
#include "ui/theme/current-theme.h"
#include "ui/toast/toast-layer.widget.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <memory>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>
#include <sodium.h>
#include <sys/stat.h>

namespace {

const QString kAppVersion = QStringLiteral(VANTLE_APP_VERSION);

// What the framework showed and opened, as lines: "offer 2.0.0", "progress 2.0.0",
// "progress closed", "install 2.0.0", "upToDate 0.1.0", "error <message>".
struct Recorded {
    QStringList calls;
    UpdateOffer offer;
    qint64 lastProgress = 0;
    QList<QUrl> opened;
    bool download = true;
    bool install = true;
    bool cancelOnProgress = false;
    int holdOfferMs = 0; // the new-version dialog stays open this long
    int quits = 0;
};

class RecordingDialogs : public UpdateDialogs {
public:
    explicit RecordingDialogs(Recorded *recorded)
        : m_recorded(recorded)
    {
    }
    void showUpToDate(QString currentVersion) override { m_recorded->calls << "upToDate " + currentVersion; }
    QCoro::Task<bool> offerUpdate(UpdateOffer offer) override
    {
        m_recorded->calls << "offer " + offer.version;
        m_recorded->offer = offer;
        if (m_recorded->holdOfferMs > 0)
            co_await QCoro::sleepFor(std::chrono::milliseconds(m_recorded->holdOfferMs));
        co_return m_recorded->download;
    }
    void showDownloadProgress(QString version, qint64, std::function<void()> onCancel) override
    {
        m_recorded->calls << "progress " + version;
        m_cancel = std::move(onCancel);
    }
    void updateDownloadProgress(qint64 received, qint64) override
    {
        m_recorded->lastProgress = received;
        if (m_recorded->cancelOnProgress)
            m_cancel();
    }
    void closeDownloadProgress() override { m_recorded->calls << QStringLiteral("progress closed"); }
    void showError(QString message) override { m_recorded->calls << "error " + message; }
    QCoro::Task<bool> offerInstall(QString version) override
    {
        m_recorded->calls << "install " + version;
        co_return m_recorded->install;
    }
    void bringForward() override { m_recorded->calls << QStringLiteral("forward"); }

private:
    Recorded *m_recorded;
    std::function<void()> m_cancel;
};

AppConfig configFrom(const QString &envText)
{
    DotEnv env;
    env.loadFromText(envText);
    return AppConfig::fromEnv(env);
}

// An update service over recorded dialogs and opener.
struct Updates {
    AppConfig config;
    RecordingToast toasts;
    Recorded recorded;
    std::unique_ptr<UpdateService> service;

    explicit Updates(AppConfig configured, std::unique_ptr<UpdateDialogs> dialogs = nullptr)
        : config(std::move(configured))
    {
        if (!dialogs)
            dialogs = std::make_unique<RecordingDialogs>(&recorded);
        service = std::make_unique<UpdateService>(
            &config, &toasts, std::move(dialogs), std::make_unique<RecordingOpener>(&recorded.opened));
        service->framework()->setQuitAction([this] { ++recorded.quits; });
    }
    UpdateFramework *framework() const { return service->framework(); }
};

QString logLine(const QString &message)
{
    return QStringLiteral("[AppLogger][buffered] ") + message;
}

// Every file below the update downloads folder.
QStringList downloadedFiles()
{
    QStringList files;
    QDirIterator it(UpdatePackageFetcher::defaultFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

// An Ed25519 key pair of the test's own, to sign feed items as a publisher would.
class TestKey {
public:
    TestKey()
        : m_public(crypto_sign_PUBLICKEYBYTES, Qt::Uninitialized)
        , m_secret(crypto_sign_SECRETKEYBYTES, Qt::Uninitialized)
    {
        QVERIFY(sodium_init() >= 0);
        crypto_sign_keypair(
            reinterpret_cast<unsigned char *>(m_public.data()), reinterpret_cast<unsigned char *>(m_secret.data()));
    }
    QString publicKey() const { return QString::fromLatin1(m_public.toBase64()); }
    QByteArray sign(const QByteArray &text) const
    {
        QByteArray signature(crypto_sign_BYTES, Qt::Uninitialized);
        crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
            reinterpret_cast<const unsigned char *>(text.constData()), static_cast<unsigned long long>(text.size()),
            reinterpret_cast<const unsigned char *>(m_secret.constData()));
        return signature.toBase64();
    }

private:
    QByteArray m_public;
    QByteArray m_secret;
};

int modeOf(const QString &path)
{
    struct stat info { };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

void click(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

} // namespace

class UpdatesTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<DevServer> m_server;

    QString feedUrl() const { return m_server->baseUrl() + QStringLiteral("/updates/appcast.xml"); }
    // The feed without a key: updates are off.
    AppConfig withFeed() const { return configFrom(QStringLiteral("UPDATE_FEED_URL=") + feedUrl()); }
    // The key the server signs its releases with.
    QString serverKey() const
    {
        return m_server->control("GET", QStringLiteral("/updates"))
            .value("package")
            .toObject()
            .value("public_key")
            .toString();
    }
    // The feed with the key the server signs its releases with (or another key's text).
    AppConfig withKey(QString key = {}) const
    {
        if (key.isEmpty())
            key = serverKey();
        return configFrom(QStringLiteral("UPDATE_FEED_URL=%1\nUPDATE_PUBLIC_KEY=%2").arg(feedUrl(), key));
    }
    // What the feed offers; the other settings go back to a plain release for this system, the
    // package and the item signed by the server.
    QJsonObject offer(const QString &version, const QJsonObject &changes = {})
    {
        QJsonObject body {{"version", version}, {"short_version", ""}, {"sha256", true}, {"length_offset", 0},
            {"wrong_sha256", false}, {"ed_signature", true}, {"wrong_ed_signature", false},
            {"os", operatingSystemName()}, {"item_signature", true}, {"rewritten_attributes", QJsonObject {}}};
        for (auto it = changes.begin(); it != changes.end(); ++it)
            body.insert(it.key(), it.value());
        return m_server->control("POST", QStringLiteral("/updates"), body);
    }

private slots:
    void initTestCase()
    {
        m_server = std::make_unique<DevServer>();
        QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorText()));
        QDir().mkpath(screenshotsDir());
    }
    void init()
    {
        ServiceRegistry::instance().clear();
        m_server->clearFaults();
        QDir(UpdatePackageFetcher::defaultFolder()).removeRecursively();
        QFile::remove(UpdateScheduler::defaultRecordPath());
    }
    void cleanupTestCase()
    {
        ServiceRegistry::instance().clear();
        m_server.reset();
    }

    void versionsCompareByNumericSegments_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        QTest::newRow("1.10 after 1.9") << "1.10"
                                        << "1.9" << 1;
        QTest::newRow("missing segments are zero") << "1.2"
                                                   << "1.2.0" << 0;
        QTest::newRow("a longer version is newer") << "1.2.0.1"
                                                   << "1.2" << 1;
        QTest::newRow("major wins") << "2.0"
                                    << "1.99.99" << 1;
        QTest::newRow("pre-release before release") << "1.2.0-beta"
                                                    << "1.2.0" << -1;
        QTest::newRow("huge segment") << "1.99999999999999999999999"
                                      << "1.2" << 1;
    }
    void versionsCompareByNumericSegments()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        QCOMPARE(AppVersion::compare(a, b), order);
        QCOMPARE(AppVersion::compare(b, a), -order);
    }

    void releasesCompareLikeWithLike_data()
    {
        QTest::addColumn<QString>("shortVersion"); // of the release; "" when it has none
        QTest::addColumn<QString>("build"); // its sparkle:version
        QTest::addColumn<bool>("newer"); // than version 1.4.2, build 318
        QTest::newRow("higher version") << "1.5.0"
                                        << "300" << true;
        QTest::newRow("lower version, higher build") << "1.4.1"
                                                     << "999" << false;
        QTest::newRow("same version, higher build") << "1.4.2"
                                                    << "319" << true;
        QTest::newRow("same version and build") << "1.4.2"
                                                << "318" << false;
        QTest::newRow("build only, higher") << ""
                                            << "319" << true;
        QTest::newRow("build only, written as a version") << ""
                                                          << "1.5.0" << false;
    }
    // A feed's build number is compared with the app's build number, its short version with the
    // app's version, never one with the other.
    void releasesCompareLikeWithLike()
    {
        QFETCH(QString, shortVersion);
        QFETCH(QString, build);
        QFETCH(bool, newer);
        AppcastItem item;
        item.version = build;
        item.shortVersion = shortVersion;
        QCOMPARE(AppcastReader::isNewerThan(item, {QStringLiteral("1.4.2"), QStringLiteral("318")}), newer);
    }

    void readerKeepsOnlyReleasesItCanTrust_data()
    {
        QTest::addColumn<QString>("items");
        QTest::addColumn<QString>("newest"); // "" when nothing is offered
        QTest::addColumn<QString>("error"); // part of the error text; "" when none
        const QString ok = QStringLiteral("<enclosure url=\"p/%1.zip\" length=\"10\" sparkle:version=\"%1\" "
                                          "sparkle:shortVersionString=\"%1\" sparkle:os=\"%2\"/>")
                               .arg("%1", operatingSystemName());
        // An enclosure for this system with a short version and the given attributes.
        const auto here = [](const QString &attributes) {
            return QStringLiteral("<item><enclosure sparkle:shortVersionString=\"1\" sparkle:os=\"%1\" %2/></item>")
                .arg(operatingSystemName(), attributes);
        };
        QTest::newRow("newest of several, relative address")
            << "<item>" + ok.arg("1.9") + "</item><item>" + ok.arg("1.10") + "</item><item>" + ok.arg("1.2") + "</item>"
            << "1.10"
            << "";
        QTest::newRow("news item without a package") << "<item><title>News</title></item>"
                                                     << ""
                                                     << "";
        QTest::newRow("version as an element")
            << "<item><sparkle:version>3.0</sparkle:version><sparkle:shortVersionString>3</sparkle:shortVersionString>"
               "<enclosure url=\"https://x.test/a.zip\" length=\"5\" sparkle:os=\""
                + operatingSystemName() + "\"/></item>"
            << "3.0"
            << "";
        QTest::newRow("no length") << here("url=\"a.zip\" sparkle:version=\"2\"") << ""
                                   << "no valid length";
        QTest::newRow("script address") << here("url=\"javascript:alert(1)\" length=\"5\" sparkle:version=\"2\"") << ""
                                        << "not a web address";
        QTest::newRow("malformed sha256")
            << here("url=\"a.zip\" length=\"5\" sparkle:version=\"2\" sha256=\"abc\"") << ""
            << "SHA-256";
        QTest::newRow("cut short") << "<item><enclosure url=\"a.zip\" length=\"5\""
                                   << ""
                                   << "cannot be read";
        QTest::newRow("a malformed release beside a good one")
            << here("url=\"a.zip\" sparkle:version=\"9\"") + "<item>" + ok.arg("1.2") + "</item>"
            << "1.2"
            << "";
        QTest::newRow("plain http package")
            << here("url=\"http://x.test/a.zip\" length=\"5\" sparkle:version=\"2\"") << ""
            << "https";
        QTest::newRow("plain http package on loopback")
            << here("url=\"http://127.0.0.1:9/a.zip\" length=\"5\" sparkle:version=\"2\"") << "2"
            << "";
        QTest::newRow("announced beyond 2 GiB")
            << here("url=\"a.zip\" length=\"2147483649\" sparkle:version=\"2\"") << ""
            << "2 GiB";
        QTest::newRow("another operating system's release is left out")
            << "<item><enclosure url=\"w.zip\" length=\"5\" sparkle:version=\"9\" sparkle:os=\"windows\"/></item>"
               "<item>"
                + ok.arg("1.2") + "</item>"
            << "1.2"
            << "";
        QTest::newRow("only another operating system's releases")
            << "<item><enclosure url=\"w.zip\" length=\"5\" sparkle:version=\"9\" sparkle:os=\"windows\"/></item>"
            << ""
            << "";
        QTest::newRow("a release that names no operating system is left out")
            << "<item><enclosure url=\"setup.exe\" length=\"5\" sparkle:version=\"9\" "
               "sparkle:shortVersionString=\"9\"/></item><item>"
                + ok.arg("1.2") + "</item>"
            << "1.2"
            << "";
        QTest::newRow("a huge build without a short version beside a newer release")
            << "<item><enclosure url=\"old.zip\" length=\"5\" sparkle:version=\"99999999999\" sparkle:os=\""
                + operatingSystemName() + "\"/></item><item>" + ok.arg("1.2") + "</item>"
            << "1.2"
            << "";
        QTest::newRow("only a release without a short version") << "<item><enclosure url=\"a.zip\" length=\"5\" "
                                                                   "sparkle:version=\"2\" sparkle:os=\""
                + operatingSystemName() + "\"/></item>"
                                                                << ""
                                                                << "no short version";
    }
    void readerKeepsOnlyReleasesItCanTrust()
    {
        QFETCH(QString, items);
        QFETCH(QString, newest);
        QFETCH(QString, error);
        const QByteArray xml = ("<?xml version=\"1.0\"?><rss version=\"2.0\" "
                                "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel>"
            + items + "</channel></rss>")
                                   .toUtf8();
        const QUrl feed(QStringLiteral("https://updates.vantle.test/feed/appcast.xml"));
        QList<AppcastItem> parsed;
        try {
            parsed = AppcastReader::parse(xml, feed);
        } catch (const std::exception &caught) {
            QVERIFY2(!error.isEmpty(), qPrintable(errorText(caught)));
            QVERIFY2(errorText(caught).contains(error), qPrintable(errorText(caught)));
            return;
        }
        QVERIFY2(error.isEmpty(), "the feed was read");
        const std::optional<AppcastItem> best = AppcastReader::newest(parsed);
        QCOMPARE(best ? best->version : QString(), newest);
        if (newest == QLatin1String("1.10"))
            QCOMPARE(best->packageUrl, QUrl(QStringLiteral("https://updates.vantle.test/feed/p/1.10.zip")));
    }

    void scheduleFollowsTheConfiguredInterval_data()
    {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<int>("interval");
        QTest::newRow("600: hourly") << "600" << 3600;
        QTest::newRow("0: none") << "0" << 0;
        QTest::newRow("86400: daily") << "86400" << 86400;
        QTest::newRow("negative: none") << "-5" << 0;
        QTest::newRow("just below an hour") << "3599" << 3600;
        QTest::newRow("not a number: hourly") << "soon" << 3600;
        QTest::newRow("a year, beyond one QTimer") << "31536000" << 31536000;
    }
    void scheduleFollowsTheConfiguredInterval()
    {
        QFETCH(QString, configured);
        QFETCH(int, interval);
        Updates updates(configFrom(QStringLiteral("UPDATE_FEED_URL=  %1  \nUPDATE_PUBLIC_KEY=%2\n"
                                                  "APP_UPDATE_CHECK_INTERVAL_SECONDS=%3")
                                       .arg(feedUrl(), serverKey(), configured)));
        const QStringList lines = consoleLinesOf([&] { settle(updates.service->init()); });
        QVERIFY2(lines.contains(
                     logLine(QStringLiteral("UpdateService.init configured {intervalSeconds: %1}").arg(interval))),
            qPrintable(lines.join('\n')));
        QCOMPARE(updates.framework()->feedUrl(), QUrl(feedUrl()));
        QCOMPARE(updates.framework()->scheduledCheckInterval(), interval);
        QCOMPARE(updates.framework()->hasScheduledChecks(), interval > 0);
    }

    void withoutAFeedUpdatesAreNotConfigured_data()
    {
        QTest::addColumn<QString>("env");
        QTest::newRow("absent") << "";
        QTest::newRow("blanks only") << "UPDATE_FEED_URL=   ";
    }
    void withoutAFeedUpdatesAreNotConfigured()
    {
        QFETCH(QString, env);
        Updates updates(configFrom(env));
        const QStringList lines = consoleLinesOf([&] { settle(updates.service->init()); });
        QCOMPARE(
            lines, QStringList {logLine(QStringLiteral("UpdateService.init skipped: UPDATE_FEED_URL not set {}"))});
        QVERIFY(!updates.framework()->hasScheduledChecks());
        settle(updates.service->checkForUpdatesManually());
        QCOMPARE(updates.toasts.shown, QStringList {QStringLiteral("error: Updates are not configured.")});
        QVERIFY(updates.recorded.calls.isEmpty());
    }

    void aFeedThatIsNoHttpsAddressFailsInit_data()
    {
        QTest::addColumn<QString>("feed");
        QTest::newRow("a file") << "file:///etc/passwd";
        QTest::newRow("plain http to another host") << "http://updates.vantle.test/appcast.xml";
    }
    void aFeedThatIsNoHttpsAddressFailsInit()
    {
        QFETCH(QString, feed);
        Updates updates(configFrom(QStringLiteral("UPDATE_FEED_URL=%1\nUPDATE_PUBLIC_KEY=%2").arg(feed, serverKey())));
        const QStringList lines = consoleLinesOf([&] { settle(updates.service->init()); });
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(logLine(QStringLiteral("UpdateService.init failed {error: Exception: "))),
            qPrintable(lines.first()));
        QVERIFY(lines.first().endsWith(QStringLiteral("stack: UpdateService.init}")));
        QVERIFY(!updates.framework()->hasScheduledChecks());
    }

    void manualCheckOffersOnlyANewerVersion_data()
    {
        QTest::addColumn<QString>("latest");
        QTest::addColumn<QString>("shown");
        QTest::newRow("newer") << "99.0.0"
                               << "offer 99.0.0";
        QTest::newRow("equal") << kAppVersion << "upToDate " + kAppVersion;
        QTest::newRow("equal, written longer") << kAppVersion + ".0"
                                               << "upToDate " + kAppVersion;
        QTest::newRow("older") << "0.0.1"
                               << "upToDate " + kAppVersion;
    }
    void manualCheckOffersOnlyANewerVersion()
    {
        QFETCH(QString, latest);
        QFETCH(QString, shown);
        offer(latest);
        Updates updates(withKey());
        updates.recorded.download = false;
        settle(updates.service->init());
        settle(updates.service->checkForUpdatesManually());
        QCOMPARE(updates.recorded.calls, QStringList {shown});
        QVERIFY(updates.toasts.shown.isEmpty());
        if (shown.startsWith(QLatin1String("offer"))) {
            QCOMPARE(updates.recorded.offer.currentVersion, kAppVersion);
            QVERIFY(updates.recorded.offer.releaseNotes.contains(QStringLiteral("Faster uploads of large sites.")));
            QVERIFY(!updates.recorded.offer.releaseNotes.contains(QLatin1Char('<')));
            QCOMPARE(updates.recorded.offer.releaseNotesUrl.path(), "/updates/release-notes/" + latest + ".html");
        }
        QVERIFY(downloadedFiles().isEmpty());
    }

    void brokenFeedCannotBeChecked_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QString>("feed"); // empty: the server's feed
        QTest::newRow("server error") << QJsonObject {{"status", 500}} << "";
        QTest::newRow("not a feed") << QJsonObject {{"status", 200}, {"body", "<html><body>Hi</body></html>"}} << "";
        QTest::newRow("cut short") << QJsonObject {{"status", 200}, {"body", "<rss version=\"2.0\"><channel><item>"}}
                                   << "";
        QTest::newRow("release without a length") << QJsonObject {{"status", 200},
            {"body",
                "<rss version=\"2.0\"><channel><item><enclosure url=\"/p.zip\" version=\"99\" "
                "shortVersionString=\"99\" os=\""
                    + operatingSystemName() + "\"/></item></channel></rss>"}}
                                                  << "";
        QTest::newRow("connection lost") << QJsonObject {{"drop", true}} << "";
        QTest::newRow("not a web address") << QJsonObject {} << "ftp://updates.vantle.test/appcast.xml";
    }
    void brokenFeedCannotBeChecked()
    {
        QFETCH(QJsonObject, fault);
        QFETCH(QString, feed);
        offer(QStringLiteral("99.0.0"));
        if (!fault.isEmpty()) {
            fault.insert("method", "GET");
            fault.insert("path", "/updates/appcast.xml");
            fault.insert("content_type", "application/rss+xml");
            m_server->control("POST", QStringLiteral("/faults"), fault);
        }
        Updates updates(withKey());
        if (!feed.isEmpty())
            updates.config.updateFeedUrl = feed;
        const QStringList lines = consoleLinesOf([&] { settle(updates.service->checkForUpdatesManually()); });
        QCOMPARE(updates.toasts.shown, QStringList {QStringLiteral("error: Could not check for updates.")});
        const QString failed = logLine(QStringLiteral("UpdateService.checkForUpdatesManually failed {error: "));
        QVERIFY2(std::any_of(lines.begin(), lines.end(), [&](const QString &line) { return line.startsWith(failed); }),
            qPrintable(lines.join('\n')));
        QVERIFY(updates.recorded.calls.isEmpty());
    }

    void scheduledCheckSpeaksOnlyOfANewerVersion_data()
    {
        QTest::addColumn<QString>("latest");
        QTest::addColumn<bool>("broken");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("newer") << "99.0.0" << false << QStringList {"offer 99.0.0"};
        QTest::newRow("equal") << kAppVersion << false << QStringList {};
        QTest::newRow("broken feed") << "99.0.0" << true << QStringList {};
    }
    void scheduledCheckSpeaksOnlyOfANewerVersion()
    {
        QFETCH(QString, latest);
        QFETCH(bool, broken);
        QFETCH(QStringList, shown);
        offer(latest);
        if (broken)
            m_server->failNext("GET", QStringLiteral("/updates/appcast.xml"), 500);
        Updates updates(withKey());
        updates.recorded.download = false;
        settle(updates.service->init());
        const QStringList lines = consoleLinesOf([&] { settle(updates.framework()->checkForUpdatesInBackground()); });
        QCOMPARE(updates.recorded.calls, shown);
        QVERIFY(updates.toasts.shown.isEmpty());
        if (broken)
            QVERIFY2(lines.filter(QStringLiteral("UpdateFramework.scheduled check failed")).size() == 1,
                qPrintable(lines.join('\n')));
    }

    void scheduledChecksRunOnTheTimer()
    {
        offer(QStringLiteral("99.0.0"));
        Updates updates(withKey());
        updates.recorded.download = false;
        settle(updates.service->init());
        // The service never schedules more often than hourly; the framework itself takes any interval.
        updates.framework()->setScheduledCheckInterval(1);
        QTRY_VERIFY_WITH_TIMEOUT(!updates.recorded.calls.isEmpty(), 10000);
        QCOMPARE(updates.recorded.calls.first(), QStringLiteral("offer 99.0.0"));
        updates.framework()->setScheduledCheckInterval(0);
        QVERIFY(!updates.framework()->hasScheduledChecks());
    }

    void aVerifiedPackageIsHandedToTheSystem_data()
    {
        QTest::addColumn<QJsonObject>("feed");
        QTest::addColumn<bool>("install");
        QTest::newRow("signed") << QJsonObject {} << true;
        QTest::newRow("a short version of words") << QJsonObject {{"short_version", "99 (spring)"}} << true;
        QTest::newRow("without the package's own signature") << QJsonObject {{"ed_signature", false}} << true;
        QTest::newRow("install later") << QJsonObject {} << false;
    }
    // "Install and Relaunch" hands the package to the system and ends the app, so its installer
    // can replace it.
    void aVerifiedPackageIsHandedToTheSystem()
    {
        QFETCH(QJsonObject, feed);
        QFETCH(bool, install);
        const QJsonObject state = offer(QStringLiteral("99.0.0"), feed);
        const QString shownVersion = feed.value("short_version").toString(QStringLiteral("99.0.0"));
        Updates updates(withKey());
        updates.recorded.install = install;
        const QStringList lines = consoleLinesOf([&] { settle(updates.service->checkForUpdatesManually()); });

        QCOMPARE(updates.recorded.calls,
            QStringList(
                {"offer " + shownVersion, "progress " + shownVersion, "progress closed", "install " + shownVersion}));
        const qint64 length = state.value("package").toObject().value("length").toInteger();
        QCOMPARE(updates.recorded.lastProgress, length);
        const QStringList files = downloadedFiles();
        QCOMPARE(files.size(), 1);
        const QString package = files.first();
        QCOMPARE(QFileInfo(package).fileName(), QStringLiteral("VantleSync-99.0.0.zip"));
        QCOMPARE(modeOf(package), 0600);
        QCOMPARE(modeOf(QFileInfo(package).path()), 0700);
        QFile file(package);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), m_server->get(QStringLiteral("/updates/VantleSync-99.0.0.zip")).body);
        QCOMPARE(updates.recorded.opened, install ? QList<QUrl> {QUrl::fromLocalFile(package)} : QList<QUrl> {});
        QCOMPARE(updates.recorded.quits, install ? 1 : 0);
        QVERIFY(updates.toasts.shown.isEmpty());
        Q_UNUSED(lines);
    }

    void aFeedIsTrustedOnlyAsItsPublisherSignedIt_data()
    {
        QTest::addColumn<QJsonObject>("feed");
        QTest::addColumn<QString>("signer"); // of the item: "server", or "test" (a key of this test's)
        QTest::addColumn<QString>("appKey"); // the key the app checks with: "server" or "test"
        // "up to date", "installed", "not checked" (the feed is refused whole), or the refusal's words
        QTest::addColumn<QString>("outcome");
        const QString here = operatingSystemName();
        const QString otherDigest
            = QCryptographicHash::hash(QByteArrayLiteral("other bytes"), QCryptographicHash::Sha256).toHex();
        const auto rewritten = [](const QJsonObject &attributes, QJsonObject feed = {}) {
            feed.insert("rewritten_attributes", attributes);
            return feed;
        };
        QTest::newRow("an old release announced as a new one")
            << rewritten({{"version", "99.0.0"}, {"shortVersionString", "99.0.0"}}, {{"version", "0.0.1"}}) << "server"
            << "server"
            << "up to date";
        QTest::newRow("an old release announced with a huge build and no short version")
            << rewritten({{"version", "99999999999"}, {"shortVersionString", ""}}, {{"version", "0.0.1"}}) << "server"
            << "server"
            << "not checked";
        QTest::newRow("another length") << rewritten({{"length", "1"}}) << "server"
                                        << "server"
                                        << "up to date";
        QTest::newRow("another package digest") << rewritten({{"sha256", otherDigest}}) << "server"
                                                << "server"
                                                << "up to date";
        QTest::newRow("signed for no system") << QJsonObject {{"os", ""}} << "server"
                                              << "server"
                                              << "up to date";
        QTest::newRow("signed for another system") << QJsonObject {{"os", "windows"}} << "server"
                                                   << "server"
                                                   << "up to date";
        QTest::newRow("another system's release announced for this one")
            << rewritten({{"os", here}}, {{"os", "windows"}}) << "server"
            << "server"
            << "up to date";
        QTest::newRow("the package signed, the item not") << QJsonObject {{"item_signature", false}} << "server"
                                                          << "server"
                                                          << "up to date";
        QTest::newRow("the item signed by another key") << QJsonObject {} << "test"
                                                        << "server"
                                                        << "up to date";
        QTest::newRow("signed for an older version than this one") << QJsonObject {{"version", "0.0.1"}} << "server"
                                                                   << "server"
                                                                   << "up to date";
        QTest::newRow("the package's own signature of other bytes")
            << QJsonObject {{"wrong_ed_signature", true}} << "server"
            << "server"
            << "signature does not match";
        // The signed text as the feed's format describes it, signed here: the format, not only
        // the server's and the app's agreement on it.
        QTest::newRow("the item signed by the key the app carries") << QJsonObject {{"ed_signature", false}} << "test"
                                                                    << "test"
                                                                    << "installed";
    }
    // A release is offered only when its publisher signed what the feed claims of it (version,
    // build, system, length, package digest) and it is newer than this build; a package that
    // then does not match is never installed.
    void aFeedIsTrustedOnlyAsItsPublisherSignedIt()
    {
        QFETCH(QJsonObject, feed);
        QFETCH(QString, signer);
        QFETCH(QString, appKey);
        QFETCH(QString, outcome);
        const QJsonObject state = offer(QStringLiteral("99.0.0"), feed);
        TestKey testKey;
        if (signer == "test") {
            const QJsonObject package = state.value("package").toObject();
            const QByteArray text = QByteArrayLiteral("vantle-update-item 1\nversion 99.0.0\nbuild 99.0.0\nos ")
                + operatingSystemName().toUtf8() + "\nlength " + QByteArray::number(package.value("length").toInteger())
                + "\nsha256 " + package.value("sha256").toString().toLatin1() + "\n";
            QJsonObject attributes = feed.value("rewritten_attributes").toObject();
            attributes.insert("itemSignature", QString::fromLatin1(testKey.sign(text)));
            m_server->control("POST", QStringLiteral("/updates"), {{"rewritten_attributes", attributes}});
        }
        Updates updates(withKey(appKey == "test" ? testKey.publicKey() : QString()));
        settle(updates.service->checkForUpdatesManually());
        const QString calls = updates.recorded.calls.join('\n');
        if (outcome == "up to date") {
            QCOMPARE(updates.recorded.calls, QStringList {"upToDate " + kAppVersion});
        } else if (outcome == "not checked") {
            QCOMPARE(updates.recorded.calls, QStringList {});
            QCOMPARE(updates.toasts.shown, QStringList {QStringLiteral("error: Could not check for updates.")});
        } else if (outcome == "installed") {
            QCOMPARE(updates.recorded.calls,
                QStringList({"offer 99.0.0", "progress 99.0.0", "progress closed", "install 99.0.0"}));
            QCOMPARE(updates.recorded.opened.size(), 1);
            return;
        } else {
            QCOMPARE(
                updates.recorded.calls.mid(0, 3), QStringList({"offer 99.0.0", "progress 99.0.0", "progress closed"}));
            QVERIFY2(updates.recorded.calls.last().contains(outcome), qPrintable(calls));
        }
        QVERIFY(updates.recorded.opened.isEmpty());
        QVERIFY(downloadedFiles().isEmpty());
    }

    void updatesNeedTheBuildsKey_data()
    {
        QTest::addColumn<QString>("key"); // UPDATE_PUBLIC_KEY; "" for none
        QTest::addColumn<QString>("initLine");
        QTest::addColumn<QStringList>("dialogs");
        QTest::addColumn<QStringList>("toasts");
        QTest::newRow("none: updates are off")
            << ""
            << "UpdateService.init skipped: no update key (UPDATE_PUBLIC_KEY) in this build {}" << QStringList {}
            << QStringList {QStringLiteral("error: Updates are not configured.")};
        const QString unreadable = QStringLiteral("Updates cannot be installed: the key this app checks them with "
                                                  "(UPDATE_PUBLIC_KEY) cannot be read. Please reinstall Vantle Sync.");
        QTest::newRow("one that is no key")
            << "bm90IGEga2V5"
            << "UpdateService.init failed {error: Exception: " + unreadable + ", stack: UpdateService.init}"
            << QStringList {"error " + unreadable} << QStringList {};
        QTest::newRow("one of 31 bytes") << QString::fromLatin1(QByteArray(31, 'k').toBase64())
                                         << "UpdateService.init failed {error: Exception: " + unreadable
                + ", stack: UpdateService.init}"
                                         << QStringList {"error " + unreadable} << QStringList {};
    }
    // The feed's own SHA-256 proves nothing: without the publisher's key nothing is offered, and
    // a key that cannot be read says so instead of "up to date".
    void updatesNeedTheBuildsKey()
    {
        QFETCH(QString, key);
        QFETCH(QString, initLine);
        QFETCH(QStringList, dialogs);
        QFETCH(QStringList, toasts);
        offer(QStringLiteral("99.0.0"));
        Updates updates(key.isEmpty() ? withFeed() : withKey(key));
        const QStringList lines = consoleLinesOf([&] { settle(updates.service->init()); });
        QVERIFY2(lines.contains(logLine(initLine)), qPrintable(lines.join('\n')));
        QVERIFY(!updates.framework()->hasScheduledChecks());
        settle(updates.service->checkForUpdatesManually());
        QCOMPARE(updates.recorded.calls, dialogs);
        QCOMPARE(updates.toasts.shown, toasts);
        QVERIFY(downloadedFiles().isEmpty());
    }

    void everyRedirectIsHeldToHttpsOrLoopback_data()
    {
        QTest::addColumn<QString>("path"); // the request that redirects
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("followed");
        QTest::newRow("the feed to plain http on another host")
            << "/updates/appcast.xml"
            << "http://updates.vantle.invalid/updates/appcast.xml" << false;
        QTest::newRow("the feed to plain http on loopback") << "/updates/appcast.xml"
                                                            << "/updates/appcast.xml" << true;
        QTest::newRow("the package to plain http on another host")
            << "/updates/VantleSync-99.0.0.zip"
            << "http://updates.vantle.invalid/VantleSync-99.0.0.zip" << false;
    }
    // A feed or package on loopback may redirect, but only to https or to loopback again.
    void everyRedirectIsHeldToHttpsOrLoopback()
    {
        QFETCH(QString, path);
        QFETCH(QString, target);
        QFETCH(bool, followed);
        offer(QStringLiteral("99.0.0"));
        m_server->control("POST", QStringLiteral("/faults"),
            {{"method", "GET"}, {"path", path}, {"status", 302},
                {"redirect", target.startsWith('/') ? m_server->baseUrl() + target : target}});
        Updates updates(withKey());
        updates.recorded.install = false;
        const QStringList lines = consoleLinesOf([&] { settle(updates.service->checkForUpdatesManually()); });
        const QString all = lines.join('\n') + '\n' + updates.recorded.calls.join('\n');
        if (followed) {
            QCOMPARE(updates.recorded.calls.value(0), QStringLiteral("offer 99.0.0"));
            QCOMPARE(updates.recorded.calls.last(), QStringLiteral("install 99.0.0"));
            return;
        }
        const QString refusal = "redirects to " + target + ", which is not allowed";
        QVERIFY2(all.contains(refusal), qPrintable(all));
        QVERIFY(updates.recorded.opened.isEmpty());
        QVERIFY(downloadedFiles().isEmpty());
    }

    // The last check is kept: one that fell due while the app was not running runs at start.
    void aCheckThatFellDueRunsAtStart()
    {
        offer(QStringLiteral("99.0.0"));
        const QString record = UpdateScheduler::defaultRecordPath();
        QVERIFY(QDir().mkpath(QFileInfo(record).path()));
        const QDateTime twoHoursAgo = QDateTime::currentDateTimeUtc().addSecs(-7200);
        QFile file(record);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(twoHoursAgo.toString(Qt::ISODateWithMs).toLatin1());
        file.close();

        Updates updates(withKey());
        updates.recorded.download = false;
        settle(updates.service->init());
        QTRY_COMPARE_WITH_TIMEOUT(updates.recorded.calls, QStringList {"offer 99.0.0"}, 10000);
        QVERIFY(*updates.framework()->scheduler().lastCheck() > twoHoursAgo.addSecs(3600));
        updates.framework()->setScheduledCheckInterval(0);
    }

    // Asking again while the new-version dialog is open brings it forward.
    void aSecondCheckBringsTheOpenDialogForward()
    {
        offer(QStringLiteral("99.0.0"));
        Updates updates(withKey());
        updates.recorded.download = false;
        updates.recorded.holdOfferMs = 1500;
        auto first = updates.service->checkForUpdatesManually();
        QTRY_COMPARE(updates.recorded.calls, QStringList {"offer 99.0.0"});
        settle(updates.service->checkForUpdatesManually());
        QCOMPARE(updates.recorded.calls, QStringList({"offer 99.0.0", "forward"}));
        settle(std::move(first));
        QVERIFY(updates.toasts.shown.isEmpty());
    }

    void aPackageThatDoesNotMatchTheFeedIsRefused_data()
    {
        QTest::addColumn<QJsonObject>("feed");
        QTest::addColumn<QString>("reason");
        QTest::newRow("shorter than announced") << QJsonObject {{"length_offset", 1}} << "is not the";
        QTest::newRow("longer than announced") << QJsonObject {{"length_offset", -1}} << "larger than";
        QTest::newRow("other bytes") << QJsonObject {{"wrong_sha256", true}} << "SHA-256 checksum does not match";
    }
    void aPackageThatDoesNotMatchTheFeedIsRefused()
    {
        QFETCH(QJsonObject, feed);
        QFETCH(QString, reason);
        offer(QStringLiteral("99.0.0"), feed);
        Updates updates(withKey());
        settle(updates.service->checkForUpdatesManually());
        QCOMPARE(updates.recorded.calls.size(), 4);
        QCOMPARE(updates.recorded.calls.mid(0, 3), QStringList({"offer 99.0.0", "progress 99.0.0", "progress closed"}));
        const QString error = updates.recorded.calls.last();
        QVERIFY2(
            error.startsWith(QStringLiteral("error The update was not installed because it could not be verified: ")),
            qPrintable(error));
        QVERIFY2(error.contains(reason), qPrintable(error));
        QVERIFY(updates.recorded.opened.isEmpty());
        QVERIFY(downloadedFiles().isEmpty());
        QVERIFY(updates.toasts.shown.isEmpty());
    }

    void aDownloadThatDoesNotFinishInstallsNothing_data()
    {
        QTest::addColumn<int>("status"); // answer to the package request; 0: drop the connection
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("error"); // "" when no error dialog is due
        QTest::newRow("not found") << 404 << false << "status 404";
        QTest::newRow("connection lost") << 0 << false << "could not be downloaded";
        QTest::newRow("cancelled") << 200 << true << "";
    }
    void aDownloadThatDoesNotFinishInstallsNothing()
    {
        QFETCH(int, status);
        QFETCH(bool, cancel);
        QFETCH(QString, error);
        offer(QStringLiteral("99.0.0"));
        const QString package = QStringLiteral("/updates/VantleSync-99.0.0.zip");
        if (status == 0)
            m_server->dropNext("GET", package);
        else if (status != 200)
            m_server->failNext("GET", package, status);
        Updates updates(withKey());
        updates.recorded.cancelOnProgress = cancel;
        settle(updates.service->checkForUpdatesManually());
        QCOMPARE(updates.recorded.calls.mid(0, 3), QStringList({"offer 99.0.0", "progress 99.0.0", "progress closed"}));
        if (error.isEmpty()) {
            QCOMPARE(updates.recorded.calls.size(), 3);
        } else {
            QCOMPARE(updates.recorded.calls.size(), 4);
            QVERIFY2(
                updates.recorded.calls.last().startsWith(QStringLiteral("error The update could not be downloaded")),
                qPrintable(updates.recorded.calls.last()));
            QVERIFY2(updates.recorded.calls.last().contains(error), qPrintable(updates.recorded.calls.last()));
        }
        QVERIFY(updates.recorded.opened.isEmpty());
        QVERIFY(downloadedFiles().isEmpty());
    }

    void aboutShowsTheSpinnerUntilTheVersionIsRead()
    {
        Updates updates(configFrom({}));
        AboutPopupWidget about(updates.service.get());
        QSignalSpy loaded(&about, &AboutPopupWidget::loaded);
        // The read completes on the event loop, which has not run since the dialog was built.
        QVERIFY(about.isLoading());
        QVERIFY(!about.spinner()->isHidden());
        QVERIFY(about.details()->isHidden());
        about.show();
        QVERIFY(loaded.count() == 1 || loaded.wait());
        QVERIFY(!about.spinner()->isVisible());
        QVERIFY(about.details()->isVisible());
        const QString buildNumber = AppVersion::current().buildNumber;
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9]+$")).match(buildNumber).hasMatch(), qPrintable(buildNumber));
        QCOMPARE(about.versionLabel()->text(), QStringLiteral("Version %1 (%2)").arg(kAppVersion, buildNumber));
        QVERIFY(about.copyrightLabel()->text().contains(QString::number(QDate::currentDate().year())));
        saveInBothThemes(&about, QStringLiteral("about"));

        click(about.checkForUpdatesButton());
        QTRY_COMPARE(updates.toasts.shown, QStringList {QStringLiteral("error: Updates are not configured.")});
    }

    void aboutOpensFromThePopupService()
    {
        AppWindow window;
        Updates updates(configFrom({}));
        ServiceRegistry::instance().put<PopupService>(std::make_unique<WindowPopupService>());
        UpdateService *service = ServiceRegistry::instance().put(std::move(updates.service));
        PopupWindowDialogs(Registry::find<PopupService>()).openAbout();
        QTRY_VERIFY(window.newest<AboutPopupWidget>());
        AboutPopupWidget *about = window.newest<AboutPopupWidget>();
        QTRY_VERIFY(!about->isLoading());
        settle(untilOpen(&window.layer));
        saveInBothThemes(&window.layer, QStringLiteral("about-in-window"));
        click(about->checkForUpdatesButton());
        QTRY_COMPARE(updates.toasts.shown, QStringList {QStringLiteral("error: Updates are not configured.")});
        QCOMPARE(service, Registry::find<UpdateService>());
        // The service refers to this test's configuration and toasts: it goes before they do.
        ServiceRegistry::instance().clear();
    }

    void updateDialogsWalkThroughTheWindow()
    {
        AppWindow window;
        ServiceRegistry::instance().put<PopupService>(std::make_unique<WindowPopupService>());
        offer(QStringLiteral("99.0.0"));
        Updates updates(withKey(), std::make_unique<WindowUpdateDialogs>());
        auto checking = updates.service->checkForUpdatesManually();

        QTRY_VERIFY(window.newest<UpdatePromptPopupWidget>());
        settle(untilOpen(&window.layer));
        UpdatePromptPopupWidget *offered = window.newest<UpdatePromptPopupWidget>();
        QCOMPARE(offered->prompt().title, QStringLiteral("A new version of Vantle Desktop App is available!"));
        saveInBothThemes(&window.layer, QStringLiteral("update-new-version"));
        QList<QUrl> browsed;
        const AppConfig config;
        ServiceRegistry::instance().put(std::make_unique<UrlLauncherService>(
            &updates.toasts, &config, std::make_unique<RecordingOpener>(&browsed)));
        click(offered->notesLink());
        QTRY_COMPARE(browsed, QList<QUrl> {QUrl(m_server->baseUrl() + "/updates/release-notes/99.0.0.html")});
        click(offered->primaryButton());

        QTRY_VERIFY(window.newest<UpdatePromptPopupWidget>()
            && window.newest<UpdatePromptPopupWidget>()->prompt().title == QStringLiteral("Ready to Install"));
        settle(untilOpen(&window.layer));
        UpdatePromptPopupWidget *ready = window.newest<UpdatePromptPopupWidget>();
        QCOMPARE(ready->primaryButton()->label(), QStringLiteral("Install and Relaunch"));
        saveInBothThemes(&window.layer, QStringLiteral("update-ready-to-install"));
        click(ready->primaryButton());
        QTRY_COMPARE(updates.recorded.opened.size(), 1);
        settle(std::move(checking));
        QTRY_VERIFY(!window.newest<UpdatePromptPopupWidget>());
        // The launcher refers to this test's configuration: it goes before it does.
        ServiceRegistry::instance().clear();
    }

    void closingTheProgressDialogCancelsTheDownload()
    {
        AppWindow window;
        ServiceRegistry::instance().put<PopupService>(std::make_unique<WindowPopupService>());
        offer(QStringLiteral("99.0.0"));
        // The package answers late, so the progress dialog is still open when the person cancels.
        m_server->hangNext("GET", QStringLiteral("/updates/VantleSync-99.0.0.zip"), 1500);
        Updates updates(withKey(), std::make_unique<WindowUpdateDialogs>());
        auto checking = updates.service->checkForUpdatesManually();
        QTRY_VERIFY(window.newest<UpdatePromptPopupWidget>());
        settle(untilOpen(&window.layer));
        click(window.newest<UpdatePromptPopupWidget>()->primaryButton());
        QTRY_VERIFY(window.newest<UpdateProgressPopupWidget>());
        settle(untilOpen(&window.layer));
        click(window.newest<UpdateProgressPopupWidget>()->cancelButton());
        // A download that went on would end in the install dialog, waiting for a click.
        QTRY_VERIFY_WITH_TIMEOUT(checking.isReady(), 10000);
        settle(std::move(checking));
        QVERIFY(updates.recorded.opened.isEmpty());
        QTRY_VERIFY(!window.newest<UpdateProgressPopupWidget>());
        QTRY_VERIFY(!window.newest<UpdatePromptPopupWidget>());
        QVERIFY(downloadedFiles().isEmpty());
    }

    void updateDialogScreenshots()
    {
        UpdateProgressPopupWidget progress(QStringLiteral("2.4.0"), 48 * 1024 * 1024);
        progress.setProgress(19 * 1024 * 1024, 48 * 1024 * 1024);
        QCOMPARE(progress.amountText(), QStringLiteral("19 MB of 48 MB"));
        progress.show();
        saveInBothThemes(&progress, QStringLiteral("update-download-progress"));

        UpdatePromptPopupWidget upToDate(UpdatePrompt::upToDate(kAppVersion));
        QVERIFY(!upToDate.secondaryButton());
        upToDate.show();
        QVERIFY(QTest::qWaitForWindowExposed(&upToDate));
        // A lone button takes the row; a pair shares it in halves of one width.
        QVERIFY(upToDate.primaryButton()->width() > upToDate.width() * 3 / 4);
        UpdatePromptPopupWidget pair(UpdatePrompt::readyToInstall(QStringLiteral("2.4.0")));
        QVERIFY(pair.secondaryButton());
        pair.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pair));
        QCOMPARE(pair.secondaryButton()->width(), pair.primaryButton()->width());
        saveInBothThemes(&upToDate, QStringLiteral("update-up-to-date"));

        UpdatePromptPopupWidget error(UpdatePrompt::error(
            QStringLiteral("The update was not installed because it could not be verified: its SHA-256 checksum "
                           "does not match the update feed.")));
        error.show();
        saveInBothThemes(&error, QStringLiteral("update-error"));
    }
};

VANTLE_TEST_MAIN_WITH(QApplication, UpdatesTest)
#include "updates.test.moc"
