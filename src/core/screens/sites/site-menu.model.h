#pragma once

#include <QList>
#include <QString>
#include <optional>

// What a website's actions menu offers for the website's state, without a widget: the window
// builds its dropdown from it, and anything else that lists a website's actions can too.
namespace SiteMenu {

enum class Action {
    openLiveSite,
    viewOnVantle,
    siteSettings,
    showInFolder,
    remove,
    uploadAgain,
    downloadAgain,
    // The plan's billing page (an expired plan, full storage).
    openBilling,
};

// The name of the system's file manager in "Show in …": Finder on macOS, Files elsewhere (a
// Linux desktop has no Finder).
QString showInFolderLabel();

// One entry; an entry without an action is a separator.
struct Entry {
    QString label;
    std::optional<Action> action;

    bool operator==(const Entry &) const = default;
};

// A website deleted on the service can be uploaded again or let go; one whose folder is missing
// downloaded again or taken off the list; any other opens its pages or its folder, or leaves sync.
QList<Entry> entriesFor(bool deletedOnServer, bool localFolderMissing);

} // namespace SiteMenu
