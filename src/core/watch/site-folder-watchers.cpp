/*
 * Keeps a folder watcher and a single-shot timer for each downloaded website and turns raw folder
 * events into a delayed siteChanged signal and an answer for the periodic check. Events reach
 * onChanged, which marks the website changed and restarts its timer; the timeout marks it told and
 * emits. A check calls beginPass first and then needsCheck for each website, which takes both
 * marks away. The callbacks hold the id, not the entry, and look it up again, because watch may
 * have erased it meanwhile.
 */
#include "core/watch/site-folder-watchers.h"

#include "core/files/site-transfer-lock.h"

#include <QFileInfo>
#include <QSet>
#include <QTimer>
#include <utility>

SiteFolderWatchers::SiteFolderWatchers(Options options, QObject *parent)
    : QObject(parent)
    , m_options(options)
{
}

SiteFolderWatchers::~SiteFolderWatchers() = default;

void SiteFolderWatchers::watch(const QList<SiteModel> &sites)
{
    if (!m_options.enabled)
        return;
    QHash<qint64, QString> wanted;
    for (const SiteModel &site : sites)
        if (site.isDownloaded() && site.localPath() && !site.localPath()->isEmpty())
            wanted.insert(site.id(), *site.localPath());
    for (auto it = m_sites.begin(); it != m_sites.end();) {
        // value() gives an empty string for an id that is no longer wanted, and no stored folder
        // is empty, so this drops both removed and moved websites. A moved one is created again
        // below.
        if (wanted.value(it->first) != it->second.folder)
            it = m_sites.erase(it);
        else
            ++it;
    }
    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
        if (m_sites.count(it.key()))
            continue;
        Site &site = m_sites[it.key()];
        site.folder = it.value();
        site.quiet = std::make_unique<QTimer>();
        site.quiet->setSingleShot(true);
        site.quiet->setInterval(m_options.quietPeriod);
        const qint64 id = it.key();
        connect(site.quiet.get(), &QTimer::timeout, this, [this, id] {
            const auto found = m_sites.find(id);
            // A check may have taken the change while the timer ran, which leaves nothing to tell.
            if (found == m_sites.end() || !found->second.changed)
                return;
            found->second.told = true;
            Q_EMIT siteChanged(id);
        });
        startWatcher(id, site);
    }
}

// Also used to replace a lost watcher: the assignment destroys the old one and its connections.
// Signals are connected before start() so that what it reports is not missed.
void SiteFolderWatchers::startWatcher(qint64 id, Site &site)
{
    site.watcher = FolderWatcher::create(site.folder, m_options.watcher);
    if (!site.watcher)
        return;
    connect(site.watcher.get(), &FolderWatcher::changed, this, [this, id] { onChanged(id); });
    connect(site.watcher.get(), &FolderWatcher::stateChanged, this, [this, id](FolderWatcher::State state) {
        // The first walk takes a while off this thread: what changed in a folder before its
        // watch existed, after the last check that listed the website, is found by the next one.
        const auto found = m_sites.find(id);
        if (state == FolderWatcher::State::watching && found != m_sites.end())
            found->second.changed = true;
    });
    site.watcher->start();
}

void SiteFolderWatchers::onChanged(qint64 id)
{
    const auto found = m_sites.find(id);
    if (found == m_sites.end())
        return;
    Site &site = found->second;
    site.changed = true;
    // Our own transfer writing into the folder: its end refreshes the website.
    if (SiteTransferLock::isHeldHere(id))
        return;
    // Restarts a running timer: with 150 ms, events at 0, 100 and 200 ms give one signal at about
    // 350 ms.
    site.quiet->start();
}

void SiteFolderWatchers::beginPass()
{
    // With the default 60 s, the first check is full, one 30 s later is not, and one 60 s later
    // is.
    m_fullPass = !m_sinceFullPass.isValid() || m_sinceFullPass.elapsed() >= m_options.safetyNet.count();
    if (m_fullPass)
        m_sinceFullPass.start();
}

bool SiteFolderWatchers::needsCheck(qint64 siteId)
{
    if (!m_options.enabled)
        return true;
    const auto found = m_sites.find(siteId);
    if (found == m_sites.end())
        return true;
    Site &site = found->second;
    // Cleared before the listing, so a change that arrives during it counts for the next check.
    const bool changed = std::exchange(site.changed, false);
    site.told = false;
    if (!site.watcher)
        return true;
    if (site.watcher->state() == FolderWatcher::State::lost && QFileInfo(site.folder).isDir()) {
        // The folder is back (a download put a new one in its place): watch the new one. The
        // listing that follows sees whatever happened meanwhile.
        startWatcher(siteId, site);
        return true;
    }
    if (site.watcher->state() != FolderWatcher::State::watching)
        return true;
    return changed || m_fullPass;
}

bool SiteFolderWatchers::hasPendingChanges() const
{
    for (const auto &[id, site] : m_sites)
        if (site.told)
            return true;
    return false;
}

FolderWatcher *SiteFolderWatchers::watcher(qint64 siteId) const
{
    const auto found = m_sites.find(siteId);
    return found == m_sites.end() ? nullptr : found->second.watcher.get();
}
