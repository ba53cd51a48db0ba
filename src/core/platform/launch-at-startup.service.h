#pragma once

#include <memory>

// Whether the system opens the app when the user logs in. The state is the system's own,
// read back at each question: the user may change it outside the app.
class LaunchAtStartupService {
public:
    virtual ~LaunchAtStartupService() = default;

    virtual bool isEnabled() const = 0;
    // Throws an AppException when the system did not take the change.
    virtual void setEnabled(bool enabled) = 0;

    // The service of the running system: an XDG autostart entry on Linux, a login item on
    // macOS.
    static std::unique_ptr<LaunchAtStartupService> forThisSystem();
};
