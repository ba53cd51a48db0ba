/*
 * Passes success and error messages to the newest live toast layer, looked up afresh on each call,
 * and logs the message instead when there is no layer.
 */
#include "ui/toast/window-toast-service.gui.h"

#include "core/logging/app-logger.h"
#include "ui/toast/toast-layer.widget.h"

namespace {
void show(const QString &message, ToastWidget::Kind kind)
{
    ToastLayerWidget *layer = ToastLayerWidget::current();
    if (!layer) {
        AppLogger::log(QStringLiteral("ToastService: no window to show the toast in"), {{"message", message}});
        return;
    }
    layer->showToast(message, kind);
}
} // namespace

void WindowToastService::showSuccessToast(const QString &message)
{
    show(message, ToastWidget::Kind::success);
}

// No message gives the built-in text with its contact link; an empty string still counts as a
// message.
void WindowToastService::showErrorToast(const std::optional<QString> &message)
{
    if (message)
        show(*message, ToastWidget::Kind::error);
    else
        show({}, ToastWidget::Kind::genericError);
}

TextStyle WindowToastService::textStyle()
{
    return TextStyle().smallSize().regularWeight().tooltipTextColor();
}
