/*
 * Turns a changes review into selectable rows and runs the review's apply or discard action on the
 * selected paths. Each row holds a RowSelection whose signal leads back here, where the
 * all-selected state is worked out again from the rows. Counts, header text and paths are computed
 * from the rows on demand, so there is no second record of the selection to keep in step.
 */
#include "core/screens/sites/changes-popup/changes-popup.controller.h"

#include "core/feedback/popup.service.h"

QDateTime entryTime(std::optional<qint64> modified, const QDateTime &now)
{
    // QDateTime's own range is far wider than any file time; beyond a year 9999 it is nonsense.
    constexpr qint64 kLatest = 253402300799;
    // The missing case is tested first because the other two read the value. Both limits are
    // accepted: 0 is the start of 1970, and one second past kLatest falls back to now.
    if (!modified || *modified < 0 || *modified > kLatest)
        return now;
    return QDateTime::fromSecsSinceEpoch(*modified);
}

ChangedFileModel ChangedFileModel::fromEntry(const ReviewEntry &entry, bool isRemote, const QDateTime &now)
{
    ChangedFileModel model;
    model.path = entry.path;
    model.displayPath = model.path;
    model.modified = entryTime(entry.modified, now);
    // The entry's single deleted flag goes to the side under review: a deleted entry of a remote
    // review sets deletedOnRemote and leaves deletedLocally false.
    model.deletedLocally = !isRemote && entry.deleted;
    model.deletedOnRemote = isRemote && entry.deleted;
    return model;
}

// The review parameter is moved from, so everything after it reads m_review. Members are built in
// declaration order, and m_review must stay declared before m_compare, which is made from it.
ChangesPopupController::ChangesPopupController(
    SiteChangesReview review, PopupService *popup, UrlLauncherService *launcher, QDateTime now)
    : m_review(std::move(review))
    , m_popup(popup)
    , m_compare(std::make_unique<FileCompareController>(m_review.entries, m_review.compare, launcher))
{
    for (const ReviewEntry &entry : std::as_const(m_review.entries)) {
        m_files << ChangedFileModel::fromEntry(entry, m_review.isRemote(), now);
        // The selection sits behind a shared pointer, so its address, and with it this connection,
        // survives the list growing or a row being copied.
        connect(m_files.last().selected.get(), &RowSelection::valueChanged, this, [this] {
            // Runs before the signal so that listeners of selectionChanged already read the new
            // all-selected state.
            updateAllSelectedState();
            Q_EMIT selectionChanged();
        });
    }
    // Rows start selected and m_allSelected starts true, so this changes something only for an
    // empty review, where it becomes false.
    updateAllSelectedState();
}

int ChangesPopupController::selectedCount() const
{
    int count = 0;
    for (const ChangedFileModel &file : m_files)
        count += file.selected->value();
    return count;
}

QString ChangesPopupController::headerText() const
{
    return QStringLiteral("Changed Files (%1 of %2 selected)").arg(selectedCount()).arg(m_files.size());
}

void ChangesPopupController::setAllSelected(bool value)
{
    if (m_allSelected == value)
        return;
    m_allSelected = value;
    Q_EMIT allSelectedChanged(value);
}

void ChangesPopupController::updateAllSelectedState()
{
    setAllSelected(!m_files.isEmpty() && selectedCount() == m_files.size());
}

void ChangesPopupController::toggleAllFiles(bool value)
{
    // Each row that really changes signals on its own: clearing three selected rows raises
    // selectionChanged three times, and allSelected is already false after the first.
    for (const ChangedFileModel &file : std::as_const(m_files))
        file.selected->setValue(value);
    setAllSelected(value);
}

QStringList ChangesPopupController::selectedFilePaths() const
{
    QStringList paths;
    for (const ChangedFileModel &file : m_files)
        if (file.selected->value())
            paths << file.path;
    return paths;
}

QCoro::Task<void> ChangesPopupController::performAction()
{
    const QStringList paths = selectedFilePaths();
    if (paths.isEmpty())
        co_return;
    // The action closes the dialog, and with it this controller: it runs from a copy.
    const PathsAction action = m_review.applySelected;
    auto acting = action(paths);
    co_await std::move(acting);
}

QString ChangesPopupController::discardMessage() const
{
    QList<ReviewEntry> chosen;
    // Rebuilds entries from the selected rows with just the path and the deleted flag, read back
    // from the side that fromEntry filled.
    for (const ChangedFileModel &file : m_files)
        if (file.selected->value())
            chosen << ReviewEntry {
                .path = file.path, .deleted = isRemote() ? file.deletedOnRemote : file.deletedLocally};
    return SiteChangesReview::discardMessage(isRemote(), chosen);
}

QCoro::Task<void> ChangesPopupController::performDiscardAction()
{
    // Taken before the question is asked, so the discard covers exactly the rows the confirmation
    // described, even if the selection changes meanwhile.
    const QStringList paths = selectedFilePaths();
    if (paths.isEmpty())
        co_return;
    // The discard closes the dialog, and with it this controller: it runs from a copy.
    const PathsAction discard = m_review.discardSelected;
    auto asking = m_popup->confirm(ConfirmPopupModel::discardChanges(discardMessage()));
    const bool confirmed = co_await std::move(asking);
    if (!confirmed)
        co_return;
    auto discarding = discard(paths);
    co_await std::move(discarding);
}
