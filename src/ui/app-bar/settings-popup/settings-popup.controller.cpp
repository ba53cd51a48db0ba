/*
 * Keeps the settings dialog's checkbox values and hands changes to the services. For the Dock and
 * toolbar boxes, toggle() writes the property, its notifier runs onChoiceChanged() within that
 * write, and the service task left in m_applying is then awaited by toggle(). The notifiers live
 * from onInit() to onClose(), so a property written outside that span reaches neither service. The
 * sync choice is read in the background, and loaded() lets a caller wait for it. Changes made
 * through the coroutine toggles end with an analytics event where that service exists.
 */
#include "ui/app-bar/settings-popup/settings-popup.controller.h"

#include "core/errors/app-exception.h"
#include "core/feedback/log-export.h"
#include "core/feedback/navigation.service.h"
#include "core/feedback/toast.service.h"
#include "core/feedback/url-launcher.service.h"
#include "core/logging/app-logger.h"
#include "core/logging/user-activity-log.service.h"
#include "core/platform/launch-at-startup.service.h"
#include "core/registry/service-registry.h"
#include "core/shared-preferences/shared-preferences.service.h"
#include "core/telemetry/analytics.service.h"
#include "core/updates/update.service.h"
#include "ui/dock/dock.service.h"
#include "ui/tray/tray.service.h"

#include <qcoro/qcorosignal.h>

SettingsPopupController::SettingsPopupController(Services services, QObject *parent)
    : QObject(parent)
    , m_services(services)
{
}

std::unique_ptr<SettingsPopupController> SettingsPopupController::fromRegistry()
{
    // Analytics is the one optional entry, checked before its lookup. The designated initialisers
    // must keep the order in which Services declares its fields, or this does not compile.
    ServiceRegistry &registry = ServiceRegistry::instance();
    return std::make_unique<SettingsPopupController>(Services {.dock = registry.find<DockService>(),
        .navigation = registry.find<NavigationService>(),
        .preferences = registry.find<SharedPreferencesService>(),
        .tray = registry.find<TrayService>(),
        .updates = registry.find<UpdateService>(),
        .urlLauncher = registry.find<UrlLauncherService>(),
        .activityLog = registry.find<UserActivityLogService>(),
        .toast = registry.find<ToastService>(),
        .launchAtStartup = registry.find<LaunchAtStartupService>(),
        .analytics = registry.isRegistered<AnalyticsService>() ? registry.find<AnalyticsService>() : nullptr});
}

void SettingsPopupController::onInit()
{
    // Copied before the notifiers are attached, so taking over the present choices does not send
    // them back to the services.
    showInDock = m_services.dock->showInDock();
    showInToolbar = m_services.tray->showInToolbar();
    openAtStartup = m_services.launchAtStartup->isEnabled();
    // Started, not awaited: the box shows its default until the stored choice is read.
    auto loading = loadSyncRemoveRemoteOnLocalDelete();
    Q_UNUSED(loading);
    // Only the box: the listeners do not exist yet, so the Dock is not switched here.
    if (!showInDock && !showInToolbar)
        showInDock = true;
    // From here on a change of either box reaches its service.
    m_dockListener = showInDock.addNotifier([this] { onChoiceChanged(Choice::dock); });
    m_toolbarListener = showInToolbar.addNotifier([this] { onChoiceChanged(Choice::toolbar); });
}

void SettingsPopupController::onClose()
{
    // Assigning an empty notifier drops the old registration, so later writes to the properties
    // call nothing here.
    m_dockListener = {};
    m_toolbarListener = {};
}

// With other(), lets the rule about the last remaining box be written once for both choices.
QProperty<bool> &SettingsPopupController::property(Choice choice)
{
    return choice == Choice::dock ? showInDock : showInToolbar;
}

QProperty<bool> &SettingsPopupController::other(Choice choice)
{
    return choice == Choice::dock ? showInToolbar : showInDock;
}

void SettingsPopupController::onChoiceChanged(Choice choice)
{
    const bool value = property(choice).value();
    // Covers a box cleared without toggle(), which refuses this case itself. With Dock on and
    // toolbar off, writing false to showInDock leaves both off, so true is written back and the
    // clearing is not passed to the service. The flag keeps this branch from being entered again
    // during the write-back.
    if (!value && !other(choice).value() && !m_reverting) {
        m_reverting = true;
        property(choice) = true;
        m_reverting = false;
        return;
    }
    // The task is kept rather than awaited, because a notifier cannot suspend; toggle() picks it
    // up once its write returns.
    if (choice == Choice::dock)
        m_applying = m_services.dock->setShowInDock(value);
    else
        m_applying = m_services.tray->setShowInToolbar(value);
}

QCoro::Task<void> SettingsPopupController::toggleShowInDock()
{
    auto toggling = toggle(Choice::dock);
    co_await std::move(toggling);
}

QCoro::Task<void> SettingsPopupController::toggleShowInToolbar()
{
    auto toggling = toggle(Choice::toolbar);
    co_await std::move(toggling);
}

bool SettingsPopupController::toolbarAvailable() const
{
    return m_services.tray->isAvailable();
}

QCoro::Task<void> SettingsPopupController::toggle(Choice choice)
{
    // Refused before anything is written: with Dock on and toolbar off, a tap on Dock works out
    // false and ends here, with no service call and no event. With the toolbar on as well, it goes
    // ahead.
    const bool value = !property(choice).value();
    if (!value && !other(choice).value())
        co_return;
    // Without a tray the tap is ignored in both directions, on and off.
    if (choice == Choice::toolbar && !toolbarAvailable())
        co_return;
    // Emptied first, so that a task found after the write belongs to this write. The notifier runs
    // inside the assignment, and an unchanged value or a detached notifier leaves nothing to wait
    // for.
    m_applying.reset();
    property(choice) = value;
    if (m_applying) {
        // Moved into a local before suspending: another toggle may reset or replace the member
        // meanwhile, and must not take away the task awaited here.
        QCoro::Task<void> applying = std::move(*m_applying);
        m_applying.reset();
        co_await std::move(applying);
    }
    // Reached after the service call has finished; if that call throws, the exception leaves at
    // the co_await and no event is sent.
    auto tracking = trackSettingChanged(
        choice == Choice::dock ? QStringLiteral("show_in_dock") : QStringLiteral("show_in_toolbar"), value);
    co_await std::move(tracking);
}

void SettingsPopupController::toggleOpenAtStartup()
{
    try {
        // The box keeps its old value during the request and is set only by the read at the end,
        // which runs after success and failure alike.
        m_services.launchAtStartup->setEnabled(!openAtStartup.value());
    } catch (const std::exception &error) {
        AppLogger::log(
            QStringLiteral("SettingsPopupController.toggleOpenAtStartup failed"), {{"error", errorText(error)}});
        m_services.toast->showErrorToast();
    }
    openAtStartup = m_services.launchAtStartup->isEnabled();
}

QCoro::Task<void> SettingsPopupController::loadSyncRemoveRemoteOnLocalDelete()
{
    auto reading = m_services.preferences->getBool(SharedPreferencesConstants::syncRemoveRemoteOnLocalDelete);
    const std::optional<bool> stored = co_await std::move(reading);
    // Nothing stored yet counts as true, the same as the property's initial value.
    syncRemoveRemoteOnLocalDelete = stored.value_or(true);
    // Set before the signal, so that a loaded() call made from a slot returns at once instead of
    // waiting for a signal already under way.
    m_loaded = true;
    Q_EMIT syncRemoveRemoteOnLocalDeleteLoaded();
}

QCoro::Task<void> SettingsPopupController::loaded()
{
    // onInit() starts a single read, so its signal may already have passed; waiting for it then
    // would not end.
    if (m_loaded)
        co_return;
    auto arriving = qCoro(this, &SettingsPopupController::syncRemoveRemoteOnLocalDeleteLoaded);
    co_await std::move(arriving);
}

QCoro::Task<void> SettingsPopupController::toggleSyncRemoveRemoteOnLocalDelete()
{
    // Held in a local so the saved value and the reported one agree, even if another tap flips the
    // property while the save is awaited. The box itself changes at once.
    const bool value = !syncRemoveRemoteOnLocalDelete.value();
    syncRemoveRemoteOnLocalDelete = value;
    auto saving = m_services.preferences->saveData(SharedPreferencesConstants::syncRemoveRemoteOnLocalDelete, value);
    co_await std::move(saving);
    auto tracking = trackSettingChanged(QStringLiteral("sync_remove_remote_on_local_delete"), value);
    co_await std::move(tracking);
}

// The name is taken by value: the coroutine's frame then owns it, whereas a reference to the
// caller's temporary would dangle after the first suspension.
QCoro::Task<void> SettingsPopupController::trackSettingChanged(QString setting, bool value)
{
    if (!m_services.analytics)
        co_return;
    const QVariantMap properties {{QStringLiteral("setting"), setting}, {QStringLiteral("value"), value}};
    auto tracking = m_services.analytics->trackEvent(QStringLiteral("setting_changed"), std::nullopt, properties);
    co_await std::move(tracking);
}

QCoro::Task<void> SettingsPopupController::onDownloadLogTap()
{
    // Failure comes back as a text, not as an exception; an empty optional means the log was
    // opened.
    auto opening = openCurrentLogFile(m_services.activityLog, m_services.urlLauncher);
    const std::optional<QString> failure = co_await std::move(opening);
    if (failure) {
        AppLogger::log(QStringLiteral("SettingsPopupController.onDownloadLogTap failed"), {{"error", *failure}});
        m_services.toast->showErrorToast();
    }
}

QCoro::Task<void> SettingsPopupController::openContactSupport()
{
    // The configured help centre, as the menu-bar item's "Help Center" opens it.
    auto opening = m_services.urlLauncher->openSupport();
    co_await std::move(opening);
}

QCoro::Task<void> SettingsPopupController::onCheckForUpdatesTap()
{
    auto checking = m_services.updates->checkForUpdatesManually();
    co_await std::move(checking);
}

void SettingsPopupController::onCloseTap()
{
    // The dialog does not close itself: the navigation service is asked to leave the popup.
    m_services.navigation->backFromPopup();
}
