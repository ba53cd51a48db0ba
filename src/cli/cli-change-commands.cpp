/*
 * Carries out the commands that compare one site with the service and then move, settle or drop
 * its changes. They share a course: check the sign-in, start the manager, find the site, detect
 * its changes, pick paths among them, and run the operation. Push and pull are one routine with a
 * direction, which leaves the decision whether a transfer may start to TransferPolicy. The paths a
 * user names are checked against freshly detected changes, so a path that has not changed is
 * refused before anything is transferred. The outcome of an operation goes through report(), which
 * yields the exit status.
 */
#include "cli-commands.h"
#include "cli-output.h"
#include "cli-services.h"
#include "console-popup.service.h"
#include "core/sites-manager/site-downloader.service.h"
#include "core/sites-manager/site-uploader.service.h"
#include "core/sites-manager/sites-manager.service.h"
#include "core/sites-manager/transfer-policy.h"

#include <QDateTime>
#include <QJsonArray>
#include <QSet>

using Flag = SitesManagerService::Flag;

namespace {

// "localModified" rather than "FileChangeType.localModified".
QString typeName(FileChangeType type)
{
    // The dot of "FileChangeType.localModified" is at index 14, so the result starts at 15.
    // Without a dot indexOf() gives -1, the start becomes 0 and the text is returned whole.
    const QString text = toString(type);
    return text.mid(text.indexOf(QLatin1Char('.')) + 1);
}

// The path and the type name are what scripts see of a change; the hashes in the delta are left
// out.
QJsonArray deltasJson(const QList<SyncDelta> &deltas)
{
    QJsonArray list;
    for (const SyncDelta &delta : deltas)
        list.append(QJsonObject {{QStringLiteral("path"), delta.path}, {QStringLiteral("type"), typeName(delta.type)}});
    return list;
}

// What a push says and does that a pull says otherwise.
struct TransferWords {
    // The command's name as report() and nothingToDo() receive it.
    QString command;
    // The verb in the error for --full together with paths, as in "--full uploads the whole
    // website".
    QString fullVerb;
    // Completes the message of choosePaths(): "a.html is not among the local changes".
    QString pendingName;
    QString nothingPending;
    // Given to the uploader or downloader with the transfer of selected files, as are flow and
    // success; a full transfer uses none of the three.
    QString action;
    QString flow;
    QString success;
};

// The values are matched to the fields by position. Since all seven are strings, the compiler
// would not notice two of them swapped, so the order here must follow the struct.
TransferWords wordsOf(CliCommands::Direction direction)
{
    if (direction == CliCommands::Direction::up)
        return {QStringLiteral("push"), QStringLiteral("uploads"), QStringLiteral("local changes"),
            QStringLiteral("No local changes."), QStringLiteral("Upload changes"), QStringLiteral("partial-upload"),
            QStringLiteral("Changes uploaded successfully!")};
    return {QStringLiteral("pull"), QStringLiteral("downloads"), QStringLiteral("remote changes"),
        QStringLiteral("No remote changes."), QStringLiteral("Download changes"), QStringLiteral("partial-download"),
        QStringLiteral("Changes downloaded successfully.")};
}

// The given paths, each of which must be one of the offered ones; all of them with --all.
QStringList choosePaths(const QStringList &given, bool all, const QStringList &offered, const QString &what)
{
    // Exactly one of the two must be given. With --all and a path both sides are true, with
    // neither both are false, and each case is an error.
    if (all == !given.isEmpty())
        throw CliError(CliExit::usage, QStringLiteral("Name the paths or give --all"));
    if (all)
        return offered;
    // One unknown path refuses the whole command, so nothing is done for the valid ones beside it.
    // What comes back is the user's own list, with its order and any repeats.
    const QSet<QString> known(offered.begin(), offered.end());
    for (const QString &path : given)
        if (!known.contains(path))
            throw CliError(
                CliExit::usage, QStringLiteral("%1 is not among the %2 (see vantle status)").arg(path, what));
    return given;
}

} // namespace

// Shows the pending changes in three groups and starts no transfer.
QCoro::Task<CliExit> CliCommands::status()
{
    requireSignedIn();
    auto starting = manager();
    co_await std::move(starting);
    const SiteModel site = findSite(m_args.args.first());
    auto detecting = changesOf(site);
    const SyncResult changes = co_await std::move(detecting);
    // The list fixes the order of the groups in the text. A group without changes still prints its
    // title with a count of 0.
    const QList<std::pair<QString, QList<SyncDelta>>> groups {
        {QStringLiteral("Local changes"), changes.localChanges()},
        {QStringLiteral("Remote changes"), changes.remoteChanges()},
        {QStringLiteral("Conflicts"), changes.conflicts()},
    };
    m_output->line(siteLabel(site));
    for (const auto &[title, deltas] : groups) {
        m_output->line(QStringLiteral("%1 (%2)").arg(title).arg(deltas.size()));
        QList<QStringList> rows;
        for (const SyncDelta &delta : deltas)
            rows.append({QStringLiteral("  ") + typeName(delta.type), delta.path});
        m_output->table(rows);
    }
    m_output->document(QJsonObject {{QStringLiteral("site"), siteJson(site)},
        {QStringLiteral("local"), deltasJson(changes.localChanges())},
        {QStringLiteral("remote"), deltasJson(changes.remoteChanges())},
        {QStringLiteral("conflicts"), deltasJson(changes.conflicts())}});
    co_return CliExit::done;
}

QCoro::Task<CliExit> CliCommands::push()
{
    return transfer(Direction::up);
}

QCoro::Task<CliExit> CliCommands::pull()
{
    return transfer(Direction::down);
}

// Runs push and pull. Nothing is transferred until the arguments, the policy's verdict and the
// check for mass deletion have all let it pass.
QCoro::Task<CliExit> CliCommands::transfer(Direction direction)
{
    const TransferWords words = wordsOf(direction);
    const bool up = direction == Direction::up;
    requireSignedIn();
    auto starting = manager();
    co_await std::move(starting);
    const SiteModel site = siteToChange(m_args.args.first());
    const QStringList paths = m_args.args.mid(1);
    const bool full = m_args.has(QStringLiteral("--full"));
    if (full && !paths.isEmpty())
        throw CliError(
            CliExit::usage, QStringLiteral("--full %1 the whole website: give no paths").arg(words.fullVerb));
    auto detecting = changesOf(site);
    const SyncResult changes = co_await std::move(detecting);
    // --force is push's alone: a full upload that replaces what the service holds, or a mass
    // deletion without asking.
    const bool force = up && m_args.has(QStringLiteral("--force"));
    // Used to check named paths, not to choose what is sent. Without named paths the chosen list
    // stays empty and the policy settles the paths.
    const QStringList pending = up ? changes.localPaths() : changes.remotePaths();
    const QStringList chosen = paths.isEmpty() ? QStringList() : choosePaths(paths, false, pending, words.pendingName);
    // The number of files the service holds for the site, taken from the manager's cache. The
    // policy gets it, and the deletion message below sets the number of deletions beside it.
    const qsizetype siteFiles = TransferPolicy::serviceFileCount(m_manager->state().remoteFilesCache(), site.pid());
    const TransferPolicy::Decision decision = TransferPolicy::decide(
        {.direction = up ? TransferPolicy::Direction::upload : TransferPolicy::Direction::download,
            .full = full,
            .force = force,
            .paths = chosen},
        {.planExpired = m_manager->state().flag(Flag::planExpired, site.id()),
            .deletedOnServer = m_manager->state().flag(Flag::deletedOnServer, site.id())},
        changes, siteFiles);
    using Verdict = TransferPolicy::Decision::Verdict;
    switch (decision.verdict) {
    case Verdict::refused:
        throw CliError(CliExit::refused, decision.reason);
    case Verdict::conflictsFirst:
        refuseOnConflicts(site, changes);
        break;
    // A full upload would overwrite changes not yet pulled, so the message lists those paths and
    // offers both ways on: pull first, or push with --full --force.
    case Verdict::remoteFirst: {
        QString message = QStringLiteral("%1 has %2 change(s) on the service that a full upload would replace:")
                              .arg(siteLabel(site))
                              .arg(decision.remote.size());
        for (const QString &path : decision.remote)
            message += QStringLiteral("\n  ") + path;
        message += QStringLiteral("\nPull them first (vantle pull %1), or replace them: vantle push %1 --full --force")
                       .arg(site.slug());
        throw CliError(CliExit::conflicts, message);
    }
    case Verdict::nothingToDo:
        co_return nothingToDo(words.command, site, words.nothingPending);
    case Verdict::start:
        break;
    }
    // This check comes after the verdict, so a transfer that may otherwise start can still stop
    // here. The user is not asked: the command ends with the paths to be deleted and the --force
    // call that lets them go.
    if (decision.confirmDeletions) {
        QStringList details;
        for (const QString &path : decision.deletions)
            details << QStringLiteral("  ") + path;
        details << QStringLiteral("Push anyway: vantle push %1 --force").arg(siteArgument(site));
        throw CliError(CliExit::conflicts,
            QStringLiteral("%1 %2").arg(siteLabel(site) + QLatin1Char(':'),
                TransferPolicy::massDeletionText(decision.deletions.size(), siteFiles)),
            details);
    }

    SiteUploader &uploader = m_manager->operations().siteUploader();
    SiteDownloader &downloader = m_manager->operations().siteDownloader();
    // One of the four calls below fills this task. QCoro tasks begin running when called, so the
    // transfer is under way from that point and the co_await further down waits for its end.
    QCoro::Task<OperationOutcome> running;
    // A full transfer passes the site without a list of paths. The other branch sends
    // decision.paths and says whether the user named them: "push blog" gives onlyChosen false,
    // "push blog a.html" gives true.
    if (full) {
        running = up ? uploader.startFullUpload(site) : downloader.startDownload(site, false, true);
    } else {
        // The paths the policy let through are the ones this command looked at and checked.
        const bool onlyChosen = !paths.isEmpty();
        const LogDetails details {{QStringLiteral("flow"), words.flow}};
        running = up
            ? uploader.uploadSelectedFiles(decision.paths, words.action, details, site, words.success, onlyChosen)
            : downloader.downloadSelectedFiles(decision.paths, words.action, details, site, words.success, onlyChosen);
    }
    const OperationOutcome outcome = co_await std::move(running);
    auto reporting = report(words.command, site, outcome);
    co_return co_await std::move(reporting);
}

// Settles conflicts by keeping one side. The value of --keep is checked before the manager starts,
// so a mistyped or missing one fails early; a missing option reads as an empty string.
QCoro::Task<CliExit> CliCommands::resolve()
{
    requireSignedIn();
    const QString keep = m_args.value(QStringLiteral("--keep"));
    if (keep != QLatin1String("local") && keep != QLatin1String("remote"))
        throw CliError(CliExit::usage, QStringLiteral("--keep must be local or remote (see vantle resolve --help)"));
    auto starting = manager();
    co_await std::move(starting);
    const SiteModel site = siteToChange(m_args.args.first());
    auto detecting = changesOf(site);
    const SyncResult changes = co_await std::move(detecting);
    // Having no conflicts is a normal result just with --all. If paths are named, choosePaths()
    // refuses them, since none can be among the conflicts.
    if (changes.conflictCount() == 0 && m_args.has(QStringLiteral("--all"))) {
        co_return nothingToDo(QStringLiteral("resolve"), site, QStringLiteral("No conflicts."));
    }
    const QStringList paths = choosePaths(
        m_args.args.mid(1), m_args.has(QStringLiteral("--all")), changes.conflictPaths(), QStringLiteral("conflicts"));
    // Both branches below assign this, so it holds a value when it is read for the report.
    std::optional<OperationOutcome> outcome;
    if (keep == QLatin1String("local")) {
        // The service's versions this command looked at are the ones it replaces.
        ShownVersions shown;
        // This covers every conflict found, not just the chosen paths. A hash that the delta lacks
        // is passed as an empty string.
        for (const SyncDelta &delta : changes.conflicts())
            shown.insert(delta.path,
                ReviewEntry {.path = delta.path,
                    .localHash = delta.localHash.value_or(QString()),
                    .remoteHash = delta.remoteHash.value_or(QString())});
        auto resolving = m_manager->operations().resolveConflictsUpload(site, paths, shown);
        outcome = co_await std::move(resolving);
    } else {
        auto resolving = m_manager->operations().resolveConflictsDownload(site, paths);
        outcome = co_await std::move(resolving);
    }
    auto reporting = report(QStringLiteral("resolve"), site, *outcome);
    co_return co_await std::move(reporting);
}

// Drops the changes of one side for the chosen paths, after a confirmation that names them.
// Nothing is discarded before the answer is in.
QCoro::Task<CliExit> CliCommands::discard()
{
    requireSignedIn();
    const bool local = m_args.has(QStringLiteral("--local"));
    const bool remote = m_args.has(QStringLiteral("--remote"));
    // Equal values mean that both sides or neither were given. Either way it would be unclear what
    // to drop, so the command stops.
    if (local == remote)
        throw CliError(CliExit::usage, QStringLiteral("Give --local or --remote (see vantle discard --help)"));
    auto starting = manager();
    co_await std::move(starting);
    const SiteModel site = siteToChange(m_args.args.first());
    auto detecting = changesOf(site);
    const SyncResult changes = co_await std::move(detecting);
    // From here on one list serves either side; conflicts are not in it, as they belong to the
    // resolve command.
    const QList<SyncDelta> deltas = remote ? changes.remoteChanges() : changes.localChanges();
    QStringList offered;
    for (const SyncDelta &delta : deltas)
        offered << delta.path;
    if (offered.isEmpty() && m_args.has(QStringLiteral("--all"))) {
        co_return nothingToDo(QStringLiteral("discard"), site,
            remote ? QStringLiteral("No remote changes.") : QStringLiteral("No local changes."));
    }
    const QStringList paths = choosePaths(m_args.args.mid(1), m_args.has(QStringLiteral("--all")), offered,
        remote ? QStringLiteral("remote changes") : QStringLiteral("local changes"));

    // The confirmation the changes dialog asks for these entries, then the same discard.
    const QSet<QString> ticked(paths.begin(), paths.end());
    // Going through the deltas and not the given paths brings in the hashes and leaves out
    // repeats: "a.html a.html" becomes one entry. The order is that of the detected changes.
    QList<ReviewEntry> chosen;
    for (const SyncDelta &delta : deltas) {
        if (!ticked.contains(delta.path))
            continue;
        // A deletion has its own change type on each side, so the one to compare with depends on
        // which side is being discarded.
        const FileChangeType deletedType = remote ? FileChangeType::remoteDeleted : FileChangeType::localDeleted;
        chosen.append(ReviewEntry {.path = delta.path,
            .deleted = delta.type == deletedType,
            .localHash = delta.localHash.value_or(QString()),
            .remoteHash = delta.remoteHash.value_or(QString())});
    }
    // The paths are taken from the entries, so the list, the question and the shown versions
    // passed on below describe the same files.
    QStringList chosenPaths;
    for (const ReviewEntry &entry : std::as_const(chosen))
        chosenPaths << entry.path;
    auto asking = CliServices::popup()->confirm(
        ConfirmPopupModel::discardChanges(SiteChangesReview::discardMessage(remote, chosen)));
    const bool confirmed = co_await std::move(asking);
    // A declined question ends with the refused status, which lets a script tell it from a discard
    // that failed.
    if (!confirmed)
        throw CliError(CliExit::refused, QStringLiteral("Nothing discarded"));
    // What status showed, and the confirmation named, is what is discarded.
    auto discarding
        = m_manager->operations().discardSelectedChanges(site, chosenPaths, remote, shownVersionsOf(chosen));
    const OperationOutcome outcome = co_await std::move(discarding);
    auto reporting = report(QStringLiteral("discard"), site, outcome);
    co_return co_await std::move(reporting);
}
