#pragma once

#include "core/feedback/toast.service.h"

class CliOutput;

// Toasts on the console: successes on standard output (left out of the JSON document, which
// carries the outcome instead), errors on standard error. The commands decide nothing from what
// was shown here: each operation's outcome is what they print and exit with.
class ConsoleToastService : public ToastService {
    Q_OBJECT
public:
    explicit ConsoleToastService(CliOutput *output, QObject *parent = nullptr);

    void showSuccessToast(const QString &message) override;
    void showErrorToast(const std::optional<QString> &message = std::nullopt) override;

    static QString genericErrorText();

private:
    CliOutput *m_output;
};
