/*
 * Drives the app bar's controller and widget together, partly by mouse clicks on a real window and
 * partly by direct calls, and checks menus, routes, theme and sign-out. Requests go to the server
 * inside SitesWorld, while opened addresses, dialogs, navigation and toasts end up in lists that
 * the tests compare. One window and one controller serve the whole run, and init() clears the
 * recordings but not the session, route or theme. The order of the tests therefore matters:
 * signOut() comes last because it ends the session the others need.
 */
#include "app-window.h"
#include "core/auth/auth.service.h"
#include "core/feedback/app-routes.model.h"
#include "core/feedback/route-tracker.service.h"
#include "core/feedback/url-launcher.service.h"
#include "core/sites-manager/sites-manager.service.h"
#include "recording-feedback.h"
#include "recording-opener.h"
#include "settle.h"
#include "sites-world.h"
#include "test-environment.h"
#include "ui/app-bar/app-bar-buttons.widget.h"
#include "ui/app-bar/my-app-bar.controller.h"
#include "ui/app-bar/my-app-bar.widget.h"
#include "ui/controls/dropdown-overlay/dropdown-menu.widget.h"
#include "ui/controls/dropdown-overlay/dropdown-overlay.widget.h"
#include "ui/controls/text/text-label.widget.h"
#include "ui/theme/current-theme.h"
#include "ui/theme/theme.service.h"

#include <QApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>

namespace {

// The labels of the open menu's entries, separators left out.
QStringList openMenuLabels()
{
    // Asks for the menu open at this moment. With none open, or one that holds no
    // DropdownMenuWidget, the list is empty.
    QWidget *menu = DropdownOverlayWidget::openMenu();
    auto *list = menu ? menu->findChild<DropdownMenuWidget *>() : nullptr;
    if (!list)
        return {};
    // findChildren() follows the object tree, which need not match the screen, so the labels are
    // sorted by their height within the menu to read from top to bottom.
    QList<TextLabelWidget *> texts = list->findChildren<TextLabelWidget *>();
    std::sort(texts.begin(), texts.end(),
        [list](QWidget *a, QWidget *b) { return a->mapTo(list, QPoint()).y() < b->mapTo(list, QPoint()).y(); });
    QStringList labels;
    for (TextLabelWidget *text : texts)
        labels << text->text();
    return labels;
}

} // namespace

// The app bar over the real sign-in, sites manager and theme, against the reference server;
// only the system's chooser, the browser and the dialogs are recorded.
class AppBarTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SitesWorld> m_world;
    std::unique_ptr<UrlLauncherService> m_urls;
    std::unique_ptr<ThemeService> m_theme;
    std::unique_ptr<SitesManagerService> m_sites;
    // Fed by route() alone: a test changes the current route without opening a screen.
    RouteTracker m_routes;
    // The addresses that would have gone to the browser, in order. The opener writes here through
    // a pointer.
    QList<QUrl> m_opened;
    // Declared before the window, so that it is destroyed after it: the bar holds a pointer to
    // this controller.
    std::unique_ptr<MyAppBarController> m_controller;
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window as its child, so it is gone once the window is reset.
    MyAppBarWidget *m_bar = nullptr;

    void route(AppRoutes to) { m_routes.didPush(routePath(to), std::nullopt); }

    // Counts the profile requests since the server's records were last cleared, so clear them
    // before the step to be measured.
    int profileRequests()
    {
        int count = 0;
        for (const QJsonValue &request : m_world->server().requests())
            if (request.toObject().value("path").toString() == QLatin1String("/v1/users/profile"))
                ++count;
        return count;
    }

    // Both looks of the bar as it is now, once the menus' fades have ended.
    void screenshots(const QString &name)
    {
        QTest::qWait(400);
        saveInBothThemes(m_window.get(), name);
    }

    // Clicks the middle of the widget, then lets queued events run. What takes longer, such as a
    // menu opening, still has to be awaited with QTRY_VERIFY.
    void press(QWidget *widget)
    {
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        QCoreApplication::processEvents();
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_world = std::make_unique<SitesWorld>();
        QVERIFY2(m_world->isReady(), qPrintable(m_world->errorText()));
        // The opener gets the address of m_opened, so the real launcher runs right up to the point
        // where the system would take over.
        m_urls = std::make_unique<UrlLauncherService>(
            &m_world->toast, &m_world->config, std::make_unique<RecordingOpener>(&m_opened));
        m_theme = settle(ThemeService::create(m_world->preferences.get()));
        m_sites = std::make_unique<SitesManagerService>(m_world->services(), &m_world->popup, m_urls.get(),
            SitesManagerService::Periods {std::chrono::seconds(0), std::chrono::seconds(0), std::chrono::seconds(0)});
        m_controller = std::make_unique<MyAppBarController>(MyAppBarController::Services {.auth = m_world->auth,
            .navigation = &m_world->navigation,
            .popup = &m_world->popup,
            .routeTracker = &m_routes,
            .sitesManager = m_sites.get(),
            .theme = m_theme.get(),
            .toast = &m_world->toast,
            .urlLauncher = m_urls.get(),
            .folders = &m_world->folder});
        // Called before the bar is built, so the widget starts with a controller that is ready.
        m_controller->onReady();

        m_window = std::make_unique<QWidget>();
        m_window->resize(446, 300);
        m_window->setAutoFillBackground(true);
        m_bar = new MyAppBarWidget(m_controller.get(), m_window.get());
        m_bar->setGeometry(0, 0, 446, MyAppBarWidget::barHeight);
        m_window->show();
        // The tests click on widgets and ask for their visibility, which means little until the
        // window is really on the screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // Empties the recordings, so that each test can compare whole lists. Plan, route, theme and
    // session carry over from one test to the next.
    void init()
    {
        m_opened.clear();
        m_world->popup.confirmations.clear();
        m_world->popup.dialogs.clear();
        m_world->folder.calls.clear();
        m_world->navigation.calls.clear();
        m_world->toast.shown.clear();
        m_world->server().clearFaults();
        DropdownOverlayWidget::closeOpenMenu();
    }

    // Takes things down from the outside in: the open menu, the window with the bar, the
    // controller the bar points to, and last the sites manager, once its running work has ended.
    void cleanupTestCase()
    {
        DropdownOverlayWidget::closeOpenMenu();
        m_window.reset();
        m_controller.reset();
        settle(m_sites->whenIdle());
        m_sites.reset();
    }

    void shortEmail_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("shown");
        QTest::newRow("10 characters stay") << "ab@cd.test"
                                            << "ab@cd.test";
        // One character over the limit: the first 10 stay, the final "t" goes, and three dots are
        // added.
        QTest::newRow("11 are cut") << "abc@cd.test"
                                    << "abc@cd.tes...";
        QTest::newRow("15 are cut") << "hello@world.com"
                                    << "hello@worl...";
        QTest::newRow("empty") << ""
                               << "";
    }
    void shortEmail()
    {
        QFETCH(QString, email);
        QFETCH(QString, shown);
        QCOMPARE(MyAppBarController::shortEmail(email), shown);
    }

    // The three rows cover both ends of the range and its inside: a label of 100 gives 150, an
    // empty one is held up at 130 and one of 900 is held down at 300.
    void userMenuWidth_data()
    {
        QTest::addColumn<double>("labelWidth");
        QTest::addColumn<double>("menuWidth");
        QTest::newRow("empty e-mail") << 0.0 << 130.0;
        QTest::newRow("in range") << 100.0 << 150.0;
        QTest::newRow("very long") << 900.0 << 300.0;
    }
    void userMenuWidth()
    {
        QFETCH(double, labelWidth);
        QFETCH(double, menuWidth);
        QCOMPARE(MyAppBarController::userMenuWidth(labelWidth), menuWidth);
    }

    // The add button shows on every screen of a signed-in user but the two first-run ones.
    void addMenuFollowsTheRoute()
    {
        // The button depends on the session as well as on the route, so without a signed-in user
        // the table below would test nothing.
        QVERIFY(m_controller->isLoggedIn());
        // "sites" stands between the two hidden routes so that the button has to come back as well
        // as go away.
        const QList<std::pair<AppRoutes, bool>> table {{AppRoutes::sites, true}, {AppRoutes::download, false},
            {AppRoutes::sites, true}, {AppRoutes::localFolder, false}, {AppRoutes::home, true}};
        for (const auto &[to, shown] : table) {
            route(to);
            // Checked without waiting: controller and widget have to follow the route within the
            // same call.
            QCOMPARE(m_controller->showAddMenu(), shown);
            QCOMPARE(m_bar->addMenu()->isVisibleTo(m_window.get()), shown);
        }
        // Leaves a route on which the add button shows; the next test clicks it.
        route(AppRoutes::sites);
    }

    // Pressing the avatar twice opens then closes its menu; the add button moves the one open
    // menu to itself.
    void menusOpenOneAtATime()
    {
        auto *avatar = m_bar->findChild<AvatarButton *>();
        QVERIFY(m_bar->userMenu()->isVisible());
        press(m_bar->userMenu());
        // The flag is awaited, since the menu may open only after the click has been handled.
        QTRY_VERIFY(m_controller->isUserMenuOpen.value());
        QVERIFY(avatar->menuOpen());
        // The first entry is the user's address in its shortened form, so the expected text goes
        // through the same function.
        QCOMPARE(openMenuLabels(),
            QStringList({MyAppBarController::shortEmail(DevServer::demoEmail()), "Settings", "Sign Out"}));
        screenshots(QStringLiteral("app-bar-user-menu"));
        press(m_bar->userMenu());
        QTRY_VERIFY(!m_controller->isUserMenuOpen.value());
        QVERIFY(!avatar->menuOpen());

        press(m_bar->userMenu());
        QTRY_VERIFY(m_controller->isUserMenuOpen.value());
        press(m_bar->addMenu());
        QTRY_VERIFY(m_controller->isAddMenuOpen.value());
        // Not awaited: by the time the add menu counts as open, the user menu must already be
        // closed.
        QVERIFY(!m_controller->isUserMenuOpen.value());
        QCOMPARE(openMenuLabels(), QStringList({"Download from Vantle", "Upload from Local Folder"}));
        QVERIFY(m_bar->findChild<AddButton *>()->emphasis() >= 0);
        screenshots(QStringLiteral("app-bar-add-menu"));
    }

    // The entries reach the dialogs they name.
    void menuEntries()
    {
        m_controller->onDownloadTap();
        m_controller->onAccountTap();
        // One list for both calls, so it also shows that each opened a single dialog, in the order
        // of the calls.
        QCOMPARE(m_world->popup.dialogs, QStringList({"download", "settings"}));
        settle(m_controller->openMainSiteAccountSection());
        QCOMPARE(m_opened.size(), 1);
        QVERIFY2(m_opened.first().path().endsWith("/account"), qPrintable(m_opened.first().toString()));
    }

    // At the plan's limit the limit dialog comes instead of the chooser; confirming it opens billing.
    void uploadFromLocalFolderAtTheLimit()
    {
        // Three of three sites used is already the limit. The plan changes on the server only;
        // refreshProfile() brings it to the client.
        m_world->server().setPlan({{"status", "active"}, {"sites", 3}, {"usage_sites", 3}});
        m_world->refreshProfile();
        // Prepares the answer to the dialog: confirmed.
        m_world->popup.answers = {true};
        settle(m_controller->onUploadFromLocalFolderTap());
        // An empty list proves that the chooser was never reached.
        QCOMPARE(m_world->folder.calls, QStringList());
        QCOMPARE(m_world->popup.confirmations.size(), 1);
        QCOMPARE(m_world->popup.confirmations.first().title, QStringLiteral("Website Limit Reached"));
        QCOMPARE(m_opened.size(), 1);
        QVERIFY2(m_opened.first().path().contains("/billing"), qPrintable(m_opened.first().toString()));
        QCOMPARE(m_world->navigation.calls, QStringList());

        // Below the limit a cancelled chooser leaves the screen as it was.
        m_world->server().setPlan({{"status", "active"}, {"sites", 3}, {"usage_sites", 2}});
        m_world->refreshProfile();
        // No file to hand out, which is how a cancelled chooser looks to the controller.
        m_world->folder.nextFile.reset();
        settle(m_controller->onUploadFromLocalFolderTap());
        QCOMPARE(m_world->folder.calls, QStringList({"pickFile zip"}));
        QCOMPARE(m_world->navigation.calls, QStringList());
        // Still the one dialog from the first half, as the recordings aren't cleared within a
        // test: below the limit no second one appears.
        QCOMPARE(m_world->popup.confirmations.size(), 1);
    }

    // Two quick clicks on the logo run one refresh; the logo shows the loader meanwhile.
    void logoRefreshesOnce()
    {
        m_world->server().clearRecords();
        // Holds back the next profile answer, so that the refresh is still running when the second
        // click and the direct call come.
        m_world->server().hangNext("GET", "/v1/users/profile", 600);
        QSignalSpy refreshing(m_controller.get(), &MyAppBarController::isRefreshingChanged);
        auto *logo = m_bar->findChild<LogoRefreshButton *>();
        press(logo);
        QVERIFY(m_controller->isRefreshing());
        QVERIFY(logo->isRefreshing());
        press(logo);
        // A third attempt, made directly: it has to finish without starting a refresh of its own.
        settle(m_controller->onLogoTap());
        QTRY_VERIFY(!m_controller->isRefreshing());
        // One signal for the start and one for the end; a second refresh would have added two
        // more.
        QCOMPARE(refreshing.size(), 2);
        QCOMPARE(profileRequests(), 1);
        QVERIFY(!logo->isRefreshing());
        QVERIFY(m_world->toast.shown.isEmpty());
    }

    void themeSwitchCyclesTheModes()
    {
        auto *button = m_bar->findChild<ThemeSwitchButton *>();
        const ThemeModeCustom before = m_theme->themeMode();
        press(button);
        // The click starts the switch without waiting for it, so the new mode is polled for.
        QTRY_VERIFY(m_theme->themeMode() != before);
        QVERIFY(button->icon() == m_theme->logoAsset());
        // Steps on until automatic is reached, whichever mode the click led to, so the test
        // doesn't depend on the stored theme.
        while (m_theme->themeMode() != ThemeModeCustom::automatic)
            settle(m_theme->switchTheme());
        // In automatic mode a system-wide switch to dark changes the icon with it.
        QVERIFY(button->icon() == ImageAsset::autoDarkTheme);
        // With the system light the icon is autoDarkTheme, and with the system dark it is
        // autoLightTheme. No mode is switched here, so the change can come only from the system's
        // signal.
        setSystemDark(true);
        QVERIFY(button->icon() == ImageAsset::autoLightTheme);
        // Also puts the light system back for the test that follows.
        setSystemDark(false);
        QVERIFY(button->icon() == ImageAsset::autoDarkTheme);
    }

    // Sign-out leaves for the login screen at once; the avatar goes with the session and the
    // logo then opens the main site.
    void signOut()
    {
        press(m_bar->userMenu());
        QTRY_VERIFY(m_controller->isUserMenuOpen.value());
        QWidget *menu = DropdownOverlayWidget::openMenu();
        QVERIFY(menu);
        QWidget *entry = menu->findChild<DropdownMenuWidget *>()->entry(QStringLiteral("Sign Out"));
        QVERIFY(entry);
        QTest::mouseClick(entry, Qt::LeftButton, {}, entry->rect().center());
        // Checked straight after the click, while the end of the session is awaited below: the
        // screen changes before sign-out has finished.
        QCOMPARE(m_world->navigation.calls, QStringList({"offAll"}));
        QTRY_VERIFY(!m_controller->isLoggedIn());
        QVERIFY(!m_bar->userMenu()->isVisibleTo(m_window.get()));
        // The same tap that refreshed for a signed-in user now opens one address and starts no
        // refresh.
        settle(m_controller->onLogoTap());
        QCOMPARE(m_opened.size(), 1);
        QVERIFY(!m_controller->isRefreshing());
    }
};

// The tests create real widgets, which need a QApplication rather than a plain QCoreApplication.
VANTLE_TEST_MAIN_WITH(QApplication, AppBarTest)
#include "app-bar.test.moc"
