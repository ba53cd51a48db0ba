/*
 * Holds the Dock choice in memory, keeps it in the preferences and asks the host over a method
 * channel to carry it out. Each entry point first calls setFlag(), which tells listeners, and then
 * apply(), which sends the current flag; setShowInDock() saves in between. A failure on the host's
 * side is printed and not reported to the caller.
 */
#include "ui/dock/dock.service.h"

#include "core/logging/console-print.h"
#include "core/platform/method-channel.h"
#include "core/shared-preferences/shared-preferences.service.h"

#include <optional>

namespace {

// What went wrong on the host's side, as one line.
QString hostFailure(const MethodResult &result)
{
    if (result.kind == MethodResult::Kind::notImplemented)
        return QStringLiteral("no handler for %1 on channel %2")
            .arg(QString::fromLatin1(DockService::kSetDockVisibility), QString::fromLatin1(DockService::kChannel));
    // Code "busy", message "try later" and details "2" give "busy: try later (2)"; without valid
    // details the brackets are left out.
    QString text = result.code + QStringLiteral(": ") + result.message;
    if (result.details.isValid())
        text += QStringLiteral(" (") + result.details.toString() + QLatin1Char(')');
    return text;
}

} // namespace

DockService::DockService(SharedPreferencesService *preferences, QObject *parent)
    : QObject(parent)
    , m_preferences(preferences)
{
}

QCoro::Task<std::unique_ptr<DockService>> DockService::create(SharedPreferencesService *preferences)
{
    auto dock = std::make_unique<DockService>(preferences);
    auto initialising = dock->init();
    co_await std::move(initialising);
    co_return dock;
}

QCoro::Task<void> DockService::init()
{
    auto reading = m_preferences->getBool(SharedPreferencesConstants::showInDock);
    const std::optional<bool> stored = co_await std::move(reading);
    // The flag starts as true, so the first init() emits a signal only when false was stored.
    setFlag(stored.value_or(true));
    auto applying = apply();
    co_await std::move(applying);
}

QCoro::Task<void> DockService::setShowInDock(bool value)
{
    // Changed before the save and the host call, so listeners get the new value without waiting
    // for either.
    setFlag(value);
    auto saving = m_preferences->saveData(SharedPreferencesConstants::showInDock, value);
    co_await std::move(saving);
    auto applying = apply();
    co_await std::move(applying);
}

QCoro::Task<void> DockService::showForThisRun()
{
    setFlag(true);
    auto applying = apply();
    co_await std::move(applying);
}

void DockService::setFlag(bool value)
{
    // Setting the same value again emits nothing, but the callers still go on to apply it, so the
    // host is asked each time.
    if (m_showInDock == value)
        return;
    m_showInDock = value;
    Q_EMIT showInDockChanged(value);
}

QCoro::Task<void> DockService::apply()
{
    auto calling = MethodChannel::invokeMethod(
        QString::fromLatin1(kChannel), QString::fromLatin1(kSetDockVisibility), QVariant(m_showInDock));
    const MethodResult result = co_await std::move(calling);
    // A host that refuses or does not know the switch leaves the Dock as it is; the
    // application goes on either way.
    if (result.kind != MethodResult::Kind::success)
        printToConsole(QStringLiteral("Failed to toggle dock visibility: ") + hostFailure(result));
}
