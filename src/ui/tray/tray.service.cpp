/*
 * Keeps the tray item in step with a stored flag and carries out the choices made in its menu. The
 * flag is read once at start and can be changed later; both paths end in the same step, which
 * builds or removes the item. A chosen entry comes back as its key, which is mapped to a call on a
 * service or the window. Menu actions are coroutines that nobody awaits, so their exceptions are
 * caught, logged and shown as a toast at the outermost step.
 */
#include "ui/tray/tray.service.h"

#include "core/auth/auth.service.h"
#include "core/config/app-config.service.h"
#include "core/errors/app-exception.h"
#include "core/feedback/folder.service.h"
#include "core/feedback/log-export.h"
#include "core/feedback/navigation.service.h"
#include "core/feedback/toast.service.h"
#include "core/feedback/url-launcher.service.h"
#include "core/logging/app-logger.h"
#include "core/logging/console-print.h"
#include "core/logging/user-activity-log.service.h"
#include "core/shared-preferences/shared-preferences.service.h"
#include "core/updates/update.service.h"
#include "ui/dialogs/window-dialogs.h"

#include <QWidget>
#include <optional>

namespace {

namespace Keys {
// Each key ties a row of menuEntries to its branch in runAction, so a new one is needed in both.
// None may be empty, because an empty key marks a separator.
const QString showApp = QStringLiteral("show-app");
const QString openVantleFolder = QStringLiteral("open-vantle-folder");
const QString openVantleWebsite = QStringLiteral("open-vantle-website");
const QString openPreferences = QStringLiteral("open-preferences");
const QString checkForUpdates = QStringLiteral("check-for-updates");
const QString openHelpCenter = QStringLiteral("open-help-center");
const QString openAbout = QStringLiteral("open-about");
const QString exportLogs = QStringLiteral("export-logs");
const QString signOut = QStringLiteral("sign-out");
const QString quitApp = QStringLiteral("quit-app");
} // namespace Keys

} // namespace

// Connects nothing and shows nothing yet; both happen in init.
TrayService::TrayService(Services services, Desktop desktop, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_menuBar(std::move(desktop.menuBar))
    , m_window(desktop.window)
    , m_exitProcess(std::move(desktop.exitProcess))
{
}

TrayService::~TrayService() = default;

QCoro::Task<std::unique_ptr<TrayService>> TrayService::create(Services services, Desktop desktop)
{
    // The caller gets the service only once init has finished; an exception from init passes to
    // the caller and frees the service.
    auto tray = std::make_unique<TrayService>(services, std::move(desktop));
    auto initialising = tray->init();
    co_await std::move(initialising);
    co_return tray;
}

QList<MenuBarEntry> TrayService::menuEntries()
{
    // The order here is the order of the rows. Separators carry no action, so they never reach
    // onTrayMenuItemClick.
    return {
        {Keys::showApp, QStringLiteral("Show Vantle Desktop App")},
        {Keys::openVantleFolder, QStringLiteral("Open Vantle Folder")},
        {Keys::openVantleWebsite, QStringLiteral("Open Vantle Website")},
        MenuBarEntry::separator(),
        {Keys::openPreferences, QStringLiteral("Preferences")},
        MenuBarEntry::separator(),
        {Keys::checkForUpdates, QStringLiteral("Check for Updates")},
        MenuBarEntry::separator(),
        {Keys::openHelpCenter, QStringLiteral("Help Center")},
        {Keys::openAbout, QStringLiteral("About Vantle Desktop App")},
        {Keys::exportLogs, QStringLiteral("Export Debug Logs\u2026")},
        MenuBarEntry::separator(),
        {Keys::signOut, QStringLiteral("Sign Out")},
        {Keys::quitApp, QStringLiteral("Quit Vantle Desktop App")},
    };
}

QCoro::Task<void> TrayService::init()
{
    auto reading = m_services.preferences->getBool(SharedPreferencesConstants::showInToolbar);
    const std::optional<bool> stored = co_await std::move(reading);
    // A missing value counts as off. A stored true on a desktop with no place for the item gives
    // false here, but the stored value is left as it was.
    setFlag(stored.value_or(false) && isAvailable());
    // A repeated init must not connect again, or one choice would run its action twice.
    if (m_listening.isEmpty()) {
        m_listening << connect(m_menuBar.get(), &MenuBarFacility::mouseDown, this, &TrayService::onTrayIconMouseDown);
        m_listening << connect(
            m_menuBar.get(), &MenuBarFacility::menuItemClicked, this, &TrayService::onTrayMenuItemClick);
    }
    applyShowInToolbar();
}

QCoro::Task<void> TrayService::setShowInToolbar(bool value)
{
    // An item nobody can see would count as a way back to the app.
    if (value && !isAvailable())
        co_return;
    // Listeners hear of the change before it is written; the item itself follows after the write.
    setFlag(value);
    auto saving = m_services.preferences->saveData(SharedPreferencesConstants::showInToolbar, value);
    co_await std::move(saving);
    // Works from the member, not from value, so when two calls overlap the item follows the latest
    // flag.
    applyShowInToolbar();
}

void TrayService::setFlag(bool value)
{
    if (m_showInToolbar == value)
        return;
    // Set before the signal, so a listener that reads the flag back sees the new value.
    m_showInToolbar = value;
    Q_EMIT showInToolbarChanged(value);
}

void TrayService::applyShowInToolbar()
{
    if (!m_showInToolbar) {
        m_menuBar->destroy();
        return;
    }
    // The true marks the icon as a template, to be drawn in a colour that suits the bar.
    m_menuBar->setIcon(QString::fromLatin1(kIconAsset), true, kIconSize);
    m_menuBar->setToolTip(QString::fromLatin1(kToolTip));
    m_menuBar->setContextMenu(menuEntries());
}

void TrayService::onTrayIconMouseDown()
{
    // While a switch to off is still being saved the item is there but the flag is already false;
    // a press is then ignored.
    if (m_showInToolbar)
        m_menuBar->popUpContextMenu();
}

void TrayService::onTrayMenuItemClick(MenuBarEntry item)
{
    // Started, not awaited: the menu closes at once; two quick choices run twice.
    auto running = runTellingFailure(item.key);
    // Dropping the task does not stop it: a QCoro coroutine runs on to its end.
    Q_UNUSED(running);
}

// Takes the key by value, since the coroutine can outlive the slot that started it.
QCoro::Task<void> TrayService::runTellingFailure(QString key)
{
    // Nothing waits for a menu action, so its failure is told here rather than lost.
    std::optional<QString> failure;
    try {
        auto acting = runAction(key);
        co_await std::move(acting);
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (failure) {
        AppLogger::log(QStringLiteral("TrayService menu action failed"), {{"key", key}, {"error", *failure}});
        m_services.toast->showErrorToast();
    }
}

// A key that matches no branch does nothing. Exceptions pass up to runTellingFailure.
QCoro::Task<void> TrayService::runAction(QString key)
{
    if (key == Keys::showApp) {
        showWindow();
    } else if (key == Keys::openVantleFolder) {
        auto opening = openVantleFolder();
        co_await std::move(opening);
    } else if (key == Keys::openVantleWebsite) {
        auto opening = m_services.urlLauncher->openUrl(m_services.config->vantleWebsiteUrl);
        co_await std::move(opening);
    } else if (key == Keys::openPreferences) {
        // The window comes up first, so the dialog does not open in a hidden or minimised one.
        showWindow();
        m_services.dialogs->openSettings();
    } else if (key == Keys::checkForUpdates) {
        auto checking = m_services.updates->checkForUpdatesManually();
        co_await std::move(checking);
    } else if (key == Keys::openHelpCenter) {
        auto opening = m_services.urlLauncher->openUrl(m_services.config->supportUrl);
        co_await std::move(opening);
    } else if (key == Keys::openAbout) {
        showWindow();
        m_services.dialogs->openAbout();
    } else if (key == Keys::exportLogs) {
        auto exporting = exportLogs();
        co_await std::move(exporting);
    } else if (key == Keys::signOut) {
        auto signingOut = signOut();
        co_await std::move(signingOut);
    } else if (key == Keys::quitApp) {
        m_exitProcess(0);
    }
}

void TrayService::showWindow()
{
    if (!m_window)
        return;
    // Clears only the minimised bit, so a maximised window comes back maximised.
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

QCoro::Task<void> TrayService::openVantleFolder()
{
    auto reading = m_services.preferences->getString(SharedPreferencesConstants::localFolderPath);
    std::optional<QString> path = co_await std::move(reading);
    // A missing and an empty setting are treated alike: the folder service supplies the path.
    if (!path || path->isEmpty()) {
        auto locating = m_services.folder->getCurrentPath();
        path = co_await std::move(locating);
    }
    auto opening = m_services.folder->openFolder(*path);
    co_await std::move(opening);
}

QCoro::Task<void> TrayService::exportLogs()
{
    auto opening = openCurrentLogFile(m_services.activityLog, m_services.urlLauncher);
    const std::optional<QString> failure = co_await std::move(opening);
    // This failure arrives as a returned text, not an exception, so runTellingFailure would not
    // notice it.
    if (failure) {
        printToConsole(QStringLiteral("Vantle tray: failed to export logs: ") + *failure);
        m_services.toast->showErrorToast();
    }
}

QCoro::Task<void> TrayService::signOut()
{
    // Not awaited: the login screen shows at once while the local data are erased.
    auto loggingOut = logoutTellingFailure();
    Q_UNUSED(loggingOut);
    // The logout has already run up to its first suspension by now. An exception from the
    // navigation goes to runTellingFailure, one from the logout to logoutTellingFailure.
    auto navigating = m_services.navigation->offAll();
    co_await std::move(navigating);
}

QCoro::Task<void> TrayService::logoutTellingFailure()
{
    // A token left in the keychain would sign the user in again at the next start: say so.
    std::optional<QString> failure;
    try {
        auto running = m_services.auth->logout();
        co_await std::move(running);
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (failure) {
        AppLogger::log(QStringLiteral("TrayService.signOut failed"), {{"error", *failure}});
        // Passes the error text on, where the other menu failures show the general message.
        m_services.toast->showErrorToast(*failure);
    }
}

void TrayService::onClose()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_listening))
        disconnect(connection);
    // With the list empty, a second close does nothing and a later init can connect again.
    m_listening.clear();
}
