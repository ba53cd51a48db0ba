/*
 * Shows a widget as a route on the root navigation stack and turns the route's closing callback
 * into a signal that a coroutine can await. confirm() builds on show() and reduces the answer to a
 * bool.
 */
#include "popup/window-popup-service.gui.h"

#include "logging/app-logger.h"
#include "navigation/navigation-stack.widget.h"
#include "navigation/navigation.service.h"
#include "popup/confirm-popup.widget.h"
#include "popup/popup-route.widget.h"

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
    // Carries one answer from the callback to the waiting coroutine. It is deleted later rather
    // than at once, because its own signal is still being delivered.
    auto *result = new PopupResult(this);
    root->push(new PopupRouteWidget(content), std::nullopt, false, [result](std::optional<QVariant> value) {
        Q_EMIT result->finished(std::move(value));
        result->deleteLater();
    });
    co_return co_await qCoro(result, &PopupResult::finished);
}

QCoro::Task<bool> WindowPopupService::confirm(ConfirmPopupModel model)
{
    // No window, or a dialog closed without a value, reads as false.
    const std::optional<QVariant> answer = co_await show(new ConfirmPopupWidget(model));
    co_return answer && answer->toBool();
}
