/*
 * Turns the words of the command line into a CliArguments object and holds the table of commands
 * that decides what is accepted. The table feeds both sides: parse() checks options and argument
 * counts against it, and the help texts print its synopses and descriptions. Parsing is one pass
 * from left to right, followed by checks of the command and its argument count. Anything
 * unacceptable ends in a CliError with the usage status and a hint at the fitting help page.
 */
#include "cli-arguments.h"

#include "cli-exit.h"

namespace {

// The hint names the command's own help page when the command is known. "push" gives " (see vantle
// push --help)" and an empty name gives " (see vantle --help)". The leading blank is part of the
// result because it is appended straight to the reason.
QString hintFor(const QString &command)
{
    return command.isEmpty() ? QStringLiteral(" (see vantle --help)")
                             : QStringLiteral(" (see vantle %1 --help)").arg(command);
}

// The noreturn mark matters to the callers: parse() uses the found command right after its null
// check, and takeValue() has a path that ends in this call.
[[noreturn]] void usageError(const QString &reason, const QString &command)
{
    throw CliError(CliExit::usage, reason + hintFor(command));
}

} // namespace

// The table is built on the first call and lives until the program ends, so the pointers that
// find() gives out stay valid. Its order is the order in which the help lists the commands.
const QList<CliCommandSpec> &CliArguments::commands()
{
    // The fields are name, synopsis, description, flags, valued options, and the least and
    // greatest number of arguments. SITE counts as an argument: push has 1 and -1, one site and
    // then any number of paths. The synopsis is plain text and is not parsed, so a new option must
    // also go into one of the two option lists. --yes appears in some synopses but in no list,
    // because parse() treats it as a global option.
    static const QList<CliCommandSpec> list {
        {QStringLiteral("login"), QStringLiteral("login [--no-browser | --with-token]"),
            QStringLiteral("Sign in through the browser. --no-browser prints the address to open and waits for the "
                           "browser to come back. --with-token reads an access token from standard input instead "
                           "(for CI) and fails when the service rejects it."),
            {QStringLiteral("--no-browser"), QStringLiteral("--with-token")}, {}, 0, 0},
        {QStringLiteral("logout"), QStringLiteral("logout"),
            QStringLiteral("Sign out as the app does: preferences, keychain items and the site database are erased."),
            {}, {}, 0, 0},
        {QStringLiteral("whoami"), QStringLiteral("whoami"),
            QStringLiteral("The signed-in account: name, e-mail, plan, status, websites and storage."), {}, {}, 0, 0},
        {QStringLiteral("root"), QStringLiteral("root [PATH]"),
            QStringLiteral("Show the local root folder, or set it to PATH (an existing folder)."), {}, {}, 0, 1},
        {QStringLiteral("sites"), QStringLiteral("sites"),
            QStringLiteral("The websites on this computer after one full check: path, last sync, local, remote "
                           "and conflicting changes, and flags."),
            {}, {}, 0, 0},
        {QStringLiteral("available"), QStringLiteral("available"),
            QStringLiteral("The account's websites that are not on this computer."), {}, {}, 0, 0},
        {QStringLiteral("download"), QStringLiteral("download (SITE... | --all)"),
            QStringLiteral("Download websites of the account into the root folder."), {QStringLiteral("--all")}, {}, 0,
            -1},
        {QStringLiteral("status"), QStringLiteral("status SITE"),
            QStringLiteral("The changed paths of a website: local, remote and conflicts, each with its change type."),
            {}, {}, 1, 1},
        {QStringLiteral("push"), QStringLiteral("push SITE [PATH...] [--full] [--force]"),
            QStringLiteral("Upload the local changes (all, or the given paths), or with --full the whole website as "
                           "an archive; --full refuses while the service has changes or conflicts, and a push that "
                           "deletes many of the website's files (or all) refuses, unless --force."),
            {QStringLiteral("--full"), QStringLiteral("--force")}, {}, 1, -1},
        {QStringLiteral("pull"), QStringLiteral("pull SITE [PATH...] [--full]"),
            QStringLiteral("Download the remote changes (all, or the given paths), or with --full the whole website. "
                           "A full download replaces the local folder."),
            {QStringLiteral("--full")}, {}, 1, -1},
        {QStringLiteral("resolve"), QStringLiteral("resolve SITE --keep local|remote (PATH... | --all)"),
            QStringLiteral("Resolve conflicts by keeping the local or the remote version."), {QStringLiteral("--all")},
            {QStringLiteral("--keep")}, 1, -1},
        {QStringLiteral("discard"), QStringLiteral("discard SITE --local|--remote (PATH... | --all) [--yes]"),
            QStringLiteral("Discard local edits (restore the last synchronised version) or remote edits (mark them "
                           "synchronised); asks for confirmation unless --yes."),
            {QStringLiteral("--local"), QStringLiteral("--remote"), QStringLiteral("--all")}, {}, 1, -1},
        {QStringLiteral("diff"), QStringLiteral("diff SITE [PATH...] [--exit-code]"),
            QStringLiteral("What differs between the local files and the service's versions, as a unified diff "
                           "(every changed and conflicting path, or the given ones); --json gives the hunks. "
                           "With --exit-code the status is 1 when something differs, 0 when nothing does."),
            {QStringLiteral("--exit-code")}, {}, 1, -1},
        {QStringLiteral("create"), QStringLiteral("create ZIP"),
            QStringLiteral("Create a new website from a ZIP archive and keep it in the root folder."), {}, {}, 1, 1},
        {QStringLiteral("remove"), QStringLiteral("remove SITE [--yes]"),
            QStringLiteral("Remove a website from this computer (not from the service); asks for confirmation "
                           "unless --yes."),
            {}, {}, 1, 1},
        {QStringLiteral("redownload"), QStringLiteral("redownload SITE"),
            QStringLiteral("Download a website anew; local edits that were not uploaded are set aside."), {}, {}, 1, 1},
        {QStringLiteral("restore"), QStringLiteral("restore SITE"),
            QStringLiteral("Upload the local copy of a website that was deleted on the service as a new website."), {},
            {}, 1, 1},
        {QStringLiteral("watch"), QStringLiteral("watch"),
            QStringLiteral("Run the periodic checks and print every change of a website's state until interrupted."),
            {}, {}, 0, 0},
        {QStringLiteral("log"), QStringLiteral("log"), QStringLiteral("The path of the current activity log."), {}, {},
            0, 0},
    };
    return list;
}

// The name has to match exactly, including case. An empty or unknown name gives nullptr, and
// parse() relies on that when an option comes before any command.
const CliCommandSpec *CliArguments::find(const QString &name)
{
    for (const CliCommandSpec &command : commands())
        if (command.name == name)
            return &command;
    return nullptr;
}

// Puts the general help together from fixed text and the synopses in the table. The exit statuses
// are written out by hand, so a change to CliExit has to be repeated in this text.
QString CliArguments::help()
{
    QString text
        = QStringLiteral("Usage: vantle [--json] [--env FILE] [--yes] [--verbose] <command> [args]\n\n"
                         "Keeps local folders in step with websites on Vantle, with the data of the desktop app.\n"
                         "A SITE is named by its pid, slug or id.\n\nCommands:\n");
    for (const CliCommandSpec &command : commands())
        text += QStringLiteral("  %1\n").arg(command.synopsis);
    text += QStringLiteral("\nOptions:\n"
                           "  --json        print one JSON document per command (watch: one object per line)\n"
                           "  --env FILE    read the configuration from FILE instead of the packaged one\n"
                           "  --yes         answer yes to confirmations\n"
                           "  --verbose     diagnostics on standard error (never tokens)\n"
                           "  --help        this text; vantle <command> --help for one command\n"
                           "  --version     the version and build number\n\n"
                           "Exit status: 0 done, 1 failed, 2 usage error or unknown website, 3 not signed in,\n"
                           "4 blocked by conflicts, 5 refused (plan expired, website deleted on the service,\n"
                           "confirmation declined, website limit reached).\n");
    return text;
}

QString CliArguments::help(const CliCommandSpec &command)
{
    // Both values go into a single arg() call, which fills the places in one go, so a "%2" inside
    // a synopsis would not be taken for a placeholder.
    return QStringLiteral("Usage: vantle [--json] [--env FILE] [--yes] %1\n\n%2\n")
        .arg(command.synopsis, command.description);
}

// Sorts the words into command, arguments and options. The first word that is not an option
// becomes the command and later ones become its arguments. Global options may stand anywhere
// before "--", but a command's own options must follow its name, since they are looked up in that
// command's entry: "push blog --full" is accepted and "--full push blog" is not.
CliArguments CliArguments::parse(const QStringList &arguments)
{
    CliArguments result;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        // A lone "-" counts as an ordinary argument. So does every word after "--", which is how a
        // path beginning with a dash can be given: "push blog -- -draft.html" yields the arguments
        // "blog" and "-draft.html".
        if (optionsEnded || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
            if (result.command.isEmpty())
                result.command = argument;
            else
                result.args.append(argument);
            continue;
        }
        QString name = argument;
        std::optional<QString> inlineValue;
        // "--keep=local" has its equals sign at index 6, so the name is "--keep" and the value
        // "local". Later equals signs stay in the value, and "--keep=" gives an empty value that
        // still counts as given.
        if (const qsizetype equals = argument.indexOf(QLatin1Char('=')); equals > 0) {
            name = argument.left(equals);
            inlineValue = argument.mid(equals + 1);
        }
        // Takes the value after the equals sign if there is one, otherwise the next word. It must
        // be called at most once for an option, because it moves the loop's own index forward.
        auto takeValue = [&]() -> QString {
            if (inlineValue)
                return *inlineValue;
            if (i + 1 >= arguments.size())
                usageError(name + QStringLiteral(" needs a value"), result.command);
            // Stepping i past the value keeps the loop from reading it again as an argument. The
            // word is taken whatever it looks like, so in "--env --json" the file is named
            // "--json".
            return arguments[++i];
        };
        if (name == QLatin1String("--")) {
            optionsEnded = true;
        } else if (name == QLatin1String("--json")) {
            result.json = true;
        } else if (name == QLatin1String("--yes") || name == QLatin1String("-y")) {
            result.yes = true;
        } else if (name == QLatin1String("--verbose")) {
            result.verbose = true;
        } else if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
            result.helpWanted = true;
        } else if (name == QLatin1String("--version")) {
            result.versionWanted = true;
        } else if (name == QLatin1String("--env")) {
            // A repeated --env replaces the earlier one, and the same holds for a command's valued
            // options below.
            result.envFile = takeValue();
        } else {
            const CliCommandSpec *command = find(result.command);
            // A flag written with a value, such as "--all=yes", fails this test and ends as an
            // unknown option, unless the command also lists it among its valued options.
            if (command && command->flags.contains(name) && !inlineValue)
                result.m_flags.insert(name);
            else if (command && command->valued.contains(name))
                result.m_values.insert(name, takeValue());
            else
                usageError(QStringLiteral("Unknown option %1").arg(argument), result.command);
        }
    }
    // Help and version requests skip the checks below, so "vantle push --help" works without a
    // SITE. The command may therefore be empty or unknown in this result, and the caller has to
    // look it up again. A bad option has already thrown inside the loop.
    if (result.helpWanted || result.versionWanted)
        return result;
    if (result.command.isEmpty())
        usageError(QStringLiteral("No command given"), {});
    const CliCommandSpec *command = find(result.command);
    if (!command)
        usageError(QStringLiteral("Unknown command %1").arg(result.command), {});
    // Just the number of arguments is checked here. Rules that tie arguments to options, such as
    // paths or --all for resolve, are left to the commands.
    if (result.args.size() < command->minArgs)
        usageError(QStringLiteral("Missing arguments"), command->name);
    // A negative maximum means no upper limit. For root the limit is 1, so "root a b" is refused
    // with two arguments.
    if (command->maxArgs >= 0 && result.args.size() > command->maxArgs)
        usageError(QStringLiteral("Too many arguments"), command->name);
    return result;
}
