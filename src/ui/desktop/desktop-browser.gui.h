#pragma once

#include "core/platform/system-browser-hand-over.h"

// Opens pages with QDesktopServices (the window app links Qt GUI for it).
SystemBrowserHandOver::UrlOpener desktopBrowserOpener();
