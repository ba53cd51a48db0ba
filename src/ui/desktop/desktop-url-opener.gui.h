#pragma once

#include "core/feedback/url-opener.interface.h"

// Opens addresses with the desktop's browser, default applications and file browser.
class DesktopUrlOpener : public UrlOpener {
public:
    QCoro::Task<bool> open(QUrl url) override;
};
