#pragma once

#include "core/sites-manager/site-changes-review.h"

class NavigationService;
class PopupService;
class UrlLauncherService;

// The window's side of SiteReview::showReview: the changes or the conflict dialog of a review,
// its controller over the review, shown through the popup service. Returns at once; the dialog
// works through the review's actions. The launcher opens both versions of a compared file.
namespace ReviewDialogs {
void open(PopupService *popup, NavigationService *navigation, UrlLauncherService *launcher, SiteChangesReview review);
}
