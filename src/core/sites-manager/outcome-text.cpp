/*
 * Turns the outcome of an operation into text for the user, and records in it the paths that were
 * left alone. leave() edits the outcome first; showAsToast() later picks the kind of toast from
 * the result and builds its text from the message and the lines for left and set-aside files.
 * joinedForToast() then cuts those lines to a few. Nothing is kept between calls: the state is all
 * in the outcome the caller passes.
 */
#include "core/sites-manager/outcome-text.h"

#include "core/feedback/toast.service.h"

#include <QDir>

namespace OutcomeText {

namespace {

// A toast is read at a glance: a few names, then how many more.
constexpr int kNamedInToast = 3;

QString joinedForToast(const QString &message, const QStringList &lines)
{
    // Five lines show the first three, then "…and 2 more"; exactly three show no such line.
    QStringList shown = lines.mid(0, kNamedInToast);
    if (lines.size() > kNamedInToast)
        shown << QStringLiteral("…and %1 more").arg(lines.size() - kNamedInToast);
    QStringList all;
    if (!message.isEmpty())
        all << message;
    all << shown;
    return all.join(QLatin1Char('\n'));
}

} // namespace

QString someLeftText()
{
    return QStringLiteral("Some files were left as they are:");
}

QString namesOf(const QList<LeftPath> &paths)
{
    QStringList names;
    for (const LeftPath &path : paths)
        names << path.path;
    return names.join(QStringLiteral(", "));
}

void leave(
    OperationOutcome &outcome, const QList<LeftPath> &paths, const QString &text, OperationOutcome::Result noneDone)
{
    if (paths.isEmpty())
        return;
    // The left paths must go out of done before the result is chosen, as that looks only at
    // whether done is empty: done a and b with b left is partly done, done b with b left gives
    // noneDone.
    for (const LeftPath &path : paths)
        outcome.done.removeAll(path.path);
    outcome.left += paths;
    outcome.result = outcome.done.isEmpty() ? noneDone : OperationOutcome::Result::partlyDone;
    outcome.message = text;
    outcome.error = text;
}

QString placeName(const QString &place)
{
    const QString clean = QDir::fromNativeSeparators(place);
    // The separators are already forward slashes here, so one spelling of each trash folder is
    // enough. The last test has no closing slash and so also matches names such as .Trash-1000.
    if (clean == QLatin1String("trash") || clean.contains(QLatin1String("/Trash/files/"))
        || clean.contains(QLatin1String("/.Trash")))
        return QStringLiteral("the trash");
    return clean;
}

QStringList setAsideLines(const OperationOutcome &outcome)
{
    QStringList lines;
    for (const SetAsideCopy &copy : outcome.setAside)
        lines << QStringLiteral("Kept your version of %1 in %2").arg(copy.path, placeName(copy.place));
    return lines;
}

QStringList leftLines(const OperationOutcome &outcome)
{
    QStringList lines;
    for (const LeftPath &left : outcome.left)
        lines << QStringLiteral("Left %1: %2").arg(left.path, left.why);
    return lines;
}

void showAsToast(ToastService &toast, const OperationOutcome &outcome)
{
    using Result = OperationOutcome::Result;
    switch (outcome.result) {
    case Result::done:
    case Result::nothingToDo:
        if (!outcome.message.isEmpty() || !outcome.setAside.isEmpty())
            toast.showSuccessToast(joinedForToast(outcome.message, setAsideLines(outcome)));
        return;
    case Result::partlyDone: {
        // A message that ends in a colon introduces the paths left; any other names them itself.
        const bool introducesList = outcome.message.isEmpty() || outcome.message.endsWith(QLatin1Char(':'));
        // Left files come before set-aside copies and share one limit of three lines, so with
        // three files left the copies are only counted.
        toast.showErrorToast(joinedForToast(
            outcome.message, (introducesList ? leftLines(outcome) : QStringList()) + setAsideLines(outcome)));
        return;
    }
    case Result::refused:
        if (!outcome.message.isEmpty())
            toast.showErrorToast(outcome.message);
        return;
    case Result::failed:
        toast.showErrorToast(outcome.message.isEmpty() ? std::nullopt : std::optional<QString>(outcome.message));
        return;
    }
}

} // namespace OutcomeText
