#include "cli-commands.h"
#include "cli-output.h"
#include "cli-services.h"
#include "console-popup.service.h"
#include "core/screens/sites/changes-popup/changes-popup.controller.h"
#include "core/sites-manager/site-downloader.service.h"
#include "core/sites-manager/site-uploader.service.h"
#include "core/sites-manager/sites-manager.service.h"

#include <QDateTime>
#include <QJsonArray>
#include <QSet>

using Flag = SitesManagerService::Flag;

namespace {

// "localModified" rather than "FileChangeType.localModified".
QString typeName(FileChangeType type)
{
    const QString text = toString(type);
    return text.mid(text.indexOf(QLatin1Char('.')) + 1);
}

QJsonArray deltasJson(const QList<SyncDelta> &deltas)
{
    QJsonArray list;
    for (const SyncDelta &delta : deltas)
        list.append(QJsonObject {{QStringLiteral("path"), delta.path}, {QStringLiteral("type"), typeName(delta.type)}});
    return list;
}

// What a push says and does that a pull says otherwise.
struct TransferWords {
    QString command;
    QString fullVerb;
    QString done;
    QString pendingName;
    QString nothingPending;
    QString action;
    QString flow;
    QString success;
};

TransferWords wordsOf(CliCommands::Direction direction)
{
    if (direction == CliCommands::Direction::up)
        return {QStringLiteral("push"), QStringLiteral("uploads"), QStringLiteral("uploaded"),
            QStringLiteral("local changes"), QStringLiteral("No local changes."), QStringLiteral("Upload changes"),
            QStringLiteral("partial-upload"), QStringLiteral("Changes uploaded successfully!")};
    return {QStringLiteral("pull"), QStringLiteral("downloads"), QStringLiteral("downloaded"),
        QStringLiteral("remote changes"), QStringLiteral("No remote changes."), QStringLiteral("Download changes"),
        QStringLiteral("partial-download"), QStringLiteral("Changes downloaded successfully.")};
}

// The given paths, each of which must be one of the offered ones; all of them with --all.
QStringList choosePaths(const QStringList &given, bool all, const QStringList &offered, const QString &what)
{
    if (all == !given.isEmpty())
        throw CliError(CliExit::usage, QStringLiteral("Name the paths or give --all"));
    if (all)
        return offered;
    const QSet<QString> known(offered.begin(), offered.end());
    for (const QString &path : given)
        if (!known.contains(path))
            throw CliError(
                CliExit::usage, QStringLiteral("%1 is not among the %2 (see vantle status)").arg(path, what));
    return given;
}

} // namespace

QCoro::Task<CliExit> CliCommands::status()
{
    requireSignedIn();
    auto starting = manager();
    co_await std::move(starting);
    const SiteModel site = findSite(m_args.args.first());
    auto detecting = changesOf(site);
    const SyncResult changes = co_await std::move(detecting);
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
    if (m_manager->state().flag(Flag::planExpired, site.id()))
        throw CliError(CliExit::refused, QStringLiteral("The plan has expired: nothing can be ") + words.done);
    auto detecting = changesOf(site);
    const SyncResult changes = co_await std::move(detecting);
    // --force is push's alone: a full upload that replaces what the service holds.
    const bool force = up && m_args.has(QStringLiteral("--force"));
    if (!full || !force)
        refuseOnConflicts(site, changes);
    if (up && full && !force && changes.remoteCount() > 0) {
        // The archive replaces the website's content: these edits on the service would be gone.
        QString message = QStringLiteral("%1 has %2 change(s) on the service that a full upload would replace:")
                              .arg(siteLabel(site))
                              .arg(changes.remoteCount());
        for (const QString &path : changes.remotePaths())
            message += QStringLiteral("\n  ") + path;
        message += QStringLiteral("\nPull them first (vantle pull %1), or replace them: vantle push %1 --full --force")
                       .arg(site.slug());
        throw CliError(CliExit::conflicts, message);
    }
    const QStringList pending = up ? changes.localPaths() : changes.remotePaths();
    if (!full && paths.isEmpty() && pending.isEmpty())
        co_return nothingToDo(words.command, site, words.nothingPending);

    SiteUploader &uploader = m_manager->operations().siteUploader();
    SiteDownloader &downloader = m_manager->operations().siteDownloader();
    QCoro::Task<void> running;
    if (full) {
        running = up ? uploader._startFullUpload(site) : downloader.startDownload(site, false, true);
    } else if (!paths.isEmpty()) {
        const QStringList chosen = choosePaths(paths, false, pending, words.pendingName);
        const LogDetails details {{QStringLiteral("flow"), words.flow}};
        running = up ? uploader.uploadSelectedFiles(chosen, words.action, details, site, words.success, true)
                     : downloader.downloadSelectedFiles(chosen, words.action, details, site, words.success, true);
    } else {
        running = up ? uploader.startUpload(site, true) : downloader.startDownload(site, true);
    }
    co_await std::move(running);
    auto finishing = finishWorkflow(words.command, site);
    co_return co_await std::move(finishing);
}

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
    if (changes.conflictCount() == 0 && m_args.has(QStringLiteral("--all"))) {
        co_return nothingToDo(QStringLiteral("resolve"), site, QStringLiteral("No conflicts."));
    }
    const QStringList paths = choosePaths(
        m_args.args.mid(1), m_args.has(QStringLiteral("--all")), changes.conflictPaths(), QStringLiteral("conflicts"));
    if (keep == QLatin1String("local")) {
        auto resolving = m_manager->operations().resolveConflictsUpload(site, paths);
        co_await std::move(resolving);
    } else {
        auto resolving = m_manager->operations().resolveConflictsDownload(site, paths);
        co_await std::move(resolving);
    }
    auto finishing = finishWorkflow(QStringLiteral("resolve"), site);
    co_return co_await std::move(finishing);
}

QCoro::Task<CliExit> CliCommands::discard()
{
    requireSignedIn();
    const bool local = m_args.has(QStringLiteral("--local"));
    const bool remote = m_args.has(QStringLiteral("--remote"));
    if (local == remote)
        throw CliError(CliExit::usage, QStringLiteral("Give --local or --remote (see vantle discard --help)"));
    auto starting = manager();
    co_await std::move(starting);
    const SiteModel site = siteToChange(m_args.args.first());
    auto detecting = changesOf(site);
    const SyncResult changes = co_await std::move(detecting);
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

    // The changes dialog with exactly these rows ticked: its confirmation, its message and
    // its discard.
    const QSet<QString> ticked(paths.begin(), paths.end());
    QList<QVariantMap> entries;
    for (const SyncDelta &delta : deltas) {
        if (!ticked.contains(delta.path))
            continue;
        QVariantMap entry {{QStringLiteral("path"), delta.path}};
        if (remote)
            entry.insert(QStringLiteral("deletedOnRemote"), delta.type == FileChangeType::remoteDeleted);
        else
            entry.insert(QStringLiteral("deletedLocally"), delta.type == FileChangeType::localDeleted);
        entries.append(entry);
    }
    SitesManagerService *manager = m_manager;
    auto onDiscard = [manager, site, remote](QStringList chosen) {
        return manager->operations().discardSelectedChanges(site, chosen, remote);
    };
    auto onApply = [](QStringList) -> QCoro::Task<void> { co_return; };
    ChangesPopupController dialog(entries, remote, onApply, onDiscard, CliServices::popup());
    auto discarding = dialog.performDiscardAction();
    co_await std::move(discarding);
    if (CliServices::popup()->declined())
        throw CliError(CliExit::refused, QStringLiteral("Nothing discarded"));
    auto finishing = finishWorkflow(QStringLiteral("discard"), site);
    co_return co_await std::move(finishing);
}
