#include "ui/dialogs/window-popup-service.gui.h"

#include "core/feedback/navigation.service.h"
#include "core/logging/app-logger.h"
#include "ui/dialogs/confirm-popup.widget.h"
#include "ui/dialogs/popup-route.widget.h"
#include "ui/navigation/navigation-stack.widget.h"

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
