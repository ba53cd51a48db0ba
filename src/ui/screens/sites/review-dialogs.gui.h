#pragma once

#include "core/sites-manager/site-changes-review.h"

class NavigationService;
class PopupService;

// The window's side of SiteReview::showReview: the changes or the conflict dialog of a review,
// its controller over the review, shown through the popup service. Returns at once; the dialog
// works through the review's actions.
namespace ReviewDialogs {
void open(PopupService *popup, NavigationService *navigation, SiteChangesReview review);
}
