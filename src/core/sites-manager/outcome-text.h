#pragma once

#include "core/models/operation-outcome.model.h"

#include <QString>
#include <QStringList>

class ToastService;

// How an operation's outcome reads, the same for the window's toast and the command line.
namespace OutcomeText {

// Where a set-aside copy went, as a person reads it: "the trash", or the copy's own path.
QString placeName(const QString &place);

// What an operation says when the engine left some of its paths alone; the lines of leftLines
// follow and name them.
QString someLeftText();

// Paths left, as a list a sentence can name: "a.html, b.html".
QString namesOf(const QList<LeftPath> &paths);

// Records the paths the operation left, each no longer among those done: the outcome is then
// partly done, or noneDone when nothing was done at all, and text is what the user reads (and
// the error). Nothing changes when no path was left.
void leave(OperationOutcome &outcome, const QList<LeftPath> &paths, const QString &text,
    OperationOutcome::Result noneDone = OperationOutcome::Result::partlyDone);

// One line per version the operation set aside: "Kept your version of a.html in the trash".
QStringList setAsideLines(const OperationOutcome &outcome);

// One line per path the operation left: "Left new.html: new on the service".
QStringList leftLines(const OperationOutcome &outcome);

// The toast of an outcome: a success shows its message and names what it set aside; a partial one
// is an error that names what was left (when its message ends in a colon that introduces them) and
// what was set aside; a failure or a refusal with a message shows that message as an error (a
// failure without one: the generic error toast); an outcome without a message shows nothing (a
// review opened, a dialog said it).
void showAsToast(ToastService &toast, const OperationOutcome &outcome);

} // namespace OutcomeText
