#include "core/screens/sites/changes-popup/changes-popup.controller.h"

#include "core/feedback/popup.service.h"

QDateTime entryTime(const QVariantMap &entry, const QDateTime &now)
{
    bool ok = false;
    const qint64 seconds = entry.value(QStringLiteral("modified")).toLongLong(&ok);
    // QDateTime's own range is far wider than any file time; beyond a year 9999 it is nonsense.
    constexpr qint64 kLatest = 253402300799;
    if (!ok || seconds < 0 || seconds > kLatest)
        return now;
    return QDateTime::fromSecsSinceEpoch(seconds);
}

namespace {
bool isTrue(const QVariant &value)
{
    return value.typeId() == QMetaType::Bool && value.toBool();
}
} // namespace

ChangedFileModel ChangedFileModel::fromEntry(const QVariantMap &entry, const QDateTime &now)
{
    ChangedFileModel model;
    model.path = entry.value(QStringLiteral("path")).toString();
    model.displayPath = model.path;
    model.modified = entryTime(entry, now);
    model.deletedLocally = isTrue(entry.value(QStringLiteral("deletedLocally")));
    model.deletedOnRemote = isTrue(entry.value(QStringLiteral("deletedOnRemote")));
    return model;
}

ChangesPopupController::ChangesPopupController(QList<QVariantMap> entries, bool isRemote, PathsAction onAction,
    PathsAction onDiscard, PopupService *popup, QDateTime now)
    : m_isRemote(isRemote)
    , m_onAction(std::move(onAction))
    , m_onDiscard(std::move(onDiscard))
    , m_popup(popup)
{
    for (const QVariantMap &entry : entries) {
        m_files << ChangedFileModel::fromEntry(entry, now);
        connect(m_files.last().selected.get(), &RowSelection::valueChanged, this, [this] {
            updateAllSelectedState();
            Q_EMIT selectionChanged();
        });
    }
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
    const PathsAction action = m_onAction;
    auto acting = action(paths);
    co_await std::move(acting);
}

QString ChangesPopupController::discardMessage() const
{
    const QStringList paths = selectedFilePaths();
    const qsizetype n = paths.size();
    const QString noun = n == 1 ? QStringLiteral("file") : QStringLiteral("files");
    bool anyDeleted = false;
    for (const ChangedFileModel &file : m_files)
        if (file.selected->value() && (m_isRemote ? file.deletedOnRemote : file.deletedLocally))
            anyDeleted = true;
    if (m_isRemote) {
        if (anyDeleted)
            return QStringLiteral(
                "Files removed on the server will be uploaded again from this computer for the "
                "selected items. Other selections will be marked as synchronized without downloading.");
        return QStringLiteral("This will mark %1 %2 as synchronized without downloading.").arg(n).arg(noun);
    }
    if (anyDeleted)
        return QStringLiteral("Deleted files will be restored from the server; other selected edits will be reverted "
                              "to the last synced version. Unsaved progress will be lost.");
    return QStringLiteral("This will undo local changes for %1 %2. Any unsaved progress will be lost.")
        .arg(n)
        .arg(noun);
}

QCoro::Task<void> ChangesPopupController::performDiscardAction()
{
    const QStringList paths = selectedFilePaths();
    if (paths.isEmpty())
        co_return;
    // The discard closes the dialog, and with it this controller: it runs from a copy.
    const PathsAction discard = m_onDiscard;
    auto asking = m_popup->confirm(ConfirmPopupModel::discardChanges(discardMessage()));
    const bool confirmed = co_await std::move(asking);
    if (!confirmed)
        co_return;
    auto discarding = discard(paths);
    co_await std::move(discarding);
}
