/*
 * Connects a method channel to the dock policy. A set request is checked, queued and answered, and
 * the policy changes on a later turn of the event loop; a get request reads the policy directly.
 * Unknown methods are answered as not implemented.
 */
#include "dock-visibility.bridge.h"

#include "core/platform/method-channel.h"
#include "dock-policy.h"

#include <QTimer>

DockVisibilityBridge::DockVisibilityBridge(DockPolicy *policy, QObject *parent)
    : QObject(parent)
    , m_policy(policy)
{
}

DockVisibilityBridge &DockVisibilityBridge::instance(QWidget *window)
{
    // The window matters on the first call alone; later calls return the same bridge whatever they
    // pass.
    static auto *bridge = new DockVisibilityBridge(systemDockPolicy(window));
    return *bridge;
}

void DockVisibilityBridge::registerChannel()
{
    if (m_channel)
        return;
    m_channel = new MethodChannel(QString::fromLatin1(kChannelName), this);
    // The handler holds a guarded pointer, so a call arriving after the bridge is gone still gets
    // a reply.
    QPointer<DockVisibilityBridge> self(this);
    m_channel->setMethodCallHandler(
        [self](const QString &method, const QVariant &arguments, MethodChannel::Reply reply) {
            if (!self) {
                reply(MethodResult::notImplemented());
                return;
            }
            if (method == QLatin1String("setDockVisibility")) {
                // The type must be exactly bool: an integer 1 is refused, not converted, and goes
                // back as the error's details.
                if (arguments.typeId() != QMetaType::Bool) {
                    reply(MethodResult::error(
                        QStringLiteral("invalid-args"), QStringLiteral("Expected a boolean value."), arguments));
                    return;
                }
                self->setVisibility(arguments.toBool());
                reply(MethodResult::success());
            } else if (method == QLatin1String("getDockVisibility")) {
                reply(MethodResult::success(self->m_policy->isRegular()));
            } else {
                reply(MethodResult::notImplemented());
            }
        });
}

void DockVisibilityBridge::setVisibility(bool visible)
{
    // A get that arrives before this runs still reports the previous state.
    QTimer::singleShot(0, this, [this, visible] { m_policy->setRegular(visible); });
}
