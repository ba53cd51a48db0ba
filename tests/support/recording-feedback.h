#pragma once

#include "core/feedback/folder.service.h"
#include "core/feedback/navigation.service.h"
#include "core/feedback/popup.service.h"
#include "core/models/site.model.h"
#include "core/screens/sites/changes-popup/changes-popup.controller.h"
#include "core/screens/sites/sync-conflict-popup/sync-conflict-popup.controller.h"

#include <QList>
#include <QStringList>
#include <deque>
#include <functional>

// The dialog seam for tests: remembers every confirmation and answers from `answers`
// (first queued answer first), or with `defaultAnswer` when none is queued.
class RecordingPopup : public PopupService {
public:
    QList<ConfirmPopupModel> confirmations;
    std::deque<bool> answers;
    bool defaultAnswer = false;
    int shownContents = 0;
    // The review dialogs opened, newest last, with their controllers for the test to drive.
    QList<std::pair<SiteModel, std::shared_ptr<ChangesPopupController>>> changesPopups;
    QList<std::pair<SiteModel, std::shared_ptr<SyncConflictPopupController>>> conflictPopups;

    // What the window does with a review (SiteReview::showReview), its dialog recorded here
    // instead of shown: the controller the window would build, over this popup service and
    // `navigation`.
    std::function<void(SiteChangesReview)> reviewOpener(NavigationService *navigation)
    {
        return [this, navigation](SiteChangesReview review) {
            const SiteModel site = review.site;
            if (review.isConflicts())
                conflictPopups.append(
                    {site, std::make_shared<SyncConflictPopupController>(std::move(review), navigation)});
            else
                changesPopups.append({site, std::make_shared<ChangesPopupController>(std::move(review), this)});
        };
    }

    // Widgets have no place in the headless tests that use this seam: a content shown
    // here is counted and closed at once, without a value.
    QCoro::Task<std::optional<QVariant>> show(QWidget *) override
    {
        ++shownContents;
        co_return std::nullopt;
    }
    QCoro::Task<bool> confirm(ConfirmPopupModel model) override
    {
        confirmations << model;
        if (answers.empty())
            co_return defaultAnswer;
        const bool answer = answers.front();
        answers.pop_front();
        co_return answer;
    }
};

// The navigation seam for tests: remembers routes as "to /sites", "offAll", "backFromPopup".
class RecordingNavigation : public NavigationService {
public:
    QStringList calls;
    void to(AppRoutes route) override { calls << QStringLiteral("to ") + routePath(route); }
    QCoro::Task<void> offAll() override
    {
        calls << QStringLiteral("offAll");
        co_return;
    }
    void backFromPopup() override { calls << QStringLiteral("backFromPopup"); }
};

// The system's choosers, played: each answers with its `next` value and remembers the call.
class RecordingFolder : public FolderService {
public:
    std::optional<QString> nextFolder;
    std::optional<QString> nextFile;
    QStringList calls;

    QCoro::Task<std::optional<QString>> browse(QString initialPath) override
    {
        calls << QStringLiteral("browse ") + initialPath;
        co_return nextFolder;
    }
    QCoro::Task<std::optional<QString>> pickFile(QString fileType) override
    {
        calls << QStringLiteral("pickFile ") + fileType;
        co_return nextFile;
    }
    QCoro::Task<void> openFolder(QString path) override
    {
        calls << QStringLiteral("openFolder ") + path;
        co_return;
    }
};
