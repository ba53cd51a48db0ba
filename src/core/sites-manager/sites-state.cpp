/*
 * Stores what the sites screen shows by comparing before writing: a setter given the value already
 * held leaves both the store and the signals alone. Otherwise the store changes first and the
 * signal follows, so a slot that reads back through the getters sees the new value. Ending a
 * transfer or clearing a site's indicators is built from the small setters and keeps the same
 * rule.
 */
#include "core/sites-manager/sites-state.h"

namespace {

bool sameSite(const std::optional<SiteModel> &a, const std::optional<SiteModel> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || a->toJson() == b->toJson();
}

// Order counts: the same sites in another order are a different list, so a reordering is signalled
// too.
bool sameSites(const QList<SiteModel> &a, const QList<SiteModel> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].toJson() != b[i].toJson())
            return false;
    return true;
}

} // namespace

void SitesState::setSites(QList<SiteModel> sites)
{
    if (sameSites(m_sites, sites))
        return;
    m_sites = std::move(sites);
    Q_EMIT sitesChanged();
}

void SitesState::replaceSite(const SiteModel &site)
{
    // Edited as a copy because setSites compares against m_sites: changed in place, the two would
    // be equal and no signal would go out.
    QList<SiteModel> list = m_sites;
    for (SiteModel &entry : list)
        if (entry.id() == site.id())
            entry = site;
    setSites(list);
    // The selection is a model of its own, not a reference into the list, so it would keep the old
    // values without this.
    if (m_selectedSite && m_selectedSite->id() == site.id())
        setSelectedSite(site);
}

void SitesState::setSelectedSite(std::optional<SiteModel> site)
{
    if (sameSite(m_selectedSite, site))
        return;
    m_selectedSite = std::move(site);
    Q_EMIT selectedSiteChanged();
}

std::optional<bool> SitesState::selectedAction(qint64 id) const
{
    const auto found = m_selectedAction.constFind(id);
    return found == m_selectedAction.constEnd() ? std::nullopt : std::optional<bool>(*found);
}

void SitesState::setSelectedAction(qint64 id, bool download)
{
    // An absent entry equals neither true nor false, so a first choice of false is still stored
    // and signalled.
    if (selectedAction(id) == download)
        return;
    m_selectedAction.insert(id, download);
    Q_EMIT selectedActionChanged(id);
}

void SitesState::setFlag(Flag flag, qint64 id, bool value)
{
    // The enum's value is the index, so the array in the header has to grow with the enum.
    QHash<qint64, bool> &values = m_flags[int(flag)];
    if (values.value(id, false) == value)
        return;
    values.insert(id, value);
    Q_EMIT flagChanged(flag, id);
}

void SitesState::setCount(Count count, qint64 id, int value)
{
    QHash<qint64, int> &values = m_counts[int(count)];
    if (values.value(id, 0) == value)
        return;
    values.insert(id, value);
    Q_EMIT countChanged(count, id);
}

void SitesState::clearChangeIndicators(qint64 id)
{
    // Dropped before the setters below signal, so a slot on flagChanged already finds them gone.
    // The flags not named here and the state signature stay.
    m_lastCheckResults.remove(id);
    m_conflictPaths.remove(id);
    setFlag(Flag::hasLocalChanges, id, false);
    setFlag(Flag::hasRemoteChanges, id, false);
    setFlag(Flag::hasConflicts, id, false);
    setCount(Count::localChanges, id, 0);
    setCount(Count::remoteChanges, id, 0);
    setCount(Count::conflicts, id, 0);
}

void SitesState::replaceRemoteFilesCache(QHash<QString, QList<RemoteFileEntry>> files)
{
    if (m_remoteFilesCache == files)
        return;
    m_remoteFilesCache = std::move(files);
    Q_EMIT remoteFilesCacheChanged();
}

void SitesState::storeRemoteFiles(const QString &pid, QList<RemoteFileEntry> files)
{
    // value() reads an unknown pid as an empty list, hence contains(): the first fetch of an empty
    // website must leave an entry.
    if (m_remoteFilesCache.value(pid) == files && m_remoteFilesCache.contains(pid))
        return;
    m_remoteFilesCache.insert(pid, std::move(files));
    Q_EMIT remoteFilesCacheChanged();
}

bool SitesState::recordStateSignature(qint64 id, const QString &signature)
{
    const auto stored = m_lastStateSignatures.constFind(id);
    if (stored != m_lastStateSignatures.constEnd() && *stored == signature)
        return false;
    m_lastStateSignatures.insert(id, signature);
    return true;
}

void SitesState::safeUpdateUploads(qint64 id, double progress)
{
    // Looked up rather than read with a default, since a first progress of 0 differs from no
    // transfer.
    const auto found = m_uploads.constFind(id);
    if (found != m_uploads.constEnd() && *found == progress)
        return;
    m_uploads.insert(id, progress);
    Q_EMIT uploadsChanged(id);
}

void SitesState::safeRemoveUploads(qint64 id)
{
    if (m_uploads.remove(id))
        Q_EMIT uploadsChanged(id);
}

void SitesState::safeRemoveSelectedAction(qint64 id)
{
    if (m_selectedAction.remove(id))
        Q_EMIT selectedActionChanged(id);
}

void SitesState::onOperationError(qint64 id)
{
    safeRemoveUploads(id);
    safeRemoveSelectedAction(id);
    if (m_selectedSite && m_selectedSite->id() == id)
        setSelectedSite(std::nullopt);
}
