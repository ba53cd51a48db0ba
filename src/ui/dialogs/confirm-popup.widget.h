#pragma once

#include "core/feedback/confirm-popup.model.h"

#include <QWidget>

class ButtonWidget;

// The yes/no dialog: title, message, and "Cancel" beside the confirming button, both
// of equal width. Closes its dialog with true (confirm) or false (cancel).
class ConfirmPopupWidget : public QWidget {
    Q_OBJECT
public:
    explicit ConfirmPopupWidget(const ConfirmPopupModel &model, QWidget *parent = nullptr);

    ButtonWidget *cancelButton() const { return m_cancel; }
    ButtonWidget *confirmButton() const { return m_confirm; }

private:
    ButtonWidget *m_cancel;
    ButtonWidget *m_confirm;
};
