#pragma once

#include <QString>
#include <QStringList>
#include <stdexcept>

// The exit statuses scripts rely on.
enum class CliExit : int {
    done = 0,
    failed = 1,
    usage = 2,
    signedOut = 3,
    conflicts = 4,
    refused = 5,
};

// Ends a command with a message on standard error and the given status. The message and
// each detail are printed as one line each (CliOutput escapes any line break inside them).
class CliError : public std::runtime_error {
public:
    CliError(CliExit status, const QString &message, const QStringList &details = {})
        : std::runtime_error(message.toStdString())
        , m_status(status)
        , m_message(message)
        , m_details(details)
    {
    }
    CliExit status() const { return m_status; }
    const QString &message() const { return m_message; }
    const QStringList &details() const { return m_details; }

private:
    CliExit m_status;
    QString m_message;
    QStringList m_details;
};
