#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// One command of the command line: how it is called and what it accepts.
struct CliCommandSpec {
    QString name;
    QString synopsis;
    QString description;
    QStringList flags; // options without a value, such as "--all"
    QStringList valued; // options that take a value, such as "--keep"
    int minArgs = 0;
    int maxArgs = 0; // -1: any number
};

// The parsed command line: the global options, the command, its options and arguments.
class CliArguments {
public:
    // Throws CliError(usage) with a one-line reason for anything it cannot accept.
    static CliArguments parse(const QStringList &arguments);

    static const QList<CliCommandSpec> &commands();
    static const CliCommandSpec *find(const QString &name);
    // The whole help, or one command's.
    static QString help();
    static QString help(const CliCommandSpec &command);

    bool json = false;
    bool yes = false;
    bool verbose = false;
    bool helpWanted = false;
    bool versionWanted = false;
    QString envFile;
    QString command;
    QStringList args;

    bool has(const QString &flag) const { return m_flags.contains(flag); }
    QString value(const QString &option) const { return m_values.value(option); }

private:
    QSet<QString> m_flags;
    QHash<QString, QString> m_values;
};
