#pragma once

#include "ui/dialogs/window-dialogs.h"

class PopupService;

// WindowDialogs through PopupService::show(): each opening builds the dialog anew.
class PopupWindowDialogs : public WindowDialogs {
public:
    explicit PopupWindowDialogs(PopupService *popup);

    void openDownload() override;
    void openSettings() override;
    void openAbout() override;

private:
    PopupService *m_popup;
};
