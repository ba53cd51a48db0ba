#pragma once

#include "core/feedback/toast.service.h"
#include "ui/theme/text-style-helpers.h"

// ToastService over the window's toast layer.
class WindowToastService : public ToastService {
    Q_OBJECT
public:
    using ToastService::ToastService;

    void showSuccessToast(const QString &message) override;
    void showErrorToast(const std::optional<QString> &message = std::nullopt) override;

    // Small, regular weight, the theme's tooltip text colour.
    static TextStyle textStyle();
};
