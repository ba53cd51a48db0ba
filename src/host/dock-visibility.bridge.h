#pragma once

#include "core/platform/method-channel.h"

#include <QObject>
#include <QPointer>

class DockPolicy;

class QWidget;

// Answers the library's Dock-visibility channel: shows or hides the Dock icon (the task
// bar entry on Linux) and tells whether it is shown.
class DockVisibilityBridge : public QObject {
    Q_OBJECT
public:
    static constexpr char kChannelName[] = "vantle_sync_app/dock_visibility";

    explicit DockVisibilityBridge(DockPolicy *policy, QObject *parent = nullptr);

    // The one bridge of the process, created on first use and never released.
    static DockVisibilityBridge &instance(QWidget *window);

    // Creates the channel and installs the call handler; a second call has no effect.
    void registerChannel();
    MethodChannel *channel() const { return m_channel; }

    // Queued: the caller's answer goes out before the policy changes.
    void setVisibility(bool visible);

private:
    DockPolicy *m_policy;
    QPointer<MethodChannel> m_channel;
};
