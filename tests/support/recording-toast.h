#pragma once

#include "core/feedback/toast.service.h"
#include "core/sites-manager/outcome-text.h"
#include "settle.h"

#include <QStringList>

// The toast seam for tests: remembers every toast as "success: …" or "error: …".
class RecordingToast : public ToastService {
public:
    QStringList shown;
    void showSuccessToast(const QString &message) override { shown << "success: " + message; }
    void showErrorToast(const std::optional<QString> &message) override
    {
        shown << "error: " + message.value_or(QStringLiteral("(generic)"));
    }
};

// Settles a workflow's task and shows its outcome as the window does, so a test reads the toast
// the user would see; answers the outcome.
inline OperationOutcome presented(RecordingToast &toast, QCoro::Task<OperationOutcome> &&task,
    const char *file = __builtin_FILE(), int line = __builtin_LINE())
{
    const OperationOutcome outcome = settle(std::move(task), file, line);
    OutcomeText::showAsToast(toast, outcome);
    return outcome;
}
