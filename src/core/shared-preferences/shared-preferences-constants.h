#pragma once

#include <QString>

// The user's preferences, in declaration order, each with the name it is stored under.
enum class SharedPreferencesConstants {
    theme,
    oauth2Token,
    localFolderPath,
    showInToolbar,
    showInDock,
    syncRemoveRemoteOnLocalDelete,
};

QString storedName(SharedPreferencesConstants key);
