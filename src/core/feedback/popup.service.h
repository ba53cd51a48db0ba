#pragma once

#include "core/feedback/confirm-popup.model.h"

#include <QObject>
#include <QVariant>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

class QWidget;

// Modal dialogs over the whole window. The engine and the workflows only ask for
// confirmations; screens also open their own dialog contents through show().
class PopupService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~PopupService() override = default;

    // Opens `content` (the service takes it over) as a modal dialog. Completes when the
    // dialog closes, with the value it was closed with, or with nothing (a click outside,
    // NavigationService::backFromPopup).
    virtual QCoro::Task<std::optional<QVariant>> show(QWidget *content) = 0;

    // show() for a dialog that closes with a value of type T: nothing when it closed
    // without one or with a value of another type.
    template <typename T> QCoro::Task<std::optional<T>> showFor(QWidget *content)
    {
        auto shown = show(content);
        const std::optional<QVariant> value = co_await std::move(shown);
        if (!value || !value->canConvert<T>())
            co_return std::nullopt;
        co_return value->value<T>();
    }

    // true only when the confirming button was pressed.
    virtual QCoro::Task<bool> confirm(ConfirmPopupModel model) = 0;
};
