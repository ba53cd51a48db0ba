/*
 * Sends success toasts through the CliOutput it was given and error toasts to the static error
 * printer, prefixed with "Error: "; an absent message is replaced by the generic sentence.
 */
#include "console-toast.service.h"

#include "cli-output.h"

ConsoleToastService::ConsoleToastService(CliOutput *output, QObject *parent)
    : ToastService(parent)
    , m_output(output)
{
}

void ConsoleToastService::showSuccessToast(const QString &message)
{
    m_output->line(message);
}

void ConsoleToastService::showErrorToast(const std::optional<QString> &message)
{
    CliOutput::error(QStringLiteral("Error: ") + (message ? *message : genericErrorText()));
}

QString ConsoleToastService::genericErrorText()
{
    return QStringLiteral("Something went wrong! Please try again later or contact us.");
}
