#include "ui/dialogs/window-popup-service.gui.h"

#include "core/feedback/navigation.service.h"
#include "core/logging/app-logger.h"
#include "core/models/site.model.h"
#include "core/registry/service-registry.h"
#include "core/screens/sites/changes-popup/changes-popup.controller.h"
#include "core/screens/sites/sync-conflict-popup/sync-conflict-popup.controller.h"
#include "core/updates/update.service.h"
#include "ui/about/about-popup.widget.h"
#include "ui/app-bar/settings-popup/settings-popup.widget.h"
#include "ui/dialogs/confirm-popup.widget.h"
#include "ui/dialogs/popup-route.widget.h"
#include "ui/navigation/navigation-stack.widget.h"
#include "ui/screens/download/download-popup/download-popup.widget.h"
#include "ui/screens/sites/changes-popup/changes-popup.widget.h"
#include "ui/screens/sites/sync-conflict-popup/sync-conflict-popup.widget.h"

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorosignal.h>

QCoro::Task<std::optional<QVariant>> WindowPopupService::show(QWidget *content)
{
    NavigationStackWidget *root = NavigationStackWidget::find(QString::fromLatin1(NavigatorIds::root));
    if (!root) {
        AppLogger::log(QStringLiteral("PopupService.show: no window to show the dialog in"));
        delete content;
        co_return std::nullopt;
    }
    // The carrier lives in this coroutine until it has resumed: the awaited signal is
    // delivered as a queued call, which an already deleted carrier would never receive.
    auto result = std::make_unique<PopupResult>();
    root->push(new PopupRouteWidget(content), std::nullopt, false,
        [carrier = QPointer<PopupResult>(result.get())](std::optional<QVariant> value) {
            if (carrier)
                Q_EMIT carrier->finished(std::move(value));
        });
    co_return co_await qCoro(result.get(), &PopupResult::finished);
}

QCoro::Task<bool> WindowPopupService::confirm(ConfirmPopupModel model)
{
    auto shown = show(new ConfirmPopupWidget(model));
    const std::optional<QVariant> answer = co_await std::move(shown);
    co_return answer && answer->toBool();
}

void WindowPopupService::showChangesPopup(SiteModel site, std::shared_ptr<ChangesPopupController> controller)
{
    // Started, not awaited: the dialog works through its controller's callbacks, not a result.
    auto shown = show(new ChangesPopupWidget(std::move(site), std::move(controller)));
    Q_UNUSED(shown);
}

void WindowPopupService::showSyncConflictPopup(SiteModel site, std::shared_ptr<SyncConflictPopupController> controller)
{
    // Started, not awaited, as above.
    auto shown = show(new SyncConflictPopupWidget(std::move(site), std::move(controller)));
    Q_UNUSED(shown);
}

void WindowPopupService::showDownloadPopup()
{
    // Started, not awaited: the dialog closes itself (or by a click outside) and has no result.
    auto shown = show(new DownloadPopupWidget);
    Q_UNUSED(shown);
}

void WindowPopupService::showSettingsPopup()
{
    // One settings dialog at a time: a second one would share the first one's controller,
    // which goes when the first closes.
    NavigationStackWidget *root = NavigationStackWidget::find(QString::fromLatin1(NavigatorIds::root));
    if (root && root->findChild<SettingsPopupWidget *>())
        return;
    // Started, not awaited: the dialog closes itself (or by a click outside) and has no result.
    auto shown = show(new SettingsPopupWidget);
    Q_UNUSED(shown);
}

void WindowPopupService::showAboutPopup()
{
    UpdateService *updates
        = ServiceRegistry::instance().isRegistered<UpdateService>() ? Registry::find<UpdateService>() : nullptr;
    // Started, not awaited: the dialog closes itself (or by a click outside) and has no result.
    auto shown = show(new AboutPopupWidget(updates));
    Q_UNUSED(shown);
}
