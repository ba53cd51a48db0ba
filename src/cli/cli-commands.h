#pragma once

#include "cli-arguments.h"
#include "cli-exit.h"
#include "core/models/operation-outcome.model.h"
#include "core/models/site.model.h"
#include "core/sync/sync-result.model.h"

#include <QJsonObject>
#include <qcoro/qcorotask.h>

class CliOutput;
class CliProgress;
class SiteTransferLock;
class SitesManagerService;

// The commands of the command line over the engine's services. Each command runs the same
// workflow the app runs for the same request, checks what the app's screens check first,
// and turns the outcome into output and an exit status.
class CliCommands {
public:
    // Which way a transfer of changes goes: up to the service (push) or down from it (pull).
    enum class Direction { up, down };

    CliCommands(CliArguments arguments, CliOutput *output);
    ~CliCommands();

    // Runs the command; a CliError thrown by it becomes its message and status.
    QCoro::Task<CliExit> run();

private:
    QCoro::Task<CliExit> dispatch();

    // Account and settings.
    QCoro::Task<CliExit> login();
    QCoro::Task<CliExit> loginWithToken();
    QCoro::Task<CliExit> logout();
    QCoro::Task<CliExit> whoami();
    QCoro::Task<CliExit> root();
    QCoro::Task<CliExit> log();

    // Websites.
    QCoro::Task<CliExit> sites();
    QCoro::Task<CliExit> available();
    QCoro::Task<CliExit> download();
    QCoro::Task<CliExit> create();
    QCoro::Task<CliExit> remove();
    QCoro::Task<CliExit> redownload();
    QCoro::Task<CliExit> restore();
    QCoro::Task<CliExit> watch();

    // Changes.
    QCoro::Task<CliExit> status();
    QCoro::Task<CliExit> push();
    QCoro::Task<CliExit> pull();
    QCoro::Task<CliExit> transfer(Direction direction);
    QCoro::Task<CliExit> resolve();
    QCoro::Task<CliExit> discard();
    QCoro::Task<CliExit> diff();

    // Shared steps.
    void requireSignedIn() const;
    QCoro::Task<SitesManagerService *> manager(bool withTimers = false);
    SiteModel findSite(const QString &name) const;
    // findSite for a command that changes the website: it holds the website's transfer lock
    // until the command ends, and fails (exit 1) while the window app transfers the website.
    SiteModel siteToChange(const QString &name);
    // The current changes of a downloaded website; a detection or network failure throws,
    // so it is never read as "no changes".
    QCoro::Task<SyncResult> changesOf(SiteModel site);
    // Exit 4 with the conflicting paths when the website has conflicts.
    void refuseOnConflicts(const SiteModel &site, const SyncResult &changes) const;
    // Prints an operation's outcome and answers its exit status, once the refresh the operation
    // started has ended.
    QCoro::Task<CliExit> report(QString command, SiteModel site, OperationOutcome outcome);
    // The outcome's lines and document; its exit status.
    CliExit printOutcome(const QString &command, const QJsonObject &subject, const OperationOutcome &outcome);
    // The answer of a command that found nothing to do: the message, and the document without messages.
    CliExit nothingToDo(const QString &command, const SiteModel &site, const QString &message);
    QCoro::Task<QString> rootFolder() const;

    QJsonObject siteJson(const SiteModel &site) const;
    QString siteLabel(const SiteModel &site) const;
    // How a hint names the website on the command line: its slug, or its pid when it has none.
    QString siteArgument(const SiteModel &site) const;

    CliArguments m_args;
    CliOutput *m_output;
    SitesManagerService *m_manager = nullptr;
    // Whether the manager's cached file lists were fetched by this command's own start.
    bool m_listsAreThisCommands = false;
    std::unique_ptr<CliProgress> m_progress;
    QList<std::shared_ptr<SiteTransferLock>> m_transferLocks;
};
