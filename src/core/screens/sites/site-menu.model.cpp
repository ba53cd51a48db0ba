/*
 * Turns two state flags into the labels and actions of a website's menu, and picks the file
 * manager's name at build time. The result is plain data: the caller draws it and runs the chosen
 * action.
 */
#include "core/screens/sites/site-menu.model.h"

namespace SiteMenu {

QString showInFolderLabel()
{
#if defined(Q_OS_MACOS)
    return QStringLiteral("Show in Finder");
#else
    return QStringLiteral("Show in Files");
#endif
}

QList<Entry> entriesFor(bool deletedOnServer, bool localFolderMissing)
{
    // Tested first, so a website that is deleted on the service and also lacks its folder gets
    // this menu.
    if (deletedOnServer)
        return {{showInFolderLabel(), Action::showInFolder}, {QStringLiteral("Upload it again"), Action::uploadAgain},
            {QStringLiteral("Delete Local Copy"), Action::remove}};
    if (localFolderMissing)
        return {{QStringLiteral("Download from Remote"), Action::downloadAgain},
            {QStringLiteral("Remove from List"), Action::remove}};
    return {{QStringLiteral("Open Live Site \u2197"), Action::openLiveSite},
        {QStringLiteral("View on Vantle \u2197"), Action::viewOnVantle},
        {QStringLiteral("Site Settings \u2197"), Action::siteSettings}, {QString(), std::nullopt},
        {showInFolderLabel(), Action::showInFolder}, {QStringLiteral("Remove from Sync"), Action::remove}};
}

} // namespace SiteMenu
