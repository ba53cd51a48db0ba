/*
 * Binds the login-start interface at build time to one implementation: a login item on macOS, XDG
 * autostart on every other system.
 */
#include "core/platform/launch-at-startup.service.h"

#if defined(Q_OS_MACOS)
#include "core/platform/login-item.service.h"
#else
#include "core/platform/xdg-autostart.service.h"
#endif

std::unique_ptr<LaunchAtStartupService> LaunchAtStartupService::forThisSystem()
{
#if defined(Q_OS_MACOS)
    return std::make_unique<LoginItemService>();
#else
    return std::make_unique<XdgAutostartService>();
#endif
}
