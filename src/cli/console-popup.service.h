#pragma once

#include "core/feedback/popup.service.h"

// Confirmations on the terminal: the dialog's title and message, answered y/N on standard
// input, or yes at once with --yes. Other dialogs do not exist on the command line.
class ConsolePopupService : public PopupService {
    Q_OBJECT
public:
    explicit ConsolePopupService(bool assumeYes, QObject *parent = nullptr);

    QCoro::Task<std::optional<QVariant>> show(QWidget *content) override;
    QCoro::Task<bool> confirm(ConfirmPopupModel model) override;

    // Whether the last confirmation was declined (the command then ends as refused).
    bool declined() const { return m_declined; }

private:
    bool m_assumeYes;
    bool m_declined = false;
};
