/*
 * Plays one continuous session: sign-in, choice of the root folder, creating, downloading,
 * uploading, conflict, reordering, settings and sign-out. The slots run in the order they are
 * declared and share one window, one root folder and one server, so each starts from what the
 * previous ones left; moving, skipping or adding a step changes the counts and contents that later
 * steps expect. Input goes in through widgets and files, and results are read from the widgets,
 * the services, the disk and the server's own API. Since most effects arrive later, checks poll
 * with a time limit instead of looking once.
 */
#include "accessibility-check.h"
#include "app-window.h"
#include "contrast-check.h"
#include "core/auth/auth.service.h"
#include "core/auth/keychain.store.h"
#include "core/config/dot-env.h"
#include "core/database/database.service.h"
#include "core/feedback/navigation.service.h"
#include "core/registry/service-registry.h"
#include "core/screens/sites/sites.controller.h"
#include "core/shared-preferences/shared-preferences.service.h"
#include "core/sites-manager/sites-manager.service.h"
#include "dev-server.h"
#include "file-contents.h"
#include "file-dialog-driver.h"
#include "recording-opener.h"
#include "scripted-desktop.h"
#include "settle.h"
#include "test-environment.h"
#include "ui/app-bar/my-app-bar.controller.h"
#include "ui/app-bar/my-app-bar.widget.h"
#include "ui/app-bar/settings-popup/settings-popup.widget.h"
#include "ui/controls/button/big-button-wrapper.widget.h"
#include "ui/controls/button/button.widget.h"
#include "ui/controls/checkbox/my-checkbox.widget.h"
#include "ui/controls/dropdown-overlay/dropdown-menu.widget.h"
#include "ui/controls/dropdown-overlay/dropdown-overlay.widget.h"
#include "ui/controls/text/text-label.widget.h"
#include "ui/desktop/desktop-folder-service.gui.h"
#include "ui/main.h"
#include "ui/navigation/navigation-stack.widget.h"
#include "ui/screens/download/download-area.widget.h"
#include "ui/screens/download/download-popup/download-popup.widget.h"
#include "ui/screens/download/download.screen.h"
#include "ui/screens/home/home.screen.h"
#include "ui/screens/local-folder/local-folder.screen.h"
#include "ui/screens/sites/changes-popup/changes-popup.widget.h"
#include "ui/screens/sites/changes-popup/file-list.widget.h"
#include "ui/screens/sites/compare/compare-pages.widget.h"
#include "ui/screens/sites/compare/compare-view.widget.h"
#include "ui/screens/sites/site-row.widget.h"
#include "ui/screens/sites/site-status-icon.widget.h"
#include "ui/screens/sites/sites-download-upload-button.widget.h"
#include "ui/screens/sites/sites-list.widget.h"
#include "ui/screens/sites/sites.screen.h"
#include "ui/screens/sites/sync-conflict-popup/sync-conflict-popup.widget.h"
#include "ui/theme/theme.service.h"
#include "zip-fixture.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QJsonArray>
#include <QJsonObject>
#include <QListView>
#include <QMimeData>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Null while no menu is open or the open one holds no DropdownMenuWidget, so callers can poll it
// until the menu has appeared.
QWidget *menuEntry(const QString &label)
{
    QWidget *menu = DropdownOverlayWidget::openMenu();
    auto *list = menu ? menu->findChild<DropdownMenuWidget *>() : nullptr;
    return list ? list->entry(label) : nullptr;
}

// Clicks the first link of the label as a hand would: the pointer moves along the lines until it
// turns into the pointing hand, and clicks there.
bool clickLink(TextLabelWidget *label)
{
    // Probes a grid of points 3 pixels apart across and 4 down, starting at (1, 4). The cursor
    // shape tells where the link is, so the test needs no knowledge of the text's layout.
    for (int y = 4; y < label->height(); y += 4) {
        for (int x = 1; x < label->width(); x += 3) {
            QTest::mouseMove(label, QPoint(x, y));
            if (label->cursor().shape() == Qt::PointingHandCursor) {
                QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(x, y));
                return true;
            }
        }
    }
    // Reached when no probed point showed the pointing hand: the label has no link, or none that
    // the grid touches.
    return false;
}

} // namespace

// One person's afternoon with the app, driven through the real window with clicks, key
// presses, Qt's own file dialogs and a file dropped from the file manager, against the reference
// server. Only the browser and the system's opener of links are played.
class ScenarioTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DevServer> m_server;
    // Keeps a plain pointer to the server, set in initTestCase. Being declared after m_server, it
    // is destroyed before it.
    ScriptedBrowser m_browser;
    std::unique_ptr<QWidget> m_window;
    QTemporaryDir m_dir;

    QString root() const { return m_dir.filePath(QStringLiteral("Sites")); }

    // An empty string stands for a missing navigator, an empty stack and a top route without a
    // name alike, so the function can be polled while the shell is still being built or is between
    // routes.
    QString shellRoute() const
    {
        NavigationStackWidget *stack = NavigationStackWidget::find(QString::fromLatin1(NavigatorIds::shell));
        return stack && stack->depth() > 0 ? stack->routeNames().constLast().value_or(QString()) : QString();
    }

    // The first visible widget of the type, or null. Hidden ones are passed over, so null also
    // serves as the sign that a popup has closed, whether it was destroyed or merely hidden.
    template <typename T> T *shown() const
    {
        const QList<T *> all = m_window->findChildren<T *>();
        for (T *widget : all)
            if (widget->isVisible())
                return widget;
        return nullptr;
    }

    // Without a position the click goes to the widget's centre. QPoint(0, 0) counts as null, so it
    // means the centre too. On a null widget the check records the failure and leaves this helper
    // only; the calling test carries on with its next statement.
    void click(QWidget *widget, QPoint at = {})
    {
        QVERIFY(widget);
        QTest::mouseClick(widget, Qt::LeftButton, {}, at.isNull() ? widget->rect().center() : at);
    }

    // Once everything has settled: every control on screen can be announced by a screen reader, every
    // text reads on what is behind it in both themes, and the window is saved as "<name>.png" in the app's light theme
    // and "<name>-dark.png" in its dark one, both switched through the app bar's own theme service.
    void saveScreenshot(const QString &name)
    {
        // A fade still running would give a picture, and contrast readings, of a state nobody
        // stays in. The same wait follows each theme switch below.
        untilAnimationsEnd(m_window.get());
        const QStringList unannounced = unannouncedControls(m_window.get());
        QVERIFY2(unannounced.isEmpty(), qPrintable(unannounced.join(QLatin1Char('\n'))));
        const ThemeModeCustom mode = Registry::find<ThemeService>()->themeMode();
        QStringList unreadable;
        switchThemeModeTo(ThemeModeCustom::dark);
        untilAnimationsEnd(m_window.get());
        QVERIFY(m_window->grab().save(QDir(screenshotsDir()).filePath(name + QStringLiteral("-dark.png"))));
        for (const QString &text : lowContrastTexts(m_window.get()))
            unreadable << QStringLiteral("dark: ") + text;
        // If the app was already dark, light is forced for the second picture; any other mode is
        // used as it was. The original mode is set again afterwards, so later steps see no change.
        switchThemeModeTo(mode == ThemeModeCustom::dark ? ThemeModeCustom::light : mode);
        untilAnimationsEnd(m_window.get());
        QVERIFY(m_window->grab().save(QDir(screenshotsDir()).filePath(name + QStringLiteral(".png"))));
        for (const QString &text : lowContrastTexts(m_window.get()))
            unreadable << QStringLiteral("light: ") + text;
        switchThemeModeTo(mode);
        // Judged only after both themes were examined and the mode was put back, so one failure
        // lists the unreadable texts of both, each marked "dark: " or "light: ".
        QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(QLatin1Char('\n'))));
    }

    // The account's live sites on the service, by slug.
    QMap<QString, QJsonObject> remoteSites()
    {
        QMap<QString, QJsonObject> sites;
        // Asks the server anew at each call, which is what makes this usable inside a polling
        // check.
        const QJsonArray listed = m_server->get("/v1/sites", m_server->accessToken()).jsonArray();
        for (const QJsonValue &site : listed)
            sites.insert(site.toObject().value("slug").toString(), site.toObject());
        return sites;
    }

    SitesScreen *sitesScreen() const { return shown<SitesScreen>(); }

    // Only rows the list has built are searched, so null can mean that the screen is not shown,
    // that the site is unknown or that its row does not exist yet.
    SiteRowWidget *rowOf(const QString &slug) const
    {
        SitesScreen *screen = sitesScreen();
        if (!screen)
            return nullptr;
        for (SiteRowWidget *row : screen->list()->builtRows())
            if (row->state().site.slug() == slug)
                return row;
        return nullptr;
    }

    // The row's change indicator of that direction, with the text its tooltip shows.
    SiteChangeIndicatorWidget *indicatorOf(const QString &slug, bool remote) const
    {
        // Null when the row is missing or has no indicator for that direction. The tests rely on
        // the second case to see that no change is left.
        SiteRowWidget *row = rowOf(slug);
        if (!row)
            return nullptr;
        for (SiteChangeIndicatorWidget *indicator : row->indicators())
            if (indicator->isRemote() == remote)
                return indicator;
        return nullptr;
    }
    QString indicatorText(const QString &slug, bool remote) const
    {
        SiteChangeIndicatorWidget *indicator = indicatorOf(slug, remote);
        return indicator ? indicator->linkText() : QString();
    }

    // Empty when the service has no site with that slug, because the lookup then falls back to an
    // empty object.
    QString pidOf(const QString &slug) { return remoteSites().value(slug).value("pid").toString(); }

    // A click on the checkbox of the row showing path.
    void clickRow(QListView *list, const QString &path)
    {
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            const QModelIndex index = list->model()->index(row, 0);
            if (index.data(Qt::DisplayRole).toString() == path) {
                // The rectangle of an index is given in the viewport's coordinates, so the click
                // must go to the viewport and not to the list itself.
                click(list->viewport(), FileRowDelegate::checkboxRect(list->visualRect(index)).center());
                return;
            }
        }
        QFAIL(qPrintable("no row for " + path));
    }

    // The logo of the app bar refreshes the list and asks the service for its changes.
    void refreshFromTheLogo()
    {
        auto *bar = shown<MyAppBarWidget>();
        QVERIFY(bar);
        click(bar->findChild<QWidget *>(QStringLiteral("app-bar-logo")));
        // The sites fade while the refresh runs.
        QVERIFY(sitesScreen()->isRefreshing());
        // The refresh waits on the server, hence the long limit. The screen is checked right after
        // the controller reports the end, so both must leave the refreshing state together.
        QTRY_VERIFY_WITH_TIMEOUT(!Registry::find<MyAppBarController>()->isRefreshing(), 30000);
        QVERIFY(!sitesScreen()->isRefreshing());
    }

    // The slugs of the sites list, in its order.
    static QStringList slugs()
    {
        // Read from the manager's state rather than from widgets, so sites whose rows are not
        // built are included.
        QStringList listed;
        for (const SiteModel &site : Registry::find<SitesManagerService>()->state().sites())
            listed << site.slug();
        return listed;
    }

    // Whether the service holds exactly this content at path (compared by its MD5).
    bool remoteHolds(const QString &slug, const QString &path, const QByteArray &content)
    {
        const QString pid = remoteSites().value(slug).value("pid").toString();
        const QJsonArray files
            = m_server->get("/v1/sites/files/" + pid, m_server->accessToken()).json().value("files").toArray();
        const QString expected
            = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
        for (const QJsonValue &file : files)
            if (file.toObject().value("path").toString() == path)
                return file.toObject().value("hash").toString() == expected;
        // A path the service does not list counts as not held, so a poll goes on until the upload
        // has arrived.
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir().mkpath(root()));
        m_server = std::make_unique<DevServer>(QStringList {"--auto-approve"});
        QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorText()));
        m_browser.server = m_server.get();
        // The keychain outlives the process. Credentials left by an earlier run could sign the app
        // in at once, while the first step expects the login screen.
        settle(KeychainStore().removeAll());
        // These two exist on the server only. The bulk download later expects to be offered
        // exactly them, and the edit and conflict steps build on their contents.
        m_server->createSite("portfolio", {{"index.html", "<h1>Portfolio</h1>"}, {"style.css", "body{}"}});
        m_server->createSite("recipes", {{"index.html", "<h1>Recipes</h1>"}, {"soup.html", "<p>Soup</p>"}});

        const QString envPath = m_dir.filePath("app.env");
        QFile env(envPath);
        QVERIFY(env.open(QIODevice::WriteOnly));
        env.write((m_server->envFileText() + QStringLiteral("SYNC_CHECK_INTERVAL_SECONDS=1\n")).toUtf8());
        env.close();
        // The path has to be set and the values held by DotEnv dropped before App::main starts, so
        // that the app reads its settings from the file just written.
        qputenv("VANTLE_ENV_FILE", QFile::encodeName(envPath));
        DotEnv::instance().clear();

        m_window = std::make_unique<QWidget>();
        App::Platform platform;
        platform.window = m_window.get();
        // The openers capture this test object, or hand links to a recorder, so no real browser or
        // file manager is started.
        platform.browserOpener = [this](const QUrl &url) { return m_browser.open(url); };
        platform.handlerExecutable = qEnvironmentVariable("VANTLE_HOST");
        platform.urlOpener = [] { return std::make_unique<RecordingOpener>(); };
        platform.folderService
            = [this] { return std::make_unique<DesktopFolderService>(std::make_unique<RecordingOpener>()); };
        // Does nothing, so that a request by the app to quit cannot end the test process.
        platform.exitProcess = [](int) {};
        settle(App::main(platform));
        settle(Registry::find<AuthService>()->whenLoaded());
        // Clicks, tooltips and grabs in the following steps need a window that is really on
        // screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanupTestCase()
    {
        // Lets work that is already queued begin, so that the wait for the manager below covers it
        // as well.
        for (int turn = 0; turn < 10; ++turn)
            QCoreApplication::processEvents();
        // No pass of the sites manager may outlive it.
        settle(Registry::find<SitesManagerService>()->whenIdle());
        // The widgets are destroyed while the services are still registered; clearing the registry
        // first would take the services away from under a living window.
        m_window.reset();
        ServiceRegistry::instance().clear();
        settle(KeychainStore().removeAll());
    }

    void signInAndChooseTheRootFolder()
    {
        QTRY_COMPARE(shellRoute(), QStringLiteral("/"));
        auto *home = shown<HomeScreen>();
        QVERIFY(home);
        saveScreenshot(QStringLiteral("scenario-sign-in"));
        click(home->loginButton());
        // The click leads through the scripted browser to the server and back, so the route
        // changes only after several exchanges; hence 15 seconds instead of the default limit.
        QTRY_COMPARE_WITH_TIMEOUT(shellRoute(), QStringLiteral("/local-folder"), 15000);

        auto *folder = shown<LocalFolderScreen>();
        QVERIFY(folder);
        // The proposed folder is a choice already: Continue is on before Browse… is used.
        QTRY_VERIFY(folder->continueButton()->isEnabled());
        saveScreenshot(QStringLiteral("scenario-local-folder"));
        click(folder->browseButton());
        QVERIFY(chooseInFileDialog(root()));
        // Only the last part of the chosen path is shown: root() ends in "Sites".
        QTRY_COMPARE(folder->folderName()->text(), QStringLiteral("Sites"));
        click(folder->continueButton());
        QTRY_COMPARE(shellRoute(), QStringLiteral("/download"));
        saveScreenshot(QStringLiteral("scenario-download"));
    }

    // A ZIP dropped from the file manager becomes a new website on the service and on disk.
    void createASiteByDroppingAZip()
    {
        auto *screen = shown<DownloadScreen>();
        QVERIFY(screen);
        const QString zip = m_dir.filePath(QStringLiteral("Travel Notes.zip"));
        // One file lies in a subfolder, so the check on disk at the end also proves that folders
        // inside the archive are kept.
        QVERIFY(writeFile(zip,
            makeZip({{QStringLiteral("index.html"), "<h1>Travel</h1>"}, {QStringLiteral("css/site.css"), "h1{}"}})));
        // The drag events hold only a pointer to this object, so it has to outlive both of them.
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(zip)});
        const QPoint middle = screen->dropArea()->geometry().center();
        QDragEnterEvent enter(middle, Qt::CopyAction, &files, Qt::LeftButton, {});
        QApplication::sendEvent(screen, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(middle), Qt::CopyAction, &files, Qt::LeftButton, {});
        QApplication::sendEvent(screen, &drop);
        QTRY_COMPARE_WITH_TIMEOUT(shellRoute(), QStringLiteral("/sites"), 30000);
        // The slug comes from the archive's name: "Travel Notes.zip" becomes "travel-notes". It is
        // the only local site so far, as the two on the server have not been downloaded.
        QTRY_COMPARE_WITH_TIMEOUT(slugs(), QStringList {QStringLiteral("travel-notes")}, 30000);
        const SiteModel created = Registry::find<SitesManagerService>()->state().sites().first();
        QTRY_VERIFY_WITH_TIMEOUT(remoteSites().contains(created.slug()), 30000);
        QCOMPARE(readFile(*created.localPath() + "/css/site.css"), QByteArray("h1{}"));
    }

    // The app bar's add menu opens the bulk download; two sites are picked and downloaded.
    void bulkDownloadTwoSites()
    {
        auto *bar = shown<MyAppBarWidget>();
        QVERIFY(bar);
        QTRY_VERIFY(bar->addMenu()->isVisible());
        click(bar->addMenu());
        QTRY_VERIFY(menuEntry(QStringLiteral("Download from Vantle")));
        click(menuEntry(QStringLiteral("Download from Vantle")));
        DownloadPopupWidget *dialog = nullptr;
        // The assignment is part of the polled expression, so the pointer is looked up again on
        // each try and holds the dialog once the check passes. The same form is used for the other
        // popups.
        QTRY_VERIFY((dialog = shown<DownloadPopupWidget>()));
        QListView *list = dialog->list();
        // Two rows, portfolio and recipes: travel-notes is on the service as well but already has
        // its local copy, so it is not offered.
        QTRY_COMPARE(list->model()->rowCount(), 2);
        for (int row = 0; row < 2; ++row)
            click(list->viewport(), list->visualRect(list->model()->index(row, 0)).center());
        saveScreenshot(QStringLiteral("scenario-bulk-download"));
        click(dialog->downloadButton());
        QTRY_VERIFY_WITH_TIMEOUT(!shown<DownloadPopupWidget>(), 30000);
        // The dropped site plus the two downloaded ones make three.
        QTRY_COMPARE_WITH_TIMEOUT(Registry::find<SitesManagerService>()->state().sites().size(), 3, 30000);
        QCOMPARE(readFile(root() + "/recipes/soup.html"), QByteArray("<p>Soup</p>"));
        QCOMPARE(readFile(root() + "/portfolio/style.css"), QByteArray("body{}"));
    }

    // Two files edited on disk; the changed-files dialog, opened from the indicator's tooltip,
    // uploads the one left selected.
    void uploadOneOfTwoLocalEdits()
    {
        QVERIFY(writeFile(root() + "/recipes/soup.html", "<p>Tomato soup</p>"));
        QVERIFY(writeFile(root() + "/recipes/index.html", "<h1>Recipes!</h1>"));
        QTRY_COMPARE_WITH_TIMEOUT(indicatorText("recipes", false), QStringLiteral("2 files were changed"), 20000);
        saveScreenshot(QStringLiteral("scenario-local-changes"));

        SiteChangeIndicatorWidget *indicator = indicatorOf("recipes", false);
        // The link sits in a tooltip that exists only while the pointer rests on the indicator, so
        // the pointer has to go there before the label can be looked up.
        QTest::mouseMove(indicator, indicator->rect().center());
        QTRY_VERIFY(indicator->shownTooltip());
        auto *label = indicator->shownTooltip()->findChild<TextLabelWidget *>();
        QVERIFY(label);
        QVERIFY(clickLink(label));

        ChangesPopupWidget *dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = shown<ChangesPopupWidget>()), 15000);
        QTRY_COMPARE(dialog->fileList()->model()->rowCount(), 2);
        // Both files start out selected, so this click takes index.html out and leaves soup.html:
        // 1 of 2.
        clickRow(dialog->fileList(), QStringLiteral("index.html"));
        QTRY_COMPARE(dialog->headerLabel()->text(), QStringLiteral("Changed Files (1 of 2 selected)"));
        saveScreenshot(QStringLiteral("scenario-changes-dialog"));
        click(dialog->actionButton());

        QTRY_VERIFY_WITH_TIMEOUT(remoteHolds("recipes", "soup.html", "<p>Tomato soup</p>"), 30000);
        // The deselected file must still have its first content on the service, although the copy
        // on disk now reads "Recipes!". That remaining difference is why the indicator below falls
        // from two files to one instead of vanishing.
        QVERIFY(remoteHolds("recipes", "index.html", "<h1>Recipes</h1>"));
        QTRY_COMPARE_WITH_TIMEOUT(indicatorText("recipes", false), QStringLiteral("1 file was changed"), 20000);
    }

    // An edit made on the service shows after the logo's refresh and comes down with the big button.
    void downloadARemoteEdit()
    {
        m_server->writeRemoteFile(pidOf("portfolio"), "style.css", "body{color:teal}");
        refreshFromTheLogo();
        QTRY_COMPARE_WITH_TIMEOUT(indicatorText("portfolio", true), QStringLiteral("1 remote update was made"), 20000);
        // Clicking the indicator selects the site's remote changes, and the big button at the
        // bottom exists only while something is selected.
        click(indicatorOf("portfolio", true));
        SitesDownloadUploadButtonWidget *button = nullptr;
        QTRY_VERIFY((button = sitesScreen()->bottomButton()));
        QCOMPARE(button->title(), QStringLiteral("Download Changes"));
        // Only the start is compared; what follows the bullet is left open here.
        QVERIFY(button->subtitle().startsWith(QStringLiteral("1 file changed • ")));
        saveScreenshot(QStringLiteral("scenario-download-selected"));
        click(button);
        QTRY_COMPARE_WITH_TIMEOUT(readFile(root() + "/portfolio/style.css"), QByteArray("body{color:teal}"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!sitesScreen()->bottomButton(), 30000);
        QTRY_COMPARE(indicatorText("portfolio", true), QString());
    }

    // The same file changed on both sides, beside a plain remote edit: asking for the download
    // brings the conflict dialog, which keeps the service's version.
    void resolveAConflictKeepingRemote()
    {
        // Sets up two cases in one site: index.html differs on both sides and is a conflict, while
        // about.html is new on the service only and is not.
        QVERIFY(writeFile(root() + "/portfolio/index.html", "<h1>Mine</h1>"));
        m_server->writeRemoteFile(pidOf("portfolio"), "index.html", "<h1>Theirs</h1>");
        m_server->writeRemoteFile(pidOf("portfolio"), "about.html", "<p>About</p>");
        refreshFromTheLogo();
        QTRY_VERIFY_WITH_TIMEOUT(indicatorOf("portfolio", true), 20000);
        click(indicatorOf("portfolio", true));
        QTRY_VERIFY(sitesScreen()->bottomButton());
        click(sitesScreen()->bottomButton());

        SyncConflictPopupWidget *dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = shown<SyncConflictPopupWidget>()), 15000);
        // One row although two files changed remotely: about.html has no local counterpart to
        // clash with, so the dialog leaves it out.
        QTRY_COMPARE(dialog->fileList()->model()->rowCount(), 1);
        clickRow(dialog->fileList(), QStringLiteral("index.html"));
        saveScreenshot(QStringLiteral("scenario-conflict-dialog"));
        // Before choosing, the two versions are compared: the service's is fetched and the one
        // line that differs shows both ways; back in the list the choice made stays made.
        dialog->pages()->compareRow(0);
        QTRY_VERIFY_WITH_TIMEOUT(dialog->pages()->compareView(), 20000);
        const FileComparison compared = dialog->pages()->compareView()->comparison();
        QCOMPARE(compared.path, QStringLiteral("index.html"));
        QCOMPARE(compared.kind, FileComparison::Kind::text);
        QVERIFY(!compared.identical);
        QCOMPARE(compared.hunks.size(), 1);
        QStringList lines;
        for (const DiffLine &line : compared.hunks.first().lines)
            lines << (line.kind == DiffLine::Kind::removed        ? "-"
                             : line.kind == DiffLine::Kind::added ? "+"
                                                                  : " ")
                    + line.text;
        // The local line counts as removed and the service's as added, the direction in which
        // keeping the remote version would change the file on disk.
        QCOMPARE(lines, QStringList({"-<h1>Mine</h1>", "+<h1>Theirs</h1>"}));
        // Looking at the comparison must not write anything: the local file still has its own text
        // until the download button is clicked.
        QVERIFY(readFile(root() + "/portfolio/index.html") == "<h1>Mine</h1>");
        saveScreenshot(QStringLiteral("scenario-conflict-compare"));
        // Escape has to close the comparison alone; the checks below need the dialog and its list
        // to be still there.
        QTest::keyClick(dialog->pages()->compareView()->backButton(), Qt::Key_Escape);
        QTRY_VERIFY(!dialog->pages()->compareView());
        QVERIFY(dialog->fileList()->isVisible());
        click(dialog->downloadButton());
        QTRY_COMPARE_WITH_TIMEOUT(readFile(root() + "/portfolio/index.html"), QByteArray("<h1>Theirs</h1>"), 30000);
        QVERIFY(remoteHolds("portfolio", "index.html", "<h1>Theirs</h1>"));
        // The plain remote edit is still there to download.
        QTRY_COMPARE_WITH_TIMEOUT(indicatorText("portfolio", true), QStringLiteral("1 remote update was made"), 20000);
        // With index.html on disk now equal to the service's, no local change is left, so the
        // indicator for that direction disappears altogether.
        QTRY_VERIFY_WITH_TIMEOUT(!indicatorOf("portfolio", false), 20000);
    }

    // The first row goes to the end, dragged by its handle; the order is kept in the database.
    void reorderByDragging()
    {
        SitesScreen *screen = sitesScreen();
        // The site still selected from the download is let go by its checkbox.
        for (SiteRowWidget *row : screen->list()->builtRows())
            if (row->state().selected)
                click(row->checkbox());
        QTRY_VERIFY(!screen->bottomButton());
        const QStringList before = slugs();
        QCOMPARE(before.size(), 3);
        SiteRowWidget *dragged = rowOf(before.first());
        QWidget *viewport = screen->list()->viewport();
        // Takes the pointer off the list first, so that the next move really enters the row. The
        // drag handle is shown only for a row under the pointer.
        QTest::mouseMove(shown<MyAppBarWidget>(), QPoint(5, 5));
        QTest::mouseMove(dragged, dragged->rect().center());
        QTRY_VERIFY(dragged->handle()->isShown());
        SiteDragHandleWidget *handle = dragged->handle();
        const QPoint start = handle->mapTo(viewport, handle->rect().center());
        // The handle may move along with the row being dragged, so positions are kept in viewport
        // coordinates and converted to the handle's own at the moment of each event.
        const auto onHandle = [handle, viewport](QPoint inList) { return handle->mapFrom(viewport, inList); };
        QTest::mousePress(handle, Qt::LeftButton, {}, onHandle(start));
        // From about the middle of the first row (0.5), 2.6 rows further down is 3.1, just past
        // the end of the third and last row.
        const int distance = int(SiteRowWidget::rowHeight * 2.6);
        // Ten small moves instead of one jump, each about a quarter of a row, so the list sees the
        // row pass its neighbours as in a real drag.
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(handle, onHandle(start + QPoint(0, distance * step / 10)));
        // Puts the system's pointer where the events say it is, for any code that asks for the
        // global cursor position instead of reading the event.
        QCursor::setPos(viewport->mapToGlobal(start + QPoint(0, distance)));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, onHandle(start + QPoint(0, distance)));

        const QStringList after {before[1], before[2], before[0]};
        QTRY_COMPARE(slugs(), after);
        // The order changes in memory before it is certain to be stored, so the database is read
        // only once the manager has nothing left to do.
        settle(Registry::find<SitesManagerService>()->whenIdle());
        QStringList stored;
        for (const SiteModel &site : settle(Registry::find<DatabaseService>()->getAllSites()))
            stored << site.slug();
        QCOMPARE(stored, after);
        saveScreenshot(QStringLiteral("scenario-sites"));
    }

    // "Upload from Local Folder" in the add menu: the ZIP chosen in the file dialog becomes a new site.
    void uploadASiteFromALocalZip()
    {
        const QString zip = m_dir.filePath(QStringLiteral("Garden Diary.zip"));
        QVERIFY(writeFile(zip, makeZip({{QStringLiteral("index.html"), "<h1>Garden</h1>"}})));
        auto *bar = shown<MyAppBarWidget>();
        click(bar->addMenu());
        QTRY_VERIFY(menuEntry(QStringLiteral("Upload from Local Folder")));
        click(menuEntry(QStringLiteral("Upload from Local Folder")));
        QVERIFY(chooseInFileDialog(zip));
        // As with the dropped archive, the name gives the slug: "Garden Diary.zip" becomes
        // "garden-diary". The list shows the site before its upload is known to be complete, so
        // the service is polled separately.
        QTRY_VERIFY_WITH_TIMEOUT(slugs().contains(QStringLiteral("garden-diary")), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(remoteHolds("garden-diary", "index.html", "<h1>Garden</h1>"), 30000);
        QCOMPARE(readFile(root() + "/garden-diary/index.html"), QByteArray("<h1>Garden</h1>"));
    }

    // The settings from the user menu, and closed again.
    void lookAtTheSettings()
    {
        auto *bar = shown<MyAppBarWidget>();
        click(bar->userMenu());
        QTRY_VERIFY(menuEntry(QStringLiteral("Settings")));
        click(menuEntry(QStringLiteral("Settings")));
        SettingsPopupWidget *settings = nullptr;
        QTRY_VERIFY((settings = shown<SettingsPopupWidget>()));
        saveScreenshot(QStringLiteral("scenario-settings"));
        click(settings->closeButton());
        QTRY_VERIFY(!shown<SettingsPopupWidget>());
    }

    // Sign-out from the user menu: the login screen at once, the local list emptied, the service untouched.
    void signOut()
    {
        auto *bar = shown<MyAppBarWidget>();
        click(bar->userMenu());
        QTRY_VERIFY(menuEntry(QStringLiteral("Sign Out")));
        click(menuEntry(QStringLiteral("Sign Out")));
        QTRY_COMPARE(shellRoute(), QStringLiteral("/"));
        QVERIFY(shown<HomeScreen>());
        QTRY_VERIFY(!Registry::find<AuthService>()->isLoggedIn());
        // Each try runs a new query and waits for its answer, since the rows are removed some time
        // after the login screen has appeared.
        QTRY_VERIFY_WITH_TIMEOUT(settle(Registry::find<DatabaseService>()->getAllSites()).isEmpty(), 15000);
        // The bar fetched before signing out is still alive here; only its user menu is hidden.
        QVERIFY(!bar->userMenu()->isVisible());
        // Portfolio, recipes, travel-notes and garden-diary: signing out empties the local list
        // but deletes nothing on the service.
        QCOMPARE(remoteSites().size(), 4);
    }
};

VANTLE_TEST_MAIN_WITH(QApplication, ScenarioTest)
#include "scenario.test.moc"
