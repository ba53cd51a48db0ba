#pragma once

#include "core/models/site.model.h"
#include "core/screens/sites/site-menu.model.h"

#include <QList>
#include <optional>

class SitesController;

// A site's problem, in the order the row looks for one.
enum class SiteStatusCase { deletedOnServer, localFolderMissing, planExpired, storageFull };

// The problems a site can have at once.
struct SiteStatusFlags {
    bool deletedOnServer = false;
    bool localFolderMissing = false;
    bool planExpired = false;
    bool storageFull = false;

    bool any() const { return deletedOnServer || localFolderMissing || planExpired || storageFull; }
    // The first case that holds, or none.
    std::optional<SiteStatusCase> firstCase() const;
    bool operator==(const SiteStatusFlags &) const = default;
};

// Everything one row of the sites list shows and offers, read from the sites manager: what the
// window's row draws, and what anything else that lists a website (the command line) can offer
// for it without a widget.
struct SiteRowModel {
    SiteModel site {SiteModel::Fields {}};
    int index = -1;
    bool selected = false;
    bool transferring = false;
    // The row is tinted for a download (else for an upload).
    bool downloadAccent = false;
    SiteStatusFlags status;
    bool hasRemoteChanges = false;
    bool hasLocalChanges = false;
    bool hasConflicts = false;
    int remoteCount = 0;
    int localCount = 0;
    int conflictCount = 0;

    static SiteRowModel of(const SitesController &controller, const SiteModel &site, int index);

    // The actions menu's entries for the site's state.
    QList<SiteMenu::Entry> menu() const;
    // The problem's explanation names its remedies as links ("delete", "upload", "remove",
    // "download", "billing"); what each one does.
    static std::optional<SiteMenu::Action> statusLinkAction(const QString &linkName);

    bool operator==(const SiteRowModel &other) const;
    bool operator!=(const SiteRowModel &other) const { return !(*this == other); }
};
