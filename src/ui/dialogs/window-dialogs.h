#pragma once

// The window's dialogs that more than one place opens: the bulk download (app bar, download
// screen), the settings (app bar, tray) and about (tray). Each returns at once; the dialog
// closes itself (or by a click outside) and has no result.
class WindowDialogs {
public:
    virtual ~WindowDialogs() = default;

    virtual void openDownload() = 0;
    virtual void openSettings() = 0;
    virtual void openAbout() = 0;
};
