#pragma once

#include "core/feedback/app-routes.model.h"

#include <QObject>
#include <qcoro/qcorotask.h>

// Identifiers of the two navigation stacks: the window's root stack (the shell and the
// dialogs above it) and the shell's inner stack (the screen in the content area).
namespace NavigatorIds {
inline constexpr const char *root = "root";
inline constexpr const char *shell = "shell";
} // namespace NavigatorIds

// Switches the screen of the shell's content area and closes dialogs.
class NavigationService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~NavigationService() override = default;

    // Shows the route's screen; the screens beneath stay on the stack.
    virtual void to(AppRoutes route) = 0;
    // Leaves the login screen as the only entry of the shell's stack. Dialogs stay.
    virtual QCoro::Task<void> offAll() = 0;
    // Closes the topmost dialog without a result; nothing when no dialog is open.
    virtual void backFromPopup() = 0;
};
