/*
 * Prints the state of each website once, then again after every burst of changes until the process
 * is interrupted. Count and flag signals only record the website's id; a zero-length timer then
 * prints from the event loop, reading the values as they stand at that moment. Each print offers a
 * JSON line and readable text, and the output mode picks one.
 */
#include "cli-commands.h"
#include "cli-interrupt.h"
#include "cli-output.h"
#include "core/sites-manager/sites-manager.service.h"

#include <QDateTime>
#include <QJsonArray>
#include <QTimer>
#include <qcoro/qcorosignal.h>

namespace {

using Count = SitesManagerService::Count;
using Flag = SitesManagerService::Flag;

// The three path lists of a state signature ("a|b::c::d"), as the manager logs them.
QList<QStringList> pathsOfSignature(const QString &signature)
{
    // The result has exactly three lists, so callers may index 0 to 2 unchecked. "a|b::c::d" gives
    // [a, b], [c] and [d]; "a::::d" leaves the middle list empty, and an empty signature gives
    // three empty lists.
    QList<QStringList> lists;
    const QStringList parts = signature.split(QStringLiteral("::"));
    for (int i = 0; i < 3; ++i)
        lists.append(i < parts.size() ? parts[i].split(QLatin1Char('|'), Qt::SkipEmptyParts) : QStringList());
    return lists;
}

// Prints a site's state once per burst of indicator changes, after they have all landed.
class StatePrinter : public QObject {
public:
    StatePrinter(SitesManagerService *manager, CliOutput *output)
        : m_manager(manager)
        , m_output(output)
    {
        m_timer.setSingleShot(true);
        // A zero interval fires when control returns to the event loop, after the code that is
        // emitting the changes has run on.
        m_timer.setInterval(0);
        connect(&m_timer, &QTimer::timeout, this, [this] { printPending(); });
        connect(&manager->state(), &SitesState::countChanged, this,
            [this](SitesManagerService::Count, qint64 id) { schedule(id); });
        connect(&manager->state(), &SitesState::flagChanged, this,
            [this](SitesManagerService::Flag, qint64 id) { schedule(id); });
    }

    void printAll()
    {
        for (const SiteModel &site : m_manager->state().sites())
            print(site);
    }

private:
    void schedule(qint64 id)
    {
        // A set, so three signals for website 7 in one burst lead to a single print.
        m_pending.insert(id);
        m_timer.start();
    }

    void printPending()
    {
        // Emptied before printing, so an id recorded while the prints run stays for the next
        // round.
        const QSet<qint64> pending = std::exchange(m_pending, {});
        // Walks the current websites rather than the ids, so one removed in the meantime is
        // dropped without output.
        for (const SiteModel &site : m_manager->state().sites())
            if (pending.contains(site.id()))
                print(site);
    }

    void print(const SiteModel &site)
    {
        const qint64 id = site.id();
        const QList<QStringList> paths = pathsOfSignature(m_manager->state().lastStateSignatures().value(id));
        QStringList flags;
        QJsonObject flagsJson;
        const QList<std::pair<const char *, Flag>> shown {{"deletedOnServer", Flag::deletedOnServer},
            {"localFolderMissing", Flag::localFolderMissing}, {"planExpired", Flag::planExpired},
            {"storageFull", Flag::storageFull}};
        for (const auto &[name, flag] : shown) {
            const bool set = m_manager->state().flag(flag, id);
            flagsJson.insert(QLatin1String(name), set);
            if (set)
                flags << QLatin1String(name);
        }
        // The numbers come from the state's counters, not from the lengths of the path lists.
        const int local = m_manager->state().count(Count::localChanges, id);
        const int remote = m_manager->state().count(Count::remoteChanges, id);
        const int conflicts = m_manager->state().count(Count::conflicts, id);
        const QString time = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
        m_output->jsonLine(QJsonObject {{QStringLiteral("time"), time}, {QStringLiteral("pid"), site.pid()},
            {QStringLiteral("slug"), site.slug()}, {QStringLiteral("localChanges"), local},
            {QStringLiteral("remoteChanges"), remote}, {QStringLiteral("conflicts"), conflicts},
            {QStringLiteral("flags"), flagsJson}, {QStringLiteral("localFiles"), QJsonArray::fromStringList(paths[0])},
            {QStringLiteral("remoteFiles"), QJsonArray::fromStringList(paths[1])},
            {QStringLiteral("conflictFiles"), QJsonArray::fromStringList(paths[2])}});
        QString text = QStringLiteral("%1 %2: local %3, remote %4, conflicts %5")
                           .arg(time, site.slug())
                           .arg(local)
                           .arg(remote)
                           .arg(conflicts);
        if (!flags.isEmpty())
            text += QStringLiteral(" [") + flags.join(QStringLiteral(", ")) + QLatin1Char(']');
        m_output->line(text);
        const QStringList labels {QStringLiteral("local"), QStringLiteral("remote"), QStringLiteral("conflict")};
        for (int i = 0; i < 3; ++i)
            for (const QString &path : paths[i])
                m_output->line(QStringLiteral("  %1  %2").arg(labels[i], path));
    }

    // Neither pointer is owned; the manager and the output must outlive the printer.
    SitesManagerService *m_manager;
    CliOutput *m_output;
    QTimer m_timer;
    QSet<qint64> m_pending;
};

} // namespace

QCoro::Task<CliExit> CliCommands::watch()
{
    requireSignedIn();
    auto starting = manager(true);
    co_await std::move(starting);
    // Created after the start-up has settled, so its many changes are not printed singly. Nothing
    // suspends between connecting and printAll(), which leaves no gap for a change to be missed.
    StatePrinter printer(m_manager, m_output);
    printer.printAll();
    // Runs until the process is interrupted.
    auto interrupted = qCoro(CliInterrupt::instance(), &CliInterrupt::interrupted);
    // The printer lives in this coroutine's frame, so its connections last as long as this wait.
    co_await std::move(interrupted);
    co_return CliExit::done;
}
