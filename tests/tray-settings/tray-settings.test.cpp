#include "app-delegate.h"
#include "app-window.h"
#include "console-lines.h"
#include "core/auth/auth.service.h"
#include "core/database/database.service.h"
#include "core/feedback/url-launcher.service.h"
#include "core/logging/user-activity-log.service.h"
#include "core/platform/method-channel.h"
#include "core/platform/system-browser-hand-over.h"
#include "core/platform/xdg-autostart.service.h"
#include "core/registry/service-registry.h"
#include "core/screens/local-folder/local-folder.controller.h"
#include "core/shared-preferences/shared-preferences.service.h"
#include "core/updates/update.service.h"
#include "dock-visibility.bridge.h"
#include "main-window.h"
#include "recording-dialogs.h"
#include "recording-feedback.h"
#include "recording-opener.h"
#include "settle.h"
#include "sites-world.h"
#include "test-environment.h"
#include "ui/about/window-update-dialogs.gui.h"
#include "ui/app-bar/settings-popup/settings-popup.controller.h"
#include "ui/app-bar/settings-popup/settings-popup.widget.h"
#include "ui/controls/button/button.widget.h"
#include "ui/controls/checkbox/my-checkbox.widget.h"
#include "ui/controls/ink-well/my-ink-well.widget.h"
#include "ui/controls/popup-wrapper/popup-wrapper.controller.h"
#include "ui/controls/popup-wrapper/popup-wrapper.widget.h"
#include "ui/desktop/popup-window-dialogs.gui.h"
#include "ui/dialogs/popup-route.widget.h"
#include "ui/dialogs/window-popup-service.gui.h"
#include "ui/dock/dock.service.h"
#include "ui/navigation/navigation-stack.widget.h"
#include "ui/navigation/window-navigation-service.gui.h"
#include "ui/screens/local-folder/local-folder-breadcrumb.widget.h"
#include "ui/theme/current-theme.h"
#include "ui/toast/toast-layer.widget.h"
#include "ui/tray/system-tray-menu-bar.gui.h"
#include "ui/tray/tray.service.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <qcoro/qcorosignal.h>

namespace {

// The system tray cannot be shown on the offscreen platform: there the item is played,
// behind the interface the product uses, and remembers what it was asked to show.
class RecordingMenuBar : public MenuBarFacility {
public:
    QStringList calls;
    QList<MenuBarEntry> entries;
    bool shown = false;
    // false: a desktop without a system tray (stock GNOME).
    bool available = true;

    void setIcon(const QString &assetPath, bool isTemplate, int size) override
    {
        shown = true;
        calls << QStringLiteral("icon %1 template=%2 size=%3").arg(assetPath).arg(isTemplate).arg(size);
    }
    void setToolTip(const QString &toolTip) override { calls << QStringLiteral("tooltip ") + toolTip; }
    void setContextMenu(const QList<MenuBarEntry> &menu) override
    {
        entries = menu;
        calls << QStringLiteral("menu");
    }
    void popUpContextMenu() override { calls << QStringLiteral("popUp"); }
    void destroy() override
    {
        shown = false;
        entries.clear();
        calls << QStringLiteral("destroy");
    }
    bool isShown() const override { return shown; }
    bool isAvailable() const override { return available; }
};

std::unique_ptr<MenuBarFacility> systemMenuBar()
{
    if (QSystemTrayIcon::isSystemTrayAvailable())
        return std::make_unique<SystemTrayMenuBar>();
    return std::make_unique<RecordingMenuBar>();
}

// The menu as it reads: "key|label" per entry, "-" per separator.
QStringList rowsOf(const QList<MenuBarEntry> &entries)
{
    QStringList rows;
    for (const MenuBarEntry &entry : entries)
        rows << (entry.isSeparator() ? QStringLiteral("-") : entry.key + QLatin1Char('|') + entry.label);
    return rows;
}

QStringList rowsOf(const QMenu *menu)
{
    QStringList rows;
    for (const QAction *action : menu->actions())
        rows << (action->isSeparator() ? QStringLiteral("-")
                                       : action->data().toString() + QLatin1Char('|') + action->text());
    return rows;
}

const QStringList kMenu {
    QStringLiteral("show-app|Show Vantle Desktop App"),
    QStringLiteral("open-vantle-folder|Open Vantle Folder"),
    QStringLiteral("open-vantle-website|Open Vantle Website"),
    QStringLiteral("-"),
    QStringLiteral("open-preferences|Preferences"),
    QStringLiteral("-"),
    QStringLiteral("check-for-updates|Check for Updates"),
    QStringLiteral("-"),
    QStringLiteral("open-help-center|Help Center"),
    QStringLiteral("open-about|About Vantle Desktop App"),
    QStringLiteral("export-logs|Export Debug Logs\u2026"),
    QStringLiteral("-"),
    QStringLiteral("sign-out|Sign Out"),
    QStringLiteral("quit-app|Quit Vantle Desktop App"),
};

void settleEvents()
{
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
}

void click(QWidget *widget, QPoint at = {})
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, at.isNull() ? widget->rect().center() : at);
}

// A signed-in world against the reference server with the desktop services of this area
// over it: the URL launcher with the system's opener played, the update service, the main
// window, the tray with its item and a recorded way to end the process.
struct Desk {
    SitesWorld world;
    QList<QUrl> opened;
    UrlLauncherService urls {&world.toast, &world.config, std::make_unique<RecordingOpener>(&opened)};
    // Without a feed in the configuration: its manual check only tells so.
    UpdateService updates {&world.config, &world.toast, std::make_unique<WindowUpdateDialogs>(),
        std::make_unique<RecordingOpener>(&opened)};
    RecordingDialogs dialogs;
    QWidget window;
    QList<int> exits;
    std::unique_ptr<TrayService> tray;
    std::unique_ptr<DockService> dock;

    Desk()
    {
        // The preferences file is the process's own: each desk starts as a fresh installation
        // with its root folder chosen.
        settle(world.preferences->clear());
        settle(world.preferences->saveData(SharedPreferencesConstants::localFolderPath, world.root()));
        world.config.vantleWebsiteUrl = QStringLiteral("https://vantle.test/sites");
        world.config.supportUrl = QStringLiteral("https://help.vantle.test/configured");
    }

    TrayService::Services services()
    {
        return {.config = &world.config,
            .auth = world.auth,
            .folder = &world.folder,
            .navigation = &world.navigation,
            .dialogs = &dialogs,
            .preferences = world.preferences.get(),
            .toast = &world.toast,
            .updates = &updates,
            .urlLauncher = &urls,
            .activityLog = world.activityLog.get()};
    }

    // Tray and Dock services as the start-up builds them, over the stored choices.
    void start(std::unique_ptr<MenuBarFacility> menuBar = std::make_unique<RecordingMenuBar>())
    {
        TrayService::Desktop desktop {std::move(menuBar), &window, [this](int status) { exits << status; }};
        tray = settle(TrayService::create(services(), std::move(desktop)));
        dock = settle(DockService::create(world.preferences.get()));
    }

    RecordingMenuBar *menuBar() const { return static_cast<RecordingMenuBar *>(tray->menuBar()); }

    void choose(const QString &key)
    {
        for (const MenuBarEntry &entry : TrayService::menuEntries())
            if (entry.key == key)
                Q_EMIT tray->menuBar()->menuItemClicked(entry);
    }

    std::optional<bool> stored(SharedPreferencesConstants key) { return settle(world.preferences->getBool(key)); }

    // "setting=value" for each "setting_changed" event the analytics sink received.
    QStringList settingEvents()
    {
        QStringList events;
        for (const QJsonValue &event : world.analyticsEvents(QStringLiteral("setting_changed"))) {
            const QJsonObject properties = event.toObject().value(QStringLiteral("properties")).toObject();
            events << properties.value(QStringLiteral("setting")).toString() + QLatin1Char('=')
                    + (properties.value(QStringLiteral("value")).toBool() ? QStringLiteral("true")
                                                                          : QStringLiteral("false"));
        }
        return events;
    }

    SettingsPopupController::Services controllerServices(NavigationService *navigation)
    {
        return {.dock = dock.get(),
            .navigation = navigation,
            .preferences = world.preferences.get(),
            .tray = tray.get(),
            .updates = &updates,
            .urlLauncher = &urls,
            .activityLog = world.activityLog.get(),
            .toast = &world.toast,
            .launchAtStartup = &autostart,
            .analytics = world.analytics};
    }

    // The process's own autostart folder (under the tests' XDG_CONFIG_HOME).
    XdgAutostartService autostart;
};

// What the settings dialog's registrations hand back for the test to drive.
struct DialogServices {
    UserActivityLogService *activityLog;
    DockService *dock;
    TrayService *tray;
    RecordingFolder *folder;
    PopupService *popups;
};

// The start-up's registrations that the settings dialog looks up, over the desk's
// services (they move into the registry); the controllers are built as the application
// builds them.
DialogServices registerForTheDialog(Desk &desk)
{
    ServiceRegistry &registry = ServiceRegistry::instance();
    registry.put(std::move(desk.world.preferences));
    DialogServices services {};
    services.activityLog = registry.put(std::move(desk.world.activityLog));
    services.dock = registry.put(std::move(desk.dock));
    services.tray = registry.put(std::move(desk.tray));
    registry.put<ToastService>(std::make_unique<RecordingToast>());
    registry.put(std::make_unique<UpdateService>(&desk.world.config, &desk.world.toast,
        std::make_unique<WindowUpdateDialogs>(), std::make_unique<RecordingOpener>(&desk.opened)));
    registry.put(std::make_unique<UrlLauncherService>(
        &desk.world.toast, &desk.world.config, std::make_unique<RecordingOpener>(&desk.opened)));
    services.folder = static_cast<RecordingFolder *>(registry.put<FolderService>(std::make_unique<RecordingFolder>()));
    services.popups = registry.put<PopupService>(std::make_unique<WindowPopupService>());
    registry.put<NavigationService>(std::make_unique<WindowNavigationService>());
    registry.put<LaunchAtStartupService>(std::make_unique<XdgAutostartService>());
    registry.lazyPut<SettingsPopupController>(&SettingsPopupController::fromRegistry, true);
    registry.lazyPut<LocalFolderController>(
        [] {
            return std::make_unique<LocalFolderController>(Registry::find<FolderService>(),
                Registry::find<NavigationService>(), Registry::find<SharedPreferencesService>());
        },
        true);
    return services;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A desktop entry that the session starts at login, starting executable; checked by the
// desktop's own validator where it is installed.
void verifyAutostartEntry(const QString &path, const QString &exec)
{
    const QStringList lines = QString::fromUtf8(readFile(path)).split(QLatin1Char('\n'));
    QCOMPARE(lines.value(0), QStringLiteral("[Desktop Entry]"));
    for (const QString &line : {QStringLiteral("Type=Application"), QStringLiteral("Name=Vantle Sync"),
             QStringLiteral("Exec=") + exec, QStringLiteral("X-GNOME-Autostart-enabled=true")})
        QVERIFY2(lines.contains(line), qPrintable(line + QStringLiteral(" missing from:\n") + lines.join('\n')));
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        return;
    QProcess validating;
    validating.setProcessChannelMode(QProcess::MergedChannels);
    validating.start(validator, {path});
    QVERIFY(validating.waitForFinished());
    const QString said = QString::fromUtf8(validating.readAll());
    QVERIFY2(validating.exitCode() == 0 && !said.contains(QLatin1String("error")), qPrintable(said));
}

// Where an icon's painted pixels lie and the average colour of its opaque ones.
struct Glyph {
    QRect box;
    QColor colour;
    double ratio() const { return box.height() > 0 ? double(box.width()) / box.height() : 0; }
};

Glyph glyphOf(const QPixmap &pixmap)
{
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    Glyph glyph;
    double red = 0, green = 0, blue = 0;
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() > 0)
                glyph.box |= QRect(x, y, 1, 1);
            // The colour from the glyph's body, not its faint antialiased edge.
            if (pixel.alpha() < 128)
                continue;
            red += pixel.redF();
            green += pixel.greenF();
            blue += pixel.blueF();
            ++count;
        }
    }
    if (count > 0)
        glyph.colour = QColor::fromRgbF(red / count, green / count, blue / count);
    return glyph;
}

// For people to look at: the icon at twice its size on a strip of panel.
void savePanel(const QIcon &icon, QColor panel, const QString &name)
{
    QPixmap strip(72, 36);
    strip.fill(panel);
    QPainter painter(&strip);
    painter.drawPixmap(18, 0, icon.pixmap(36, 36));
    painter.end();
    strip.save(screenshotsDir() + QLatin1Char('/') + name + QStringLiteral(".png"));
}

QPalette paletteWith(QColor window, QColor text)
{
    QPalette palette = QGuiApplication::palette();
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    return palette;
}

} // namespace

class TraySettingsTest : public QObject {
    Q_OBJECT

    // The host's window whose task-bar entry the Dock channel switches.
    QWidget m_hostWindow;

private slots:
    void init() { ServiceRegistry::instance().clear(); }
    void cleanupTestCase() { ServiceRegistry::instance().clear(); }

    // Runs before the host's bridge is registered in this process.
    void dockWithoutTheHostsHandlerPrintsTheErrorAndGoesOn()
    {
        QVERIFY(!MethodChannel::find(QString::fromLatin1(DockService::kChannel)));
        QTemporaryDir dir;
        SharedPreferencesService preferences(dir.filePath(QStringLiteral("prefs.json")));
        std::unique_ptr<DockService> dock;
        const QStringList printed = consoleLinesOf([&] { dock = settle(DockService::create(&preferences)); });
        QCOMPARE(printed,
            QStringList {QStringLiteral("Failed to toggle dock visibility: no handler for setDockVisibility on "
                                        "channel vantle_sync_app/dock_visibility")});
        QVERIFY(dock->showInDock());

        // The choice is kept and stored although the host could not switch.
        const QStringList again = consoleLinesOf([&] { settle(dock->setShowInDock(false)); });
        QCOMPARE(again.size(), 1);
        QVERIFY(!dock->showInDock());
        QCOMPARE(settle(preferences.getBool(SharedPreferencesConstants::showInDock)), std::optional<bool>(false));

        // A host that refuses the switch: its error is printed the same way.
        MethodChannel refusing(QString::fromLatin1(DockService::kChannel));
        refusing.setMethodCallHandler([](const QString &, const QVariant &arguments, MethodChannel::Reply reply) {
            reply(MethodResult::error(QStringLiteral("unavailable"), QStringLiteral("No Dock here."), arguments));
        });
        const QStringList refused = consoleLinesOf([&] { settle(dock->setShowInDock(true)); });
        QCOMPARE(refused,
            QStringList {QStringLiteral("Failed to toggle dock visibility: unavailable: No Dock here. (true)")});
        QVERIFY(dock->showInDock());
    }

    void freshInstallShowsNoItemAndTheDockIcon()
    {
        m_hostWindow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_hostWindow));
        DockVisibilityBridge::instance(&m_hostWindow).registerChannel();

        Desk desk;
        QVERIFY2(desk.world.isReady(), qPrintable(desk.world.errorText()));
        QStringList printed;
        printed = consoleLinesOf([&] { desk.start(systemMenuBar()); });
        QVERIFY2(printed.isEmpty(), qPrintable(printed.join('\n')));
        QVERIFY(!desk.tray->showInToolbar());
        QVERIFY(!desk.tray->menuBar()->isShown());
        QVERIFY(desk.dock->showInDock());
        settleEvents();
        QVERIFY(m_hostWindow.windowType() != Qt::Tool);

        // The host switches the task-bar entry after its answer; the next start applies
        // the stored choice again.
        settle(desk.dock->setShowInDock(false));
        settleEvents();
        QCOMPARE(m_hostWindow.windowType(), Qt::Tool);
        DockService restarted(desk.world.preferences.get());
        settle(restarted.init());
        QVERIFY(!restarted.showInDock());
        settle(desk.dock->setShowInDock(true));
        settleEvents();
        QVERIFY(m_hostWindow.windowType() != Qt::Tool);
        // The host's window stays in the background for the tests after this one.
        m_hostWindow.hide();
    }

    void itemShowsTheIconTooltipAndMenuInOrder()
    {
        Desk desk;
        QVERIFY2(desk.world.isReady(), qPrintable(desk.world.errorText()));
        settle(desk.world.preferences->saveData(SharedPreferencesConstants::showInToolbar, true));
        desk.start();
        QVERIFY(desk.tray->showInToolbar());
        QCOMPARE(desk.menuBar()->calls,
            QStringList({QStringLiteral("icon assets/images/tray_icon_template.svg template=1 size=18"),
                QStringLiteral("tooltip Vantle"), QStringLiteral("menu")}));
        QCOMPARE(rowsOf(desk.menuBar()->entries), kMenu);

        // A press pops the menu up while the item is shown; without the item nothing happens.
        Q_EMIT desk.tray->menuBar()->mouseDown();
        QCOMPARE(desk.menuBar()->calls.last(), QStringLiteral("popUp"));
        settle(desk.tray->setShowInToolbar(false));
        QCOMPARE(desk.menuBar()->calls.last(), QStringLiteral("destroy"));
        QCOMPARE(desk.stored(SharedPreferencesConstants::showInToolbar), std::optional<bool>(false));
        desk.tray->onTrayIconMouseDown();
        QCOMPARE(desk.menuBar()->calls.last(), QStringLiteral("destroy"));

        // The close hook stops listening to the item.
        settle(desk.tray->setShowInToolbar(true));
        desk.tray->onClose();
        Q_EMIT desk.tray->menuBar()->mouseDown();
        QCOMPARE(desk.menuBar()->calls.last(), QStringLiteral("menu"));
    }

    // The product's item over QSystemTrayIcon builds the same menu, and a chosen action
    // reports its entry.
    void systemTrayItemCarriesTheMenu()
    {
        SystemTrayMenuBar item;
        item.setIcon(QString::fromLatin1(TrayService::kIconAsset), true, TrayService::kIconSize);
        item.setToolTip(QString::fromLatin1(TrayService::kToolTip));
        item.setContextMenu(TrayService::menuEntries());
        QVERIFY(item.trayIcon());
        QCOMPARE(item.trayIcon()->toolTip(), QStringLiteral("Vantle"));
        QVERIFY(item.trayIcon()->icon().isMask());
        QVERIFY(!item.trayIcon()->icon().pixmap(18, 18).isNull());
        QCOMPARE(item.trayIcon()->contextMenu(), item.menu());
        QCOMPARE(rowsOf(item.menu()), kMenu);
        for (const QAction *action : item.menu()->actions())
            QVERIFY(action->isEnabled());

        QSignalSpy chosen(&item, &MenuBarFacility::menuItemClicked);
        item.menu()->actions().at(10)->trigger();
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.first().first().value<MenuBarEntry>().key, QStringLiteral("export-logs"));

        item.destroy();
        QVERIFY(!item.trayIcon());
        QVERIFY(!item.isShown());
        item.destroy();
    }

    void menuEntriesDoWhatTheySay()
    {
        Desk desk;
        QVERIFY2(desk.world.isReady(), qPrintable(desk.world.errorText()));
        desk.start();

        QVERIFY(!desk.window.isVisible());
        desk.choose(QStringLiteral("show-app"));
        QVERIFY(desk.window.isVisible());
        QTRY_VERIFY(desk.window.isActiveWindow());

        desk.choose(QStringLiteral("open-vantle-folder"));
        QTRY_COMPARE(desk.world.folder.calls, QStringList {QStringLiteral("openFolder ") + desk.world.root()});
        // Before a root folder was chosen: the folder the application lies in.
        settle(desk.world.preferences->saveData(SharedPreferencesConstants::localFolderPath, QString()));
        desk.choose(QStringLiteral("open-vantle-folder"));
        const QString current = settle(desk.world.folder.getCurrentPath());
        QTRY_COMPARE(desk.world.folder.calls.size(), 2);
        QCOMPARE(desk.world.folder.calls.last(), QStringLiteral("openFolder ") + current);

        desk.choose(QStringLiteral("open-vantle-website"));
        desk.choose(QStringLiteral("open-help-center"));
        QTRY_COMPARE(desk.opened,
            QList<QUrl>({QUrl(QStringLiteral("https://vantle.test/sites")),
                QUrl(QStringLiteral("https://help.vantle.test/configured"))}));

        desk.window.hide();
        desk.choose(QStringLiteral("open-preferences"));
        QVERIFY(desk.window.isVisible());
        desk.window.hide();
        desk.choose(QStringLiteral("open-about"));
        QVERIFY(desk.window.isVisible());
        QCOMPARE(desk.dialogs.opened, QStringList({QStringLiteral("settings"), QStringLiteral("about")}));

        desk.opened.clear();
        desk.choose(QStringLiteral("export-logs"));
        const QString log = settle(desk.world.activityLog->getCurrentLogPath());
        QTRY_COMPARE(desk.opened, QList<QUrl> {QUrl::fromLocalFile(log)});
        QVERIFY(QFile::exists(log));

        QVERIFY2(desk.world.toast.shown.isEmpty(), qPrintable(desk.world.toast.shown.join('\n')));
        settle(desk.tray->runAction(QStringLiteral("check-for-updates")));
        QCOMPARE(desk.world.toast.shown, QStringList {QStringLiteral("error: Updates are not configured.")});

        QVERIFY(desk.exits.isEmpty());
        desk.choose(QStringLiteral("quit-app"));
        QCOMPARE(desk.exits, QList<int> {0});
    }

    // A log that cannot be written is told on the console and by the generic error toast.
    void failedActionsAreTold()
    {
        Desk desk;
        QVERIFY2(desk.world.isReady(), qPrintable(desk.world.errorText()));
        QTemporaryDir dir;
        QFile blocker(dir.filePath(QStringLiteral("not-a-folder")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        UserActivityLogService unwritable(UserActivityLogService::Settings {.rotationHours = std::nullopt,
            .retentionDays = std::nullopt,
            .directory = blocker.fileName() + QStringLiteral("/logs"),
            .clock = {}});
        TrayService::Services services = desk.services();
        services.activityLog = &unwritable;
        TrayService tray(services, {std::make_unique<RecordingMenuBar>(), &desk.window, [](int) {}});
        settle(tray.init());

        const QStringList printed = consoleLinesOf([&] { settle(tray.runAction(QStringLiteral("export-logs"))); });
        QCOMPARE(printed.size(), 1);
        QVERIFY2(printed.first().startsWith(QStringLiteral(
                     "Vantle tray: failed to export logs: Exception: The log file could not be written: ")),
            qPrintable(printed.first()));
        QCOMPARE(desk.world.toast.shown, QStringList {QStringLiteral("error: (generic)")});
        QVERIFY(desk.opened.isEmpty());

        // Any other entry's failure ends in the generic error toast too, not in silence: here
        // a root folder stored as something other than text.
        settle(desk.world.preferences->saveData(SharedPreferencesConstants::localFolderPath, true));
        desk.world.toast.shown.clear();
        Q_EMIT tray.menuBar()->menuItemClicked(
            {QStringLiteral("open-vantle-folder"), QStringLiteral("Open Vantle Folder")});
        QTRY_COMPARE(desk.world.toast.shown, QStringList {QStringLiteral("error: (generic)")});
        QVERIFY(desk.world.folder.calls.isEmpty());
    }

    // The login screen shows at once; the account's local data go in the background.
    void signOutLeavesForTheLoginScreenAtOnce()
    {
        Desk desk;
        QVERIFY2(desk.world.isReady(), qPrintable(desk.world.errorText()));
        desk.start();
        QVERIFY(desk.world.auth->isLoggedIn());
        settle(desk.world.database->insertSite(
            desk.world.remoteSite(QStringLiteral("blog"), {{QStringLiteral("index.html"), "<h1>Hi</h1>"}})));
        QCOMPARE(settle(desk.world.database->getAllSites()).size(), 1);

        desk.choose(QStringLiteral("sign-out"));
        QCOMPARE(desk.world.navigation.calls, QStringList {QStringLiteral("offAll")});
        QTRY_VERIFY(!desk.world.auth->isLoggedIn());
        QTRY_VERIFY(!settle(desk.world.preferences->getString(SharedPreferencesConstants::localFolderPath)));
        QTRY_COMPARE(desk.world.analyticsEvents(QStringLiteral("user_logout")).size(), 1);
        QTRY_VERIFY(settle(desk.world.database->getAllSites()).isEmpty());

        // Nothing is left that would sign the user in again at the next start.
        settle(desk.world.auth->whenLoaded());
        auto browser = std::make_unique<SystemBrowserHandOver>([](const QUrl &) { return false; });
        AuthService next(&desk.world.config, &desk.world.toast, desk.world.preferences.get(), desk.world.database.get(),
            std::move(browser));
        next.onInit();
        settle(next.whenLoaded());
        QVERIFY(!next.isLoggedIn());
        QVERIFY2(desk.world.toast.shown.isEmpty(), qPrintable(desk.world.toast.shown.join('\n')));
    }

    void settingsToggles_data()
    {
        QTest::addColumn<bool>("dockBefore");
        QTest::addColumn<bool>("toolbarBefore");
        QTest::addColumn<QString>("clicked");
        QTest::addColumn<bool>("dockAfter");
        QTest::addColumn<bool>("toolbarAfter");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("dock only, dock") << true << false << "dock" << true << false << QStringList();
        QTest::newRow("dock only, toolbar")
            << true << false << "toolbar" << true << true << QStringList {"show_in_toolbar=true"};
        QTest::newRow("toolbar only, toolbar") << false << true << "toolbar" << false << true << QStringList();
        QTest::newRow("toolbar only, dock")
            << false << true << "dock" << true << true << QStringList {"show_in_dock=true"};
        QTest::newRow("both, dock") << true << true << "dock" << false << true << QStringList {"show_in_dock=false"};
        QTest::newRow("both, toolbar") << true << true << "toolbar" << true << false
                                       << QStringList {"show_in_toolbar=false"};
    }

    void settingsToggles()
    {
        QFETCH(bool, dockBefore);
        QFETCH(bool, toolbarBefore);
        QFETCH(QString, clicked);
        QFETCH(bool, dockAfter);
        QFETCH(bool, toolbarAfter);
        QFETCH(QStringList, events);

        Desk desk;
        QVERIFY2(desk.world.isReady(), qPrintable(desk.world.errorText()));
        settle(desk.world.preferences->saveData(SharedPreferencesConstants::showInDock, dockBefore));
        settle(desk.world.preferences->saveData(SharedPreferencesConstants::showInToolbar, toolbarBefore));
        desk.start();
        const QStringList eventsBefore = desk.settingEvents();

        SettingsPopupController controller(desk.controllerServices(&desk.world.navigation));
        controller.onInit();
        QCOMPARE(controller.showInDock.value(), dockBefore);
        QCOMPARE(controller.showInToolbar.value(), toolbarBefore);
        settle(clicked == QLatin1String("dock") ? controller.toggleShowInDock() : controller.toggleShowInToolbar());

        QCOMPARE(controller.showInDock.value(), dockAfter);
        QCOMPARE(controller.showInToolbar.value(), toolbarAfter);
        QCOMPARE(desk.dock->showInDock(), dockAfter);
        QCOMPARE(desk.tray->showInToolbar(), toolbarAfter);
        QCOMPARE(desk.tray->menuBar()->isShown(), toolbarAfter);
        QCOMPARE(desk.stored(SharedPreferencesConstants::showInDock), std::optional<bool>(dockAfter));
        QCOMPARE(desk.stored(SharedPreferencesConstants::showInToolbar), std::optional<bool>(toolbarAfter));
        QCOMPARE(desk.settingEvents().mid(eventsBefore.size()), events);
    }

    // A value set other than by a click is put back when it would leave no way to reach
    // the application; the creation hook does the same for the box alone.
    void lastWayToReachTheAppIsPutBack()
    {
        Desk desk;
        QVERIFY2(desk.world.isReady(), qPrintable(desk.world.errorText()));
        settle(desk.world.preferences->saveData(SharedPreferencesConstants::showInDock, false));
        desk.start();
        QVERIFY(!desk.dock->showInDock());
        QVERIFY(!desk.tray->showInToolbar());

        SettingsPopupController controller(desk.controllerServices(&desk.world.navigation));
        controller.onInit();
        QVERIFY(controller.showInDock.value());
        QVERIFY(!desk.dock->showInDock());

        settle(controller.toggleShowInToolbar());
        settle(controller.toggleShowInDock());
        QVERIFY(!desk.dock->showInDock());
        QVERIFY(desk.tray->showInToolbar());

        controller.showInToolbar = false;
        settleEvents();
        QVERIFY(controller.showInToolbar.value());
        QVERIFY(desk.tray->showInToolbar());
        QVERIFY(desk.tray->menuBar()->isShown());
        QCOMPARE(desk.stored(SharedPreferencesConstants::showInToolbar), std::optional<bool>(true));

        // Closed: the boxes no longer reach the services.
        controller.onClose();
        controller.showInDock = true;
        settleEvents();
        QVERIFY(!desk.dock->showInDock());
    }

    void removeRemoteFilesSettingIsStored()
    {
        Desk desk;
        QVERIFY2(desk.world.isReady(), qPrintable(desk.world.errorText()));
        desk.start();
        SettingsPopupController controller(desk.controllerServices(&desk.world.navigation));
        controller.onInit();
        settle(controller.loaded());
        QVERIFY(controller.syncRemoveRemoteOnLocalDelete.value());
        settle(controller.toggleSyncRemoveRemoteOnLocalDelete());
        QVERIFY(!controller.syncRemoveRemoteOnLocalDelete.value());
        QCOMPARE(desk.stored(SharedPreferencesConstants::syncRemoveRemoteOnLocalDelete), std::optional<bool>(false));
        QCOMPARE(desk.settingEvents(), QStringList {QStringLiteral("sync_remove_remote_on_local_delete=false")});

        SettingsPopupController next(desk.controllerServices(&desk.world.navigation));
        next.onInit();
        settle(next.loaded());
        QVERIFY(!next.syncRemoveRemoteOnLocalDelete.value());
    }

    // The dialog through the window's own popup service: every opening builds a fresh
    // controller from the services' current choices, and closing disposes it.
    void settingsDialogInTheWindow()
    {
        Desk desk;
        QVERIFY2(desk.world.isReady(), qPrintable(desk.world.errorText()));
        desk.start();
        AppWindow window;
        const DialogServices services = registerForTheDialog(desk);
        UserActivityLogService *activityLog = services.activityLog;
        DockService *dock = services.dock;
        TrayService *tray = services.tray;
        RecordingFolder *folder = services.folder;
        PopupService *popups = services.popups;
        ServiceRegistry &registry = ServiceRegistry::instance();
        // A startup entry of the user's own, which the app never touches.
        const QString autostart = XdgAutostartService().entryPath().section(QLatin1Char('/'), 0, -2);
        QVERIFY(QDir().mkpath(autostart));
        const QByteArray theirs = "[Desktop Entry]\nType=Application\nName=Notes\nExec=notes\n";
        writeFile(autostart + QStringLiteral("/notes.desktop"), theirs);

        PopupWindowDialogs dialogs(popups);
        dialogs.openSettings();
        auto *dialog = window.layer.findChild<SettingsPopupWidget *>();
        QVERIFY(dialog);
        // "Preferences" again while it is open (menu bar and app bar): still the one dialog.
        dialogs.openSettings();
        QCOMPARE(window.root->depth(), 2);
        QVERIFY(registry.isBuilt<SettingsPopupController>());
        QVERIFY(dialog->showInDockBox()->isChecked());
        QVERIFY(!dialog->showInToolbarBox()->isChecked());
        QVERIFY(!dialog->openAtStartupBox()->isChecked());
        settle(dialog->controller()->loaded());
        QVERIFY(dialog->syncRemoveRemoteBox()->isChecked());
        QTRY_VERIFY(!dialog->breadcrumb()->shownItems().isEmpty());
        QCOMPARE(dialog->breadcrumb()->shownItems().last(), QDir(desk.world.root()).dirName());
        settle(untilOpen(&window.layer));
        saveInBothThemes(&window.layer, QStringLiteral("settings"));

        // A click on the box, or anywhere on its row, runs the row's action.
        click(dialog->showInToolbarBox());
        QTRY_VERIFY(tray->showInToolbar());
        QVERIFY(dialog->showInToolbarBox()->isChecked());
        click(dialog->showInDockRow(), QPoint(dialog->showInDockRow()->width() - 10, 10));
        QTRY_VERIFY(!dock->showInDock());
        QVERIFY(!dialog->showInDockBox()->isChecked());
        const QString entry = XdgAutostartService().entryPath();
        QVERIFY(!QFile::exists(entry));
        click(dialog->openAtStartupRow());
        QVERIFY(dialog->openAtStartupBox()->isChecked());
        verifyAutostartEntry(entry, QCoreApplication::applicationFilePath());

        folder->nextFolder = desk.world.root() + QStringLiteral("/chosen");
        click(dialog->changeLocationButton());
        QTRY_COMPARE(folder->calls.size(), 1);
        QTRY_COMPARE(dialog->breadcrumb()->shownItems().last(), QStringLiteral("chosen"));

        click(dialog->contactSupportButton());
        click(dialog->downloadLogButton());
        const QString log = settle(activityLog->getCurrentLogPath());
        // The configured help centre, not the built-in default.
        QTRY_COMPARE(desk.opened,
            QList<QUrl>({QUrl(QStringLiteral("https://help.vantle.test/configured")), QUrl::fromLocalFile(log)}));
        click(dialog->checkForUpdatesButton());

        click(dialog->closeButton());
        QTRY_VERIFY(!registry.isBuilt<SettingsPopupController>());
        QTRY_VERIFY(!window.layer.findChild<SettingsPopupWidget *>());
        QVERIFY(!registry.isBuilt<LocalFolderController>());

        // The next opening reads the choices again: a fresh controller, "open at startup" as
        // the autostart folder holds it. Switching it off removes our entry and only ours.
        dialogs.openSettings();
        dialog = window.layer.findChild<SettingsPopupWidget *>();
        QVERIFY(dialog);
        QVERIFY(!dialog->showInDockBox()->isChecked());
        QVERIFY(dialog->showInToolbarBox()->isChecked());
        QVERIFY(dialog->openAtStartupBox()->isChecked());
        click(dialog->openAtStartupRow());
        QVERIFY(!dialog->openAtStartupBox()->isChecked());
        QVERIFY(!QFile::exists(entry));
        QCOMPARE(readFile(autostart + QStringLiteral("/notes.desktop")), theirs);
        QVERIFY(PopupRouteWidget::close(dialog));
        QTRY_VERIFY(!registry.isBuilt<SettingsPopupController>());
    }

    // Stock GNOME has no system tray: the item counts as hidden whatever was stored, it
    // cannot be switched on, and the dialog shows its box off and disabled next to a
    // "Show in Dock" that stays on.
    void withoutASystemTrayTheToolbarStaysOff()
    {
        Desk desk;
        QVERIFY2(desk.world.isReady(), qPrintable(desk.world.errorText()));
        settle(desk.world.preferences->saveData(SharedPreferencesConstants::showInToolbar, true));
        auto menuBar = std::make_unique<RecordingMenuBar>();
        menuBar->available = false;
        desk.start(std::move(menuBar));
        QVERIFY(!desk.tray->showInToolbar());
        QVERIFY(!desk.menuBar()->isShown());
        settle(desk.tray->setShowInToolbar(true));
        QVERIFY(!desk.tray->showInToolbar());
        QVERIFY(!desk.menuBar()->isShown());
        QVERIFY(!desk.menuBar()->calls.join(' ').contains(QLatin1String("icon")));
        // Kept for a desktop that has a tray.
        QCOMPARE(desk.stored(SharedPreferencesConstants::showInToolbar), std::optional<bool>(true));

        AppWindow window;
        const DialogServices services = registerForTheDialog(desk);
        PopupWindowDialogs(services.popups).openSettings();
        auto *dialog = window.layer.findChild<SettingsPopupWidget *>();
        QVERIFY(dialog);
        QVERIFY(!dialog->showInToolbarBox()->isChecked());
        QVERIFY(dialog->showInDockBox()->isChecked());
        QVERIFY(!dialog->showInToolbarRow()->isEnabled());
        QCOMPARE(dialog->showInToolbarRow()->toolTip(), QStringLiteral("This desktop has no system tray"));
        settle(untilOpen(&window.layer));
        saveInBothThemes(&window.layer, QStringLiteral("settings-without-system-tray"));

        click(dialog->showInToolbarBox());
        click(dialog->showInToolbarRow());
        settle(dialog->controller()->toggleShowInToolbar());
        // The Dock is the last way left, so it cannot go either.
        click(dialog->showInDockRow());
        settleEvents();
        QVERIFY(!dialog->showInToolbarBox()->isChecked());
        QVERIFY(dialog->showInDockBox()->isChecked());
        QVERIFY(!services.tray->showInToolbar());
        QVERIFY(services.dock->showInDock());
        QVERIFY(desk.settingEvents().isEmpty());
        QVERIFY(PopupRouteWidget::close(dialog));
        QTRY_VERIFY(!ServiceRegistry::instance().isBuilt<SettingsPopupController>());
    }

    // The 43 × 34 glyph keeps its shape inside the 18 × 18 icon; outside macOS it is drawn
    // in the palette's text colour and redrawn when the palette changes (a dark panel).
    void trayGlyphKeepsItsShapeAndFollowsThePalette()
    {
        const QPalette original = QGuiApplication::palette();
        QGuiApplication::setPalette(paletteWith(Qt::white, Qt::black));
        SystemTrayMenuBar item;
        item.setIcon(QString::fromLatin1(TrayService::kIconAsset), true, TrayService::kIconSize);
        const Glyph onLight = glyphOf(item.trayIcon()->icon().pixmap(18, 18));
        savePanel(item.trayIcon()->icon(), Qt::white, QStringLiteral("tray-glyph-light-panel"));
        QGuiApplication::setPalette(paletteWith(QColor(0x22, 0x22, 0x22), QColor(0xEE, 0xEE, 0xEE)));
        const Glyph onDark = glyphOf(item.trayIcon()->icon().pixmap(18, 18));
        savePanel(item.trayIcon()->icon(), QColor(0x22, 0x22, 0x22), QStringLiteral("tray-glyph-dark-panel"));
        QGuiApplication::setPalette(original);

        // At 18 px the full width and a lower height (stretched, both would be 18).
        for (const Glyph &glyph : {onLight, onDark}) {
            QCOMPARE(glyph.box.width(), 18);
            QVERIFY2(glyph.box.height() <= 16, qPrintable(QString::number(glyph.box.height())));
        }
        // The shape itself where the rounding of a pixel does not count: 43 : 34, centred.
        SystemTrayMenuBar large;
        large.setIcon(QString::fromLatin1(TrayService::kIconAsset), true, 180);
        const Glyph big = glyphOf(large.trayIcon()->icon().pixmap(180, 180));
        QVERIFY2(qAbs(big.ratio() - 43.0 / 34.0) < 0.03,
            qPrintable(QStringLiteral("%1 x %2").arg(big.box.width()).arg(big.box.height())));
        QVERIFY(qAbs(big.box.top() - (179 - big.box.bottom())) <= 2);
        QVERIFY2(onLight.colour.lightness() < 60, qPrintable(onLight.colour.name()));
        QVERIFY2(onDark.colour.lightness() > 200, qPrintable(onDark.colour.name()));
    }

    // Failures to switch "open at startup" show the generic error toast and the box shows
    // what the system holds; a file of somebody else's under our entry's name is neither
    // replaced nor removed; an entry the desktop switched off reads as off.
    void openAtStartupFailuresAndOtherFiles()
    {
        Desk desk;
        QVERIFY2(desk.world.isReady(), qPrintable(desk.world.errorText()));
        desk.start();
        QTemporaryDir dir;
        SettingsPopupController::Services services = desk.controllerServices(&desk.world.navigation);

        // A file where the configuration folder should be: nothing can be made in it.
        writeFile(dir.filePath(QStringLiteral("config")), "not a folder");
        XdgAutostartService unwritable(dir.filePath(QStringLiteral("config/autostart")));
        services.launchAtStartup = &unwritable;
        SettingsPopupController blocked(services);
        blocked.onInit();
        blocked.toggleOpenAtStartup();
        QVERIFY(!blocked.openAtStartup.value());
        QCOMPARE(desk.world.toast.shown, QStringList {QStringLiteral("error: (generic)")});

        const QString folder = dir.filePath(QStringLiteral("autostart"));
        XdgAutostartService autostart(folder);
        QVERIFY(QDir().mkpath(folder));
        const QByteArray theirs = "[Desktop Entry]\nType=Application\nName=Notes\nExec=notes\n";
        writeFile(autostart.entryPath(), theirs);
        services.launchAtStartup = &autostart;
        SettingsPopupController controller(services);
        controller.onInit();
        QVERIFY(!controller.openAtStartup.value());
        desk.world.toast.shown.clear();
        controller.toggleOpenAtStartup();
        QVERIFY(!controller.openAtStartup.value());
        QCOMPARE(desk.world.toast.shown, QStringList {QStringLiteral("error: (generic)")});
        autostart.setEnabled(false);
        QCOMPARE(readFile(autostart.entryPath()), theirs);

        // Our own entry, switched off by the desktop's startup settings, reads as off; the
        // box switches it on again.
        QVERIFY(QFile::remove(autostart.entryPath()));
        autostart.setEnabled(true);
        QVERIFY(autostart.isEnabled());
        QFile entry(autostart.entryPath());
        QVERIFY(entry.open(QIODevice::Append));
        entry.write("Hidden=true\n");
        entry.close();
        SettingsPopupController reopened(services);
        reopened.onInit();
        QVERIFY(!reopened.openAtStartup.value());
        reopened.toggleOpenAtStartup();
        QVERIFY(reopened.openAtStartup.value());
        QVERIFY(!readFile(autostart.entryPath()).contains("Hidden"));
        QCOMPARE(desk.world.toast.shown.size(), 1);

        // An executable whose path needs quoting; one with a line break cannot go in at all.
        XdgAutostartService spaced(folder, QStringLiteral("/opt/Vantle Sync/bin/vantle \"sync\" $1"));
        spaced.setEnabled(true);
        verifyAutostartEntry(
            spaced.entryPath(), QStringLiteral("\"/opt/Vantle Sync/bin/vantle \\\\\"sync\\\\\" \\\\$1\""));
        const QByteArray before = readFile(spaced.entryPath());
        XdgAutostartService broken(folder, QStringLiteral("/opt/vantle\nHidden=true"));
        QVERIFY_THROWS_EXCEPTION(AppException, broken.setEnabled(true));
        QCOMPARE(readFile(spaced.entryPath()), before);
    }

    // The host's About command (macOS's application menu) opens the app's about dialog over
    // the shown window, as the menu-bar item's entry does.
    void hostAboutCommandOpensTheAppsAboutDialog()
    {
        Desk desk;
        QVERIFY2(desk.world.isReady(), qPrintable(desk.world.errorText()));
        desk.start();
        ServiceRegistry::instance().put(std::move(desk.tray));
        AppDelegate delegate;
        MainWindow host(&delegate);
        host.showAppAbout();
        QTRY_COMPARE(desk.dialogs.opened, QStringList {QStringLiteral("about")});
        QVERIFY(desk.window.isVisible());
    }
};

VANTLE_TEST_MAIN_WITH(QApplication, TraySettingsTest)
#include "tray-settings.test.moc"
