#include "dock-policy.h"

#import <AppKit/AppKit.h>

namespace {

class ActivationDockPolicy : public DockPolicy {
public:
    bool isRegular() const override { return NSApp.activationPolicy == NSApplicationActivationPolicyRegular; }

    void setRegular(bool regular) override
    {
        if (regular) {
            [NSApp setActivationPolicy:NSApplicationActivationPolicyRegular];
            [NSApp activateIgnoringOtherApps:YES];
        } else {
            [NSApp setActivationPolicy:NSApplicationActivationPolicyAccessory];
        }
    }
};

} // namespace

DockPolicy *systemDockPolicy(QWidget *)
{
    static ActivationDockPolicy policy;
    return &policy;
}
