#pragma once

#include "core/feedback/toast.service.h"

#include <QStringList>

class CliOutput;

// Toasts on the console: successes on standard output (collected for the JSON document
// instead in JSON mode), errors on standard error. Remembers whether an error was shown, as
// the workflows report their failures only this way.
class ConsoleToastService : public ToastService {
    Q_OBJECT
public:
    explicit ConsoleToastService(CliOutput *output, QObject *parent = nullptr);

    void showSuccessToast(const QString &message) override;
    void showErrorToast(const std::optional<QString> &message = std::nullopt) override;

    static QString genericErrorText();

    bool errorShown() const { return m_errorShown; }
    const QStringList &messages() const { return m_messages; }
    // Forgets what was shown, before the next operation of the same command.
    void reset();

private:
    CliOutput *m_output;
    bool m_errorShown = false;
    QStringList m_messages;
};
