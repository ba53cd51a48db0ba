/*
 * Maps each preference to the fixed key it is stored under; only theme has a key, themeData, that
 * differs from its enumerator.
 */
#include "core/shared-preferences/shared-preferences-constants.h"

QString storedName(SharedPreferencesConstants key)
{
    switch (key) {
    case SharedPreferencesConstants::theme:
        return QStringLiteral("themeData");
    case SharedPreferencesConstants::oauth2Token:
        return QStringLiteral("oauth2Token");
    case SharedPreferencesConstants::localFolderPath:
        return QStringLiteral("localFolderPath");
    case SharedPreferencesConstants::showInToolbar:
        return QStringLiteral("showInToolbar");
    case SharedPreferencesConstants::showInDock:
        return QStringLiteral("showInDock");
    case SharedPreferencesConstants::syncRemoveRemoteOnLocalDelete:
        return QStringLiteral("syncRemoveRemoteOnLocalDelete");
    }
    // Reached only by a value outside the enum; without a default case the compiler can warn about
    // an unhandled enumerator.
    return {};
}
