/*
 * Picks the conflict or the changes popup for a review, gives it a controller that takes the
 * review over, and passes the dialog to the popup service without waiting for it.
 */
#include "ui/screens/sites/review-dialogs.gui.h"

#include "core/feedback/popup.service.h"
#include "core/screens/sites/changes-popup/changes-popup.controller.h"
#include "core/screens/sites/sync-conflict-popup/sync-conflict-popup.controller.h"
#include "ui/screens/sites/changes-popup/changes-popup.widget.h"
#include "ui/screens/sites/sync-conflict-popup/sync-conflict-popup.widget.h"

void ReviewDialogs::open(
    PopupService *popup, NavigationService *navigation, UrlLauncherService *launcher, SiteChangesReview review)
{
    // A copy, made before the review is moved into a controller, since the dialog needs the site
    // as well.
    const SiteModel site = review.site;
    QWidget *dialog = nullptr;
    if (review.isConflicts())
        dialog = new SyncConflictPopupWidget(
            site, std::make_shared<SyncConflictPopupController>(std::move(review), navigation, launcher));
    else
        dialog = new ChangesPopupWidget(
            site, std::make_shared<ChangesPopupController>(std::move(review), popup, launcher));
    // Started, not awaited: the dialog works through its controller's actions, not a result.
    auto shown = popup->show(dialog);
    Q_UNUSED(shown);
}
