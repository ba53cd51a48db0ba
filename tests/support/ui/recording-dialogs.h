#pragma once

#include "ui/dialogs/window-dialogs.h"

#include <QStringList>

// The window's dialogs for tests, by name, newest last: "download", "settings", "about".
class RecordingDialogs : public WindowDialogs {
public:
    QStringList opened;

    void openDownload() override { opened << QStringLiteral("download"); }
    void openSettings() override { opened << QStringLiteral("settings"); }
    void openAbout() override { opened << QStringLiteral("about"); }
};
