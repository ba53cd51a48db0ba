#pragma once

#include <QObject>
#include <QString>
#include <optional>

// Transient notifications at the bottom of the window. The engine, the workflows and
// the command line talk to this interface; the window provides the widget version.
// Both calls return at once: nothing waits for a toast to close.
class ToastService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ToastService() override = default;

    virtual void showSuccessToast(const QString &message) = 0;
    // Without a message: the generic error toast, for errors the caller does not recognise.
    virtual void showErrorToast(const std::optional<QString> &message = std::nullopt) = 0;
};
