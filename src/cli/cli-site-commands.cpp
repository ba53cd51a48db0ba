/*
 * Carries out the commands that list, download, create, remove, redownload and restore websites.
 * Each one checks the sign-in first. Those that need the engine's state then await manager(), and
 * m_manager is used only after that; available() and download() work from the services directly.
 * Results are given to m_output both as text and as a JSON document, and the output mode decides
 * what appears. Failures leave as a CliError with its exit code, or as an outcome passed to
 * report() or printOutcome().
 */
#include "cli-commands.h"
#include "cli-output.h"
#include "cli-services.h"
#include "console-popup.service.h"
#include "console-toast.service.h"
#include "core/auth/auth.service.h"
#include "core/database/database.service.h"
#include "core/errors/app-exception.h"
#include "core/feedback/navigation.service.h"
#include "core/formats/date-format.h"
#include "core/registry/service-registry.h"
#include "core/screens/download/download-popup/download-popup.controller.h"
#include "core/sites-manager/sites-manager.service.h"
#include "core/sites/sites.service.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QSet>

using Flag = SitesManagerService::Flag;

namespace {

// The flags a website shows on the sites screen, by their JSON names.
const QList<std::pair<const char *, Flag>> &shownFlags()
{
    // The order here is the order in the FLAGS column. The watch command keeps a list of its own
    // with the same names, so a flag added here has to be added there too.
    static const QList<std::pair<const char *, Flag>> flags {
        {"deletedOnServer", Flag::deletedOnServer},
        {"localFolderMissing", Flag::localFolderMissing},
        {"planExpired", Flag::planExpired},
        {"storageFull", Flag::storageFull},
    };
    return flags;
}

// The comparison is exact, including case. A name made of digits can match an id or a slug: "42"
// fits the website with id 42 and also one whose slug is "42", and the caller takes the first hit.
bool matches(const SiteModel &site, const QString &name)
{
    return site.pid() == name || site.slug() == name || QString::number(site.id()) == name;
}

} // namespace

// Builds the table row and the JSON object of each website in the same pass. A failed check does
// not stop the loop: its text is collected and thrown at the end.
QCoro::Task<CliExit> CliCommands::sites()
{
    requireSignedIn();
    auto starting = manager();
    co_await std::move(starting);
    QList<QStringList> rows {{QStringLiteral("SITE"), QStringLiteral("PATH"), QStringLiteral("LAST SYNC"),
        QStringLiteral("LOCAL"), QStringLiteral("REMOTE"), QStringLiteral("CONFLICTS"), QStringLiteral("FLAGS")}};
    QJsonArray list;
    QStringList failures;
    // Held by value because the loop suspends while changes are detected, and the state's own list
    // may be altered in the meantime.
    const QList<SiteModel> all = m_manager->state().sites();
    for (const SiteModel &site : all) {
        QJsonObject json = siteJson(site);
        QJsonObject flags;
        QStringList flagNames;
        for (const auto &[name, flag] : shownFlags()) {
            const bool set = m_manager->state().flag(flag, site.id());
            flags.insert(QLatin1String(name), set);
            if (set)
                flagNames << QLatin1String(name);
        }
        json.insert(QStringLiteral("flags"), flags);
        // The counts come from a detection of our own: the manager's check clears them on a
        // failure, which would read as "no changes".
        QString local = QStringLiteral("-"), remote = QStringLiteral("-"), conflicts = QStringLiteral("-");
        // Changes can be compared only when the website was downloaded and still exists both on
        // the service and on disk. The others keep "-" in the table and get no count keys in the
        // JSON.
        const bool checkable = SiteWorkflow::isDownloadedSite(site)
            && !m_manager->state().flag(Flag::deletedOnServer, site.id())
            && !m_manager->state().flag(Flag::localFolderMissing, site.id());
        if (checkable) {
            std::optional<SyncResult> changes;
            QString failure;
            try {
                auto detecting = changesOf(site);
                changes = co_await std::move(detecting);
            } catch (const std::exception &error) {
                failure = errorText(error);
            }
            // An empty optional means the detection threw, which keeps a failed check apart from a
            // successful one that found zero changes.
            if (changes) {
                local = QString::number(changes->localCount());
                remote = QString::number(changes->remoteCount());
                conflicts = QString::number(changes->conflictCount());
                json.insert(QStringLiteral("localChanges"), int(changes->localCount()));
                json.insert(QStringLiteral("remoteChanges"), int(changes->remoteCount()));
                json.insert(QStringLiteral("conflicts"), int(changes->conflictCount()));
            } else {
                // "?" marks a check that failed, as opposed to "-" for one that was not made. In
                // the JSON the count keys are left out and "error" holds the reason.
                local = remote = conflicts = QStringLiteral("?");
                json.insert(QStringLiteral("error"), failure);
                failures << QStringLiteral("  %1: %2").arg(site.slug(), failure);
            }
        }
        list.append(json);
        rows.append({site.slug(), site.localPath().value_or(QString()),
            site.lastSyncAt() ? timeAgo(*site.lastSyncAt()) : QStringLiteral("never"), local, remote, conflicts,
            flagNames.join(QLatin1Char(','))});
    }
    if (all.isEmpty())
        m_output->line(QStringLiteral("No websites on this computer (vantle available lists the account's)."));
    else
        m_output->table(rows);
    m_output->document(QJsonObject {{QStringLiteral("sites"), list}});
    // Thrown last, when the list is already written: one website that cannot be checked changes
    // the exit code but does not hide the others.
    if (!failures.isEmpty())
        throw CliError(CliExit::failed, QStringLiteral("Changes could not be checked:"), failures);
    co_return CliExit::done;
}

// Lists the account's websites whose id is not in the local database. With 1, 2 and 3 on the
// service and 2 stored here, the rows are 1 and 3.
QCoro::Task<CliExit> CliCommands::available()
{
    requireSignedIn();
    auto fetching = CliServices::sites()->getSites();
    const QList<SiteModel> remote = co_await std::move(fetching);
    auto loading = CliServices::database()->getAllSites();
    const QList<SiteModel> local = co_await std::move(loading);
    QSet<qint64> localIds;
    for (const SiteModel &site : local)
        localIds.insert(site.id());
    QList<QStringList> rows {
        {QStringLiteral("SLUG"), QStringLiteral("PID"), QStringLiteral("TITLE"), QStringLiteral("URL")}};
    QJsonArray list;
    for (const SiteModel &site : remote) {
        if (localIds.contains(site.id()))
            continue;
        list.append(siteJson(site));
        // The plain URL stands in when the website has no full URL.
        rows.append({site.slug(), site.pid(), site.title(), site.fullUrl().isEmpty() ? site.url() : site.fullUrl()});
    }
    if (list.isEmpty())
        m_output->line(QStringLiteral("Every website of the account is on this computer."));
    else
        m_output->table(rows);
    m_output->document(QJsonObject {{QStringLiteral("sites"), list}});
    co_return CliExit::done;
}

// Drives the controller of the download popup without a window: wait for its list, mark the items,
// then trigger the same action as its download button. The local database is read afterwards to
// report what was stored.
QCoro::Task<CliExit> CliCommands::download()
{
    requireSignedIn();
    const bool all = m_args.has(QStringLiteral("--all"));
    // Rejects both wrong combinations at once. With --all and names, both sides are true; with
    // neither, both are false. Exactly one of the two has to be given.
    if (all == !m_args.args.isEmpty())
        throw CliError(CliExit::usage, QStringLiteral("Name the websites or give --all (see vantle download --help)"));
    auto readingRoot = rootFolder();
    const QString root = co_await std::move(readingRoot);
    if (root.isEmpty())
        throw CliError(CliExit::failed, QStringLiteral("No root folder set (vantle root PATH sets it)"));

    DownloadPopupController dialog(Registry::find<NavigationService>(), Registry::find<ToastService>(),
        CliServices::sites(), CliServices::files(), CliServices::preferences(), CliServices::database(),
        CliServices::activityLog());
    dialog.present = nullptr;
    auto loading = dialog.whenLoaded();
    co_await std::move(loading);
    if (dialog.loadFailed())
        throw CliError(CliExit::failed, QStringLiteral("The account's websites could not be listed"));
    QList<SiteModel> chosen;
    if (all) {
        // The marks have to be set on the dialog's own items, as onDownloadTap() is given no list.
        // The chosen list serves the messages and the report.
        dialog.selectDeselectAll(true);
        chosen = dialog.items();
    } else {
        for (const QString &name : std::as_const(m_args.args)) {
            bool found = false;
            for (const SiteModel &item : dialog.items())
                if (matches(item, name)) {
                    item.isSelected()->setValue(true);
                    chosen.append(item);
                    found = true;
                    break;
                }
            // One unknown name ends the command before any transfer starts, even when earlier
            // names were found.
            if (!found)
                throw CliError(
                    CliExit::usage, QStringLiteral("No website named %1 to download (see vantle available)").arg(name));
        }
    }
    // Only --all can get here with an empty list, since each given name either adds an entry or
    // throws.
    if (chosen.isEmpty()) {
        m_output->line(QStringLiteral("Nothing to download: every website of the account is on this computer."));
        m_output->document(QJsonObject {{QStringLiteral("downloaded"), QJsonArray()}});
        co_return CliExit::done;
    }
    for (const SiteModel &site : std::as_const(chosen))
        CliOutput::error(QStringLiteral("Downloading %1...").arg(siteLabel(site)));
    auto downloading = dialog.onDownloadTap();
    const OperationOutcome outcome = co_await std::move(downloading);

    // The report uses the stored rows rather than the chosen items, so the JSON describes the
    // websites as saved on this computer.
    auto reloading = CliServices::database()->getAllSites();
    const QList<SiteModel> stored = co_await std::move(reloading);
    QJsonArray downloaded;
    QStringList missing;
    // The paths left over are compared with slugs below. If "a" and "b" were chosen and "b" is
    // left, "downloaded" holds a and "failed" holds b.
    for (const LeftPath &left : outcome.left)
        missing << left.path;
    for (const SiteModel &site : std::as_const(chosen))
        for (const SiteModel &local : stored)
            if (local.id() == site.id() && !missing.contains(site.slug()))
                downloaded.append(siteJson(local));
    // Written before the outcome is judged, so a partly failed download still tells a script which
    // websites arrived.
    m_output->document(QJsonObject {
        {QStringLiteral("downloaded"), downloaded}, {QStringLiteral("failed"), QJsonArray::fromStringList(missing)}});
    if (outcome.succeeded()) {
        m_output->line(outcome.message);
        co_return CliExit::done;
    }
    QStringList details;
    for (const LeftPath &left : outcome.left)
        details << QStringLiteral("  %1: %2").arg(left.path, left.why);
    // Without entries in outcome.left there is no website to name, so the general error text
    // becomes the detail.
    if (outcome.left.isEmpty())
        details << QStringLiteral("  ") + outcome.error;
    throw CliError(CliExit::failed,
        missing.isEmpty() ? outcome.error : QStringLiteral("Not downloaded: ") + missing.join(QStringLiteral(", ")),
        details);
}

// The upload's outcome does not say which website it made, so the new one is found by comparing
// the ids known before with the database afterwards. With 3 and 5 before and 3, 5 and 8 after,
// website 8 is reported.
QCoro::Task<CliExit> CliCommands::create()
{
    requireSignedIn();
    // first() requires a non-empty list, so the argument count has to be settled before this
    // command runs.
    const QFileInfo archive(m_args.args.first());
    // isFile() is false for a directory as well as for a path that does not exist.
    if (!archive.isFile())
        throw CliError(CliExit::usage, QStringLiteral("No such file: %1").arg(m_args.args.first()));
    auto readingRoot = rootFolder();
    const QString root = co_await std::move(readingRoot);
    if (root.isEmpty())
        throw CliError(CliExit::failed, QStringLiteral("No root folder set (vantle root PATH sets it)"));
    const std::optional<UserProfileModel> &profile = CliServices::auth()->userProfile();
    // Refuses before the manager is started. Without a loaded profile this check passes, and the
    // outcome of the upload decides.
    if (profile && profile->limit)
        throw CliError(CliExit::refused,
            QStringLiteral("Website Limit Reached: to create a new website, please upgrade your plan or remove an "
                           "existing one."));
    auto starting = manager();
    co_await std::move(starting);
    // Taken after the manager has settled and before the upload starts; an id collected later
    // could belong to the new website and hide it from the comparison.
    QSet<qint64> before;
    for (const SiteModel &site : m_manager->state().sites())
        before.insert(site.id());
    auto uploading = m_manager->operations().siteUploader().startArchiveUpload(archive.absoluteFilePath());
    const OperationOutcome outcome = co_await std::move(uploading);
    // Lets the manager finish its remaining work before the outcome is reported and the database
    // is compared.
    auto settling = m_manager->whenIdle();
    co_await std::move(settling);
    if (outcome.result == OperationOutcome::Result::refused)
        throw CliError(CliExit::refused, QStringLiteral("The website was not created: ") + outcome.error);
    // The site object is empty because no created website is known at this point.
    if (!outcome.succeeded())
        co_return printOutcome(QStringLiteral("create"), QJsonObject(), outcome);
    auto loading = CliServices::database()->getAllSites();
    const QList<SiteModel> after = co_await std::move(loading);
    for (const SiteModel &site : after)
        if (!before.contains(site.id())) {
            m_output->line(QStringLiteral("Created %1 in %2").arg(site.slug(), site.localPath().value_or(QString())));
            m_output->document(QJsonObject {{QStringLiteral("site"), siteJson(site)}});
            co_return CliExit::done;
        }
    // No error toast and no new website: the limit check of the workflow refused it.
    throw CliError(CliExit::refused, QStringLiteral("The website was not created"));
}

QCoro::Task<CliExit> CliCommands::remove()
{
    requireSignedIn();
    auto starting = manager();
    co_await std::move(starting);
    // A copy, so that report() can still describe the website after the deletion has changed the
    // manager's state.
    const SiteModel site = siteToChange(m_args.args.first());
    auto removing = m_manager->operations().deleteSite(site);
    const OperationOutcome outcome = co_await std::move(removing);
    // A refusal gets its own exit code here; the other outcomes, success included, are left to
    // report().
    if (outcome.result == OperationOutcome::Result::refused)
        throw CliError(CliExit::refused, outcome.error);
    auto reporting = report(QStringLiteral("remove"), site, outcome);
    co_return co_await std::move(reporting);
}

// The flags are read only after the manager has started. The plan is checked first, so a website
// that is both expired and deleted on the service gives the plan message.
QCoro::Task<CliExit> CliCommands::redownload()
{
    requireSignedIn();
    auto starting = manager();
    co_await std::move(starting);
    const SiteModel site = siteToChange(m_args.args.first());
    if (m_manager->state().flag(Flag::planExpired, site.id()))
        throw CliError(CliExit::refused, QStringLiteral("The plan has expired"));
    if (m_manager->state().flag(Flag::deletedOnServer, site.id()))
        throw CliError(CliExit::refused,
            QStringLiteral("%1 was deleted on the service (vantle restore %2 uploads it again)")
                .arg(siteLabel(site), siteArgument(site)));
    auto downloading = m_manager->operations().reDownloadSite(site);
    const OperationOutcome outcome = co_await std::move(downloading);
    auto reporting = report(QStringLiteral("redownload"), site, outcome);
    co_return co_await std::move(reporting);
}

// The counterpart of redownload(): it requires the deletedOnServer flag that makes the other
// refuse, so a given website qualifies for at most one of the two.
QCoro::Task<CliExit> CliCommands::restore()
{
    requireSignedIn();
    auto starting = manager();
    co_await std::move(starting);
    const SiteModel site = siteToChange(m_args.args.first());
    // Restoring a website the service still has would upload a second copy of it.
    if (!m_manager->state().flag(Flag::deletedOnServer, site.id()))
        throw CliError(CliExit::refused, QStringLiteral("%1 is not deleted on the service").arg(siteLabel(site)));
    auto restoring = m_manager->operations().reloadDeletedSite(site);
    const OperationOutcome outcome = co_await std::move(restoring);
    auto reporting = report(QStringLiteral("restore"), site, outcome);
    co_return co_await std::move(reporting);
}
