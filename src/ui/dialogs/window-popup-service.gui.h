#pragma once

#include "core/feedback/popup.service.h"

// PopupService over the window's root navigation stack: each dialog is a see-through
// route above the shell, and show() completes when that route is popped.
class WindowPopupService : public PopupService {
    Q_OBJECT
public:
    using PopupService::PopupService;

    QCoro::Task<std::optional<QVariant>> show(QWidget *content) override;
    QCoro::Task<bool> confirm(ConfirmPopupModel model) override;
};

// Carries a dialog's result from its pop to the waiting show().
class PopupResult : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void finished(std::optional<QVariant> value);
};
