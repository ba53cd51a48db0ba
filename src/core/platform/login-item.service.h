#pragma once

#include "core/platform/launch-at-startup.service.h"

// Opening at login on macOS: the app itself as a login item of the Service Management
// framework (macOS 13 and later). The user may still have to allow it in System Settings;
// until then the item counts as off.
class LoginItemService : public LaunchAtStartupService {
public:
    bool isEnabled() const override;
    void setEnabled(bool enabled) override;
};
