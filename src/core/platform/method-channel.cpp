/*
 * Joins callers and handlers by channel name through one process-wide table and turns a handler's
 * callback into an awaitable answer. A call finds its channel, takes a number from that channel's
 * counter and runs the handler. It then returns the answer given on the spot, or waits for the
 * answered signal that carries its number. Neither the table nor the counter is locked, so
 * channels and calls belong on one thread.
 */
#include "core/platform/method-channel.h"

#include <QPointer>
#include <memory>
#include <optional>
#include <qcoro/qcorosignal.h>

namespace {
QHash<QString, MethodChannel *> &channels()
{
    static QHash<QString, MethodChannel *> live;
    return live;
}
} // namespace

MethodResult MethodResult::success(QVariant value)
{
    MethodResult result;
    result.kind = Kind::success;
    result.value = std::move(value);
    return result;
}

MethodResult MethodResult::error(QString code, QString message, QVariant details)
{
    MethodResult result;
    result.kind = Kind::error;
    result.code = std::move(code);
    result.message = std::move(message);
    result.details = std::move(details);
    return result;
}

MethodResult MethodResult::notImplemented()
{
    return MethodResult();
}

MethodChannel::MethodChannel(QString name, QObject *parent)
    : QObject(parent)
    , m_name(std::move(name))
{
    // A second channel of the same name replaces the first one in the table.
    channels().insert(m_name, this);
}

MethodChannel::~MethodChannel()
{
    // A newer channel may hold the name by now; its entry has to survive the end of the older one.
    if (channels().value(m_name) == this)
        channels().remove(m_name);
}

void MethodChannel::setMethodCallHandler(Handler handler)
{
    m_handler = std::move(handler);
}

MethodChannel *MethodChannel::find(const QString &name)
{
    return channels().value(name);
}

QCoro::Task<MethodResult> MethodChannel::invokeMethod(QString channel, QString method, QVariant arguments)
{
    QPointer<MethodChannel> target = find(channel);
    if (!target || !target->m_handler)
        co_return MethodResult::notImplemented();
    const quint64 call = ++target->m_nextCall;
    // A handler may answer at once or later; an answer given before the wait starts is kept here.
    auto early = std::make_shared<std::optional<MethodResult>>();
    auto waiting = std::make_shared<bool>(false);
    // Until waiting is set, a reply is only stored, because a signal emitted now would reach no
    // one. After an early answer the flag stays false, so a repeated reply emits nothing.
    Reply reply = [target, call, early, waiting](MethodResult result) {
        if (!*waiting) {
            *early = std::move(result);
            return;
        }
        if (target)
            Q_EMIT target->answered(call, result);
    };
    target->m_handler(method, arguments, reply);
    if (early->has_value())
        co_return std::move(**early);
    *waiting = true;
    while (target) {
        auto answering = qCoro(target.data(), &MethodChannel::answered);
        const auto [answeredCall, result] = co_await std::move(answering);
        // Answers to other calls arrive on the same signal: call 1 woken by the answer to call 2
        // goes back to waiting.
        if (answeredCall == call)
            co_return result;
    }
    co_return MethodResult::notImplemented();
}
