/*
 * Turns the entries of a conflict review into selectable rows and passes the picked paths to one
 * of the review's two actions. The rows are built once, in the constructor, and all report through
 * the same selectionChanged signal. Both public ways out go through closeAndRun.
 */
#include "core/screens/sites/sync-conflict-popup/sync-conflict-popup.controller.h"

#include "core/feedback/navigation.service.h"

ConflictModel ConflictModel::fromEntry(const ReviewEntry &entry, const QDateTime &now)
{
    ConflictModel model;
    model.path = entry.path;
    model.modified = entryTime(entry.modified, now);
    return model;
}

// m_compare is built from m_review, not from the moved-from parameter, so m_review must stay
// declared before it in the class.
SyncConflictPopupController::SyncConflictPopupController(
    SiteChangesReview review, NavigationService *navigation, UrlLauncherService *launcher, QDateTime now)
    : m_review(std::move(review))
    , m_navigation(navigation)
    , m_compare(std::make_unique<FileCompareController>(m_review.entries, m_review.compare, launcher))
{
    for (const ReviewEntry &entry : std::as_const(m_review.entries)) {
        m_conflicts << ConflictModel::fromEntry(entry, now);
        // Copies of a row share its RowSelection, so this connection still holds after the list
        // moves its elements.
        connect(m_conflicts.last().selected.get(), &RowSelection::valueChanged, this,
            &SyncConflictPopupController::selectionChanged);
    }
}

bool SyncConflictPopupController::isAnySelected() const
{
    for (const ConflictModel &conflict : m_conflicts)
        if (conflict.selected->value())
            return true;
    return false;
}

QStringList SyncConflictPopupController::selectedFiles() const
{
    QStringList paths;
    for (const ConflictModel &conflict : m_conflicts)
        if (conflict.selected->value())
            paths << conflict.path;
    return paths;
}

void SyncConflictPopupController::toggle(int row)
{
    if (row < 0 || row >= m_conflicts.size())
        return;
    RowSelection *selected = m_conflicts.at(row).selected.get();
    selected->setValue(!selected->value());
}

QCoro::Task<void> SyncConflictPopupController::closeAndRun(PathsAction action)
{
    // The choice is read before the dialog closes; an empty one neither closes it nor runs the
    // action. After the close only paths and action are used, and both live in the coroutine's
    // frame.
    const QStringList paths = selectedFiles();
    if (paths.isEmpty())
        co_return;
    if (m_navigation)
        m_navigation->backFromPopup();
    auto running = action(paths);
    co_await std::move(running);
}

QCoro::Task<void> SyncConflictPopupController::downloadRemoteVersion()
{
    auto running = closeAndRun(m_review.keepRemote);
    co_await std::move(running);
}

QCoro::Task<void> SyncConflictPopupController::keepLocalVersion()
{
    auto running = closeAndRun(m_review.keepLocal);
    co_await std::move(running);
}
