#pragma once

#include "core/feedback/toast.service.h"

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
