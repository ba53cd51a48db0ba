/*
 * Runs comparisons for a fixed list of files, one at a time, and keeps each row's busy, identical
 * and failed state. compare() marks its row busy, awaits the injected action on that row's path,
 * clears the mark and then records a failure or an identical result. Each change of that state
 * emits rowChanged, so a listener can read the row again. openBoth() stands apart from it and
 * needs just the launcher.
 */
#include "core/screens/sites/compare/file-compare.controller.h"

#include "core/errors/app-exception.h"
#include "core/feedback/url-launcher.service.h"

#include <QPointer>
#include <algorithm>

FileCompareController::FileCompareController(
    const QList<ReviewEntry> &entries, CompareAction compare, UrlLauncherService *launcher)
    : m_compare(std::move(compare))
    , m_launcher(launcher)
{
    // A row is the entry's position in this list, and the paths, identical marks and failures all
    // go by that number.
    for (qsizetype row = 0; row < entries.size(); ++row) {
        m_paths << entries.at(row).path;
        if (entries.at(row).sameContent)
            m_identical.insert(int(row));
    }
}

bool FileCompareController::isIdentical(int row) const
{
    return m_identical.contains(row);
}

void FileCompareController::setComparing(int row)
{
    // The new value is stored before either signal, so a slot that asks isBusy() already sees it.
    // Going from -1 to 2 signals row 2, and going back to -1 signals row 2 again.
    const int before = std::exchange(m_comparing, row);
    if (before >= 0)
        Q_EMIT rowChanged(before);
    if (row >= 0 && row != before)
        Q_EMIT rowChanged(row);
}

namespace {

// An error as a person reads it at the row: without the "Exception: " that the app's own errors
// carry, wherever a wrapped error keeps it.
QString readable(const std::exception &error)
{
    return QStringLiteral("Could not compare: ") + errorText(error).remove(QStringLiteral("Exception: "));
}

} // namespace

void FileCompareController::setFailure(int row, const QString &failure)
{
    // A row without a failure reads as empty here, so clearing it again signals nothing.
    if (m_failures.value(row) == failure)
        return;
    if (failure.isEmpty())
        m_failures.remove(row);
    else
        m_failures.insert(row, failure);
    Q_EMIT rowChanged(row);
}

QCoro::Task<FileComparison> FileCompareController::compare(int row)
{
    if (row < 0 || row >= m_paths.size() || !m_compare)
        throw AppException::raised(QStringLiteral("This file cannot be compared"));
    if (isBusy())
        throw AppException::raised(QStringLiteral("Another file is being compared"));
    // The dialog, and this controller with it, may close while the service's version is
    // fetched: the comparison runs from copies and reports back only while it is there.
    const QPointer<FileCompareController> self(this);
    const CompareAction action = m_compare;
    const QString path = m_paths.at(row);
    setFailure(row, {});
    setComparing(row);
    QList<FileComparison> found;
    try {
        auto comparing = action(QStringList {path});
        found = co_await std::move(comparing);
    } catch (const std::exception &error) {
        // The busy mark goes first, so a slot that hears of the failure finds the controller free
        // for another try.
        if (self) {
            setComparing(-1);
            setFailure(row, readable(error));
        }
        throw;
    } catch (...) {
        if (self)
            setComparing(-1);
        throw;
    }
    if (self)
        setComparing(-1);
    // The result is picked by path and not by position, so an empty list or one for other paths
    // counts as a failure.
    const auto match = std::find_if(
        found.cbegin(), found.cend(), [&path](const FileComparison &comparison) { return comparison.path == path; });
    if (match == found.cend()) {
        const AppException missing = AppException::raised(QStringLiteral("No comparison came back for ") + path);
        if (self)
            setFailure(row, readable(missing));
        throw missing;
    }
    if (self && match->identical && !m_identical.contains(row)) {
        m_identical.insert(row);
        Q_EMIT rowChanged(row);
    }
    co_return *match;
}

QCoro::Task<void> FileCompareController::openBoth(FileComparison comparison)
{
    // Copied before the first suspension, so the loop reads no member of a controller that may
    // have closed meanwhile.
    UrlLauncherService *launcher = m_launcher;
    if (!launcher)
        co_return;
    const QList<CompareSide> sides {comparison.local, comparison.remote};
    for (const CompareSide &side : sides) {
        if (!side.exists || side.file.isEmpty())
            continue;
        auto opening = launcher->openFile(side.file);
        co_await std::move(opening);
    }
}
