#pragma once

#include <QObject>
#include <memory>
#include <qcoro/qcorotask.h>

class SharedPreferencesService;

// Whether the application shows an icon in the Dock (the task bar entry on Linux). The
// host switches it; this service remembers the choice and asks the host at every start.
class DockService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showInDock READ showInDock NOTIFY showInDockChanged)
public:
    static constexpr char kChannel[] = "vantle_sync_app/dock_visibility";
    static constexpr char kSetDockVisibility[] = "setDockVisibility";

    explicit DockService(SharedPreferencesService *preferences, QObject *parent = nullptr);

    // Built and initialised, ready to be registered.
    static QCoro::Task<std::unique_ptr<DockService>> create(SharedPreferencesService *preferences);

    // Reads the stored choice (absent: shown) and applies it.
    QCoro::Task<void> init();
    // Keeps, stores and applies the choice. A host that cannot switch leaves the choice
    // stored; the next start applies it again.
    QCoro::Task<void> setShowInDock(bool value);
    // Shows the icon for this run and leaves the stored choice as it is: the app's last
    // way back when the desktop has no system tray, while the choice still holds for a
    // desktop that has one.
    QCoro::Task<void> showForThisRun();
    bool showInDock() const { return m_showInDock; }

Q_SIGNALS:
    void showInDockChanged(bool showInDock);

private:
    void setFlag(bool value);
    QCoro::Task<void> apply();

    SharedPreferencesService *m_preferences;
    bool m_showInDock = true;
};
