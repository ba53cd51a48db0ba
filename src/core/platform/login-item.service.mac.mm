#include "core/platform/login-item.service.h"

#include "core/errors/app-exception.h"

#include <QString>

#import <Foundation/Foundation.h>
#import <ServiceManagement/ServiceManagement.h>

namespace {

QString describe(NSError *error)
{
    return error ? QString::fromNSString(error.localizedDescription) : QStringLiteral("unknown error");
}

// Registers or unregisters the app; the failure's text, empty on success. Nothing is
// thrown here: the autorelease pool around it must be left the ordinary way.
API_AVAILABLE(macos(13.0)) QString change(bool enabled)
{
    SMAppService *service = SMAppService.mainAppService;
    NSError *error = nil;
    if (enabled) {
        if (service.status == SMAppServiceStatusEnabled)
            return {};
        if (![service registerAndReturnError:&error])
            return QStringLiteral("The login item could not be added: ") + describe(error);
        // Registered, waiting for the user's approval: show where to give it.
        if (service.status == SMAppServiceStatusRequiresApproval)
            [SMAppService openSystemSettingsLoginItems];
        return {};
    }
    // Unregistering an item that is not there is an error of the framework's, not a failure.
    if (service.status == SMAppServiceStatusNotRegistered || service.status == SMAppServiceStatusNotFound)
        return {};
    if (![service unregisterAndReturnError:&error])
        return QStringLiteral("The login item could not be removed: ") + describe(error);
    return {};
}

} // namespace

bool LoginItemService::isEnabled() const
{
    if (@available(macOS 13.0, *)) {
        bool enabled = false;
        @autoreleasepool {
            enabled = SMAppService.mainAppService.status == SMAppServiceStatusEnabled;
        }
        return enabled;
    }
    return false;
}

void LoginItemService::setEnabled(bool enabled)
{
    if (@available(macOS 13.0, *)) {
        QString failure;
        @autoreleasepool {
            failure = change(enabled);
        }
        if (!failure.isEmpty())
            throw AppException::withText(failure);
        return;
    }
    throw AppException::raised(QStringLiteral("Opening at login needs macOS 13 or later"));
}
