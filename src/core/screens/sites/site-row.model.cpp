/*
 * Copies what one row of the list needs out of the controller and the manager's state, and
 * compares two such copies. of() reads everything at one moment, so a later change of state shows
 * up in a row that is built anew. The menu and the first problem are then worked out from the
 * copied flags, without going back to the manager.
 */
#include "core/screens/sites/site-row.model.h"

#include "core/screens/sites/sites.controller.h"
#include "core/sites-manager/sites-manager.service.h"

using Flag = SitesManagerService::Flag;

std::optional<SiteStatusCase> SiteStatusFlags::firstCase() const
{
    // The order of the tests is the priority: a site with both planExpired and storageFull set
    // reports planExpired.
    if (deletedOnServer)
        return SiteStatusCase::deletedOnServer;
    if (localFolderMissing)
        return SiteStatusCase::localFolderMissing;
    if (planExpired)
        return SiteStatusCase::planExpired;
    if (storageFull)
        return SiteStatusCase::storageFull;
    return std::nullopt;
}

SiteRowModel SiteRowModel::of(const SitesController &controller, const SiteModel &site, int index)
{
    // The controller's manager is dereferenced here unchecked, so it must not be null.
    const SitesState &state = controller.manager()->state();
    const qint64 id = site.id();
    SiteRowModel row;
    row.site = site;
    row.index = index;
    row.selected = controller.isItemSelected(site);
    row.transferring = controller.isItemUploading(site);
    row.downloadAccent = controller.showsDownloadAccent(site);
    row.status.deletedOnServer = state.flag(Flag::deletedOnServer, id);
    row.status.localFolderMissing = state.flag(Flag::localFolderMissing, id);
    row.status.planExpired = state.flag(Flag::planExpired, id);
    row.status.storageFull = state.flag(Flag::storageFull, id);
    row.hasRemoteChanges = state.flag(Flag::hasRemoteChanges, id);
    row.hasLocalChanges = state.flag(Flag::hasLocalChanges, id);
    row.remoteCount = controller.getRemoteChangedFilesCount(id);
    row.localCount = controller.getLocalChangedFilesCount(id);
    row.hasConflicts = state.flag(Flag::hasConflicts, id);
    row.conflictCount = state.count(SitesManagerService::Count::conflicts, id);
    return row;
}

QList<SiteMenu::Entry> SiteRowModel::menu() const
{
    // An expired plan or full storage does not change the menu; those two are told through the
    // row's status.
    return SiteMenu::entriesFor(status.deletedOnServer, status.localFolderMissing);
}

std::optional<SiteMenu::Action> SiteRowModel::statusLinkAction(const QString &linkName)
{
    using Action = SiteMenu::Action;
    // Two link names lead to one action, so each explanation can use the word that suits its
    // problem.
    if (linkName == QLatin1String("delete") || linkName == QLatin1String("remove"))
        return Action::remove;
    if (linkName == QLatin1String("upload"))
        return Action::uploadAgain;
    if (linkName == QLatin1String("download"))
        return Action::downloadAgain;
    if (linkName == QLatin1String("billing"))
        return Action::openBilling;
    // An unknown link name gives no action, which the caller has to check for.
    return std::nullopt;
}

bool SiteRowModel::operator==(const SiteRowModel &other) const
{
    // The plain fields come first and && stops at the first difference, so both sites are turned
    // into JSON only when all else matches.
    return index == other.index && selected == other.selected && transferring == other.transferring
        && downloadAccent == other.downloadAccent && status == other.status
        && hasRemoteChanges == other.hasRemoteChanges && hasLocalChanges == other.hasLocalChanges
        && remoteCount == other.remoteCount && localCount == other.localCount && hasConflicts == other.hasConflicts
        && conflictCount == other.conflictCount && site.fields().id == other.site.fields().id
        && site.toJson() == other.site.toJson();
}
