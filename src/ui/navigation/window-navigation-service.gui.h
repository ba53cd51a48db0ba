#pragma once

#include "core/feedback/navigation.service.h"

class NavigationStackWidget;

// NavigationService over the window's two navigation stacks, found by their identifiers
// when asked, so the service works before and after the shell is (re)built.
class WindowNavigationService : public NavigationService {
    Q_OBJECT
public:
    using NavigationService::NavigationService;

    void to(AppRoutes route) override;
    QCoro::Task<void> offAll() override;
    void backFromPopup() override;

private:
    static NavigationStackWidget *stack(const char *id);
};
