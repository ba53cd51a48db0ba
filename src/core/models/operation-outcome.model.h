#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// A local version the app gave up and kept: path is the file's place in the website folder
// (relative), place where its bytes are now (the trash, or a copy under replaced/), why the
// reason in a few words ("changed after the review", "discarded", …).
struct SetAsideCopy {
    QString path;
    QString place;
    QString why = {};

    bool operator==(const SetAsideCopy &) const = default;
};

// Where each version went, in order: what the activity log's "setAside" detail lists.
inline QStringList placesOf(const QList<SetAsideCopy> &copies)
{
    QStringList places;
    for (const SetAsideCopy &copy : copies)
        places << copy.place;
    return places;
}

// A path an operation did not do, and why (in a few words a person reads).
struct LeftPath {
    QString path;
    QString why;

    bool operator==(const LeftPath &) const = default;
};

// What a user-started operation did, as a value. Operations never show it themselves: the
// window turns it into a toast, the command line prints it and picks its exit status from it.
struct OperationOutcome {
    enum class Result {
        done, // everything asked for happened
        nothingToDo, // there was nothing to do; nothing changed
        refused, // it did not start (a lock, a check, a rule); nothing changed
        failed, // it stopped with an error; what it changed is rolled back or named in done
        partlyDone, // some paths done, the others are in left
    };

    Result result = Result::done;
    // What the user reads: the success text, or the failure's own text when it has one (empty:
    // the generic error text of whoever shows it).
    QString message = {};
    // The error behind a failure or a refusal, for the activity log and the command line.
    QString error = {};
    QStringList done = {};
    QList<SetAsideCopy> setAside = {};
    QList<LeftPath> left = {};

    bool succeeded() const { return result == Result::done || result == Result::nothingToDo; }

    static OperationOutcome doneWith(QString message, QStringList paths = {})
    {
        return {.result = Result::done, .message = std::move(message), .done = std::move(paths)};
    }
    static OperationOutcome nothing(QString message)
    {
        return {.result = Result::nothingToDo, .message = std::move(message)};
    }
    // message: what the user reads (empty: the generic error text); error: why, for the log.
    static OperationOutcome failure(QString error, QString message = {})
    {
        return {.result = Result::failed, .message = std::move(message), .error = std::move(error)};
    }
    static OperationOutcome refusal(QString message)
    {
        return {.result = Result::refused, .message = message, .error = message};
    }
};
