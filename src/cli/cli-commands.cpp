/*
 * Turns one parsed command line into a call of its handler, and the handler's result or failure
 * into an exit status. run is the outer frame: it awaits dispatch, which finds the handler by
 * name, and turns exceptions into lines on standard error. The handlers share the steps defined
 * here. manager has to finish before findSite, siteToChange, changesOf or report is called,
 * because these use m_manager without checking it for null. An OperationOutcome goes through
 * printOutcome, which picks both the output and the status.
 */
#include "cli-commands.h"

#include "cli-output.h"
#include "cli-progress.h"
#include "cli-services.h"
#include "console-toast.service.h"
#include "core/auth/auth.service.h"
#include "core/errors/app-exception.h"
#include "core/files/site-transfer-lock.h"
#include "core/shared-preferences/shared-preferences.service.h"
#include "core/sites-manager/outcome-text.h"
#include "core/sites/sites.service.h"
#include "core/sync/file-sync.service.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

CliCommands::CliCommands(CliArguments arguments, CliOutput *output)
    : m_args(std::move(arguments))
    , m_output(output)
{
}

// Defined here, where cli-progress.h is included: the header only forward-declares CliProgress,
// and the unique_ptr needs the complete type to delete it.
CliCommands::~CliCommands() = default;

QCoro::Task<CliExit> CliCommands::run()
{
    // A copy of the error outlives the catch block, so both kinds of exception share the one
    // printing path below.
    std::optional<CliError> failure;
    CliExit status = CliExit::done;
    try {
        auto running = dispatch();
        status = co_await std::move(running);
    } catch (const CliError &error) {
        // CliError derives from std::exception, so this handler has to come first. Otherwise a
        // signedOut error (3) would end as failed (1) and lose its details.
        failure = error;
    } catch (const std::exception &error) {
        failure = CliError(CliExit::failed, errorText(error));
    }
    if (failure) {
        CliOutput::error(QStringLiteral("vantle: ") + failure->message());
        for (const QString &detail : failure->details())
            CliOutput::error(detail);
        co_return failure->status();
    }
    co_return status;
}

QCoro::Task<CliExit> CliCommands::dispatch()
{
    const QString &command = m_args.command;
    using Command = QCoro::Task<CliExit> (CliCommands::*)();
    static const QHash<QString, Command> commands {
        {QStringLiteral("login"), &CliCommands::login},
        {QStringLiteral("logout"), &CliCommands::logout},
        {QStringLiteral("whoami"), &CliCommands::whoami},
        {QStringLiteral("root"), &CliCommands::root},
        {QStringLiteral("log"), &CliCommands::log},
        {QStringLiteral("sites"), &CliCommands::sites},
        {QStringLiteral("available"), &CliCommands::available},
        {QStringLiteral("download"), &CliCommands::download},
        {QStringLiteral("create"), &CliCommands::create},
        {QStringLiteral("remove"), &CliCommands::remove},
        {QStringLiteral("redownload"), &CliCommands::redownload},
        {QStringLiteral("restore"), &CliCommands::restore},
        {QStringLiteral("watch"), &CliCommands::watch},
        {QStringLiteral("status"), &CliCommands::status},
        {QStringLiteral("push"), &CliCommands::push},
        {QStringLiteral("pull"), &CliCommands::pull},
        {QStringLiteral("resolve"), &CliCommands::resolve},
        {QStringLiteral("discard"), &CliCommands::discard},
        {QStringLiteral("diff"), &CliCommands::diff},
    };
    // value() answers a null member pointer for a name that is not in the table, which the next
    // check turns into a usage error (2).
    const Command handler = commands.value(command);
    if (!handler)
        throw CliError(CliExit::usage, QStringLiteral("Unknown command %1 (see vantle --help)").arg(command));
    auto running = (this->*handler)();
    co_return co_await std::move(running);
}

void CliCommands::requireSignedIn() const
{
    if (!CliServices::auth()->isLoggedIn())
        throw CliError(CliExit::signedOut, QStringLiteral("Not signed in (run vantle login)"));
}

QCoro::Task<SitesManagerService *> CliCommands::manager(bool withTimers)
{
    // Only the first call starts the manager; later calls answer the same one and ignore
    // withTimers. A command that needs timers must therefore ask for them in its first call.
    if (!m_manager) {
        auto starting = CliServices::startSitesManager(withTimers);
        m_manager = co_await std::move(starting);
        // The commands print each operation's outcome themselves.
        m_manager->operations().present = nullptr;
        // Without timers nothing refreshes the lists later: they are this command's own.
        m_listsAreThisCommands = !withTimers;
        m_progress = std::make_unique<CliProgress>(m_manager);
    }
    co_return m_manager;
}

SiteModel CliCommands::findSite(const QString &name) const
{
    // The name may be a pid, a slug or the decimal id, compared exactly. The first match in list
    // order wins: "12" finds a website with the slug 12 or the id 12, whichever is listed earlier.
    for (const SiteModel &site : m_manager->state().sites())
        if (site.pid() == name || site.slug() == name || QString::number(site.id()) == name)
            return site;
    throw CliError(CliExit::usage, QStringLiteral("No website named %1 on this computer (see vantle sites)").arg(name));
}

SiteModel CliCommands::siteToChange(const QString &name)
{
    const SiteModel site = findSite(name);
    std::shared_ptr<SiteTransferLock> lock = SiteTransferLock::tryAcquire(site.id());
    if (!lock)
        throw CliError(CliExit::failed, SiteTransferLock::busyText());
    // Kept in a member because a local pointer would let go of the lock on return, before the
    // caller has changed anything.
    m_transferLocks.append(std::move(lock));
    return site;
}

QCoro::Task<SyncResult> CliCommands::changesOf(SiteModel site)
{
    // The order of the checks decides the hint. A website that is both deleted on the service and
    // missing its folder is answered with restore and status 5, not with redownload and status 1.
    if (!SiteWorkflow::isDownloadedSite(site))
        throw CliError(CliExit::failed, QStringLiteral("%1 is not downloaded").arg(siteLabel(site)));
    if (m_manager->state().flag(SitesManagerService::Flag::deletedOnServer, site.id()))
        throw CliError(CliExit::refused,
            QStringLiteral("%1 was deleted on the service (vantle restore %2 uploads it again)")
                .arg(siteLabel(site), siteArgument(site)));
    if (m_manager->state().flag(SitesManagerService::Flag::localFolderMissing, site.id()))
        throw CliError(CliExit::failed,
            QStringLiteral("The folder of %1 is missing (vantle redownload %2 fetches it again)")
                .arg(siteLabel(site), siteArgument(site)));
    // The manager's first check, made by this command a moment ago, fetched the service's lists
    // of every site in one request and compared each site; doing it again would only repeat it.
    const std::optional<SyncResult> checked = m_manager->state().lastCheckResult(site.id());
    // With timers running the stored result may be older than this command's request, so the lists
    // are fetched and compared anew.
    if (m_listsAreThisCommands && checked)
        co_return *checked;
    const QHash<QString, QList<RemoteFileEntry>> &cache = m_manager->state().remoteFilesCache();
    // constFind tells a website whose cached list is empty from one that has no entry; value()
    // would answer an empty list for both, and the second still has to be fetched.
    const auto cached = cache.constFind(site.pid());
    QList<RemoteFileEntry> remoteFiles;
    if (m_listsAreThisCommands && cached != cache.cend()) {
        remoteFiles = *cached;
    } else {
        auto fetching = CliServices::sites()->getRemoteFiles(site.pid());
        remoteFiles = co_await std::move(fetching);
        // What this look found is what the user decides on ("resolve --keep local" replaces these).
        m_manager->state().storeRemoteFiles(site.pid(), remoteFiles);
    }
    auto detecting = CliServices::fileSync()->detectChangesChecked(site, remoteFiles);
    co_return co_await std::move(detecting);
}

void CliCommands::refuseOnConflicts(const SiteModel &site, const SyncResult &changes) const
{
    const QStringList conflicts = changes.conflictPaths();
    if (conflicts.isEmpty())
        return;
    // Two conflicts give a message with the count 2 and three details: the two indented paths and
    // the hint.
    QStringList details;
    for (const QString &path : conflicts)
        details << QStringLiteral("  ") + path;
    details
        << QStringLiteral("Resolve them first: vantle resolve %1 --keep local|remote --all").arg(siteArgument(site));
    throw CliError(CliExit::conflicts,
        QStringLiteral("%1 has %2 conflicting file(s):").arg(siteLabel(site)).arg(conflicts.size()), details);
}

CliExit CliCommands::nothingToDo(const QString &command, const SiteModel &site, const QString &message)
{
    // Both calls are made in either mode: line() writes nothing in JSON mode and document() writes
    // nothing outside it, so exactly one of them produces output.
    m_output->line(message);
    m_output->document(QJsonObject {{QStringLiteral("site"), siteJson(site)}, {QStringLiteral("command"), command},
        {QStringLiteral("messages"), QJsonArray()}});
    return CliExit::done;
}

QCoro::Task<CliExit> CliCommands::report(QString command, SiteModel site, OperationOutcome outcome)
{
    // The parameters are taken by value because they are read after this wait; a reference could
    // by then point to an object that has ended.
    auto settling = m_manager->whenIdle();
    co_await std::move(settling);
    co_return printOutcome(command, siteJson(site), outcome);
}

CliExit CliCommands::printOutcome(const QString &command, const QJsonObject &subject, const OperationOutcome &outcome)
{
    using Result = OperationOutcome::Result;
    QJsonArray setAside;
    for (const SetAsideCopy &copy : outcome.setAside)
        setAside.append(QJsonObject {{QStringLiteral("path"), copy.path}, {QStringLiteral("place"), copy.place},
            {QStringLiteral("why"), copy.why}});
    QJsonArray left;
    for (const LeftPath &path : outcome.left)
        left.append(QJsonObject {{QStringLiteral("path"), path.path}, {QStringLiteral("why"), path.why}});
    // Where each version went, in full: a script or a person may want it back.
    QStringList asideLines;
    for (const SetAsideCopy &copy : outcome.setAside)
        asideLines << QStringLiteral("Kept your version of %1 at %2").arg(copy.path, copy.place);

    if (outcome.succeeded()) {
        if (!outcome.message.isEmpty())
            m_output->line(outcome.message);
        for (const QString &line : std::as_const(asideLines))
            m_output->line(line);
        QJsonObject document {{QStringLiteral("site"), subject}, {QStringLiteral("command"), command},
            {QStringLiteral("messages"), outcome.message.isEmpty() ? QJsonArray() : QJsonArray {outcome.message}}};
        // On success the key is present only when a copy was set aside, while the partlyDone
        // document below carries it even when the array is empty.
        if (!setAside.isEmpty())
            document.insert(QStringLiteral("setAside"), setAside);
        m_output->document(document);
        return CliExit::done;
    }

    // No return here: a partly done operation goes on to the error lines and ends with status 1.
    // Other failures write no document, so JSON mode leaves standard output empty for them.
    if (outcome.result == Result::partlyDone) {
        m_output->document(QJsonObject {{QStringLiteral("site"), subject}, {QStringLiteral("command"), command},
            {QStringLiteral("done"), QJsonArray::fromStringList(outcome.done)}, {QStringLiteral("left"), left},
            {QStringLiteral("setAside"), setAside}});
    }
    const QString shown = outcome.message.isEmpty() ? ConsoleToastService::genericErrorText() : outcome.message;
    CliOutput::error(QStringLiteral("Error: ") + shown);
    // The technical error is added only when it says something new: if it equals the shown
    // message, one line is printed instead of two.
    if (!outcome.error.isEmpty() && outcome.error != shown)
        CliOutput::error(QStringLiteral("  ") + outcome.error);
    for (const QString &line : OutcomeText::leftLines(outcome))
        CliOutput::error(QStringLiteral("  ") + line);
    for (const QString &line : std::as_const(asideLines))
        CliOutput::error(QStringLiteral("  ") + line);
    return outcome.result == Result::refused ? CliExit::refused : CliExit::failed;
}

QCoro::Task<QString> CliCommands::rootFolder() const
{
    auto reading = CliServices::preferences()->getString(SharedPreferencesConstants::localFolderPath);
    const std::optional<QString> root = co_await std::move(reading);
    // A preference that was never set becomes an empty string, so callers test for empty instead
    // of handling an optional.
    co_return root.value_or(QString());
}

QJsonObject CliCommands::siteJson(const SiteModel &site) const
{
    QJsonObject json {{QStringLiteral("id"), site.id()}, {QStringLiteral("pid"), site.pid()},
        {QStringLiteral("slug"), site.slug()}, {QStringLiteral("title"), site.title()},
        {QStringLiteral("url"), site.fullUrl().isEmpty() ? site.url() : site.fullUrl()}};
    // A value that is not known is written as null instead of being left out, so the object has
    // the same keys for every website.
    json.insert(QStringLiteral("path"), site.localPath() ? QJsonValue(*site.localPath()) : QJsonValue());
    // Written in UTC whatever the local zone: 14:30 at UTC+2 becomes 12:30:00Z.
    json.insert(QStringLiteral("lastSyncAt"),
        site.lastSyncAt() ? QJsonValue(site.lastSyncAt()->toUTC().toString(Qt::ISODate)) : QJsonValue());
    return json;
}

QString CliCommands::siteArgument(const SiteModel &site) const
{
    // findSite accepts both forms, so the website in a printed hint is found again.
    return site.slug().isEmpty() ? site.pid() : site.slug();
}

QString CliCommands::siteLabel(const SiteModel &site) const
{
    // A slug the service sent that could not be a folder name is not kept: the title stands alone.
    if (site.slug().isEmpty())
        return site.title();
    // Title "Shop" with slug "shop-1" gives "Shop (shop-1)"; an empty title, or one equal to the
    // slug, gives the slug once.
    return site.title().isEmpty() || site.title() == site.slug()
        ? site.slug()
        : QStringLiteral("%1 (%2)").arg(site.title(), site.slug());
}
