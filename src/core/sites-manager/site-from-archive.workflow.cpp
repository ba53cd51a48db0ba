/*
 * Turns the user's ZIP archive into a website on the service and a folder under the root, and
 * stores its record and snapshots. uploadAndUnpack has to run first: it fills the id, slug, folder
 * and file lists that the other methods read. The tasks use the object across their awaits, so it
 * must outlive them. Nothing here catches an exception; fields filled before a failure keep their
 * values for knownDetails.
 */
#include "core/sites-manager/site-from-archive.workflow.h"

#include "core/database/database.service.h"
#include "core/errors/app-exception.h"
#include "core/files/files.service.h"
#include "core/paths/path-guard.h"
#include "core/sync/replaced-work.h"
#include "core/sync/snapshot-rows.h"
#include "core/threads/background-work.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QSet>

namespace {

// The website's folder under the root. The slug comes from the service, so it must name
// one clean folder inside the root and nothing else.
QString siteFolderOf(const QString &root, const QString &slug)
{
    // Both tests come before the path is built, so a refused slug stops the work before a folder
    // is moved or unpacked. With root "/sites" and slug "shop" the answer is "/sites/shop".
    if (!PathGuard::isPlainName(slug) || !PathGuard::targetInside(root, slug))
        throw AppException::raised(QStringLiteral("Invalid site slug: ") + slug);
    return root + QLatin1Char('/') + slug;
}

// A folder of the new website's name may already hold files that belong to no stored
// website (another account's download, the user's own): they are set aside (trash, or kept
// beside it), never unpacked over. Returns where they went, or nothing when the folder was free.
std::optional<QString> makeRoom(const QString &folder)
{
    const QDir existing(folder);
    // Hidden and System have to be named: without them a folder holding just ".env" would count as
    // empty and be unpacked over.
    if (!existing.exists() || existing.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        return std::nullopt;
    return ReplacedWork::setAsideNow(folder);
}

} // namespace

SiteFromArchive::SiteFromArchive(SiteWorkflowServices services, QString zipPath, Progress progress)
    : m_services(services)
    , m_zipPath(std::move(zipPath))
    , m_progress(std::move(progress))
{
}

QCoro::Task<void> SiteFromArchive::uploadAndUnpack(bool withIgnoreFile)
{
    // The upload precedes any work in the root folder, as the new folder's name is the slug the
    // service answers with.
    auto uploading = SiteWorkflow::uploadArchive(m_services, m_zipPath);
    const ArchiveReceipt answer = co_await std::move(uploading);
    m_progress(0.5);
    m_siteId = answer.siteId.value_or(0);
    m_pid = answer.pid;
    m_slug = answer.slug;
    m_url = answer.url;

    auto rootReading = SiteWorkflow::requireRootFolder(m_services.preferences);
    m_root = co_await std::move(rootReading);

    m_progress(0.7);
    m_folder = siteFolderOf(m_root, m_slug);
    // The background thread works on its own copy of the path. The move has to end before
    // extractZip writes to the same place.
    auto makingRoom = runInBackground([folder = m_folder] { return makeRoom(folder); });
    const std::optional<QString> previousFolder = co_await std::move(makingRoom);
    m_previousFolder = previousFolder.value_or(QString());
    auto extracting = m_services.files->extractZip(m_folder, m_zipPath);
    co_await std::move(extracting);
    if (withIgnoreFile) {
        auto writing = m_ignoreFiles.ensureVantleignoreExists(m_folder);
        co_await std::move(writing);
    }

    // Listed before the wait, which needs the number of unpacked files; saveSnapshots and
    // requireConfirmed later compare the same list with the service's.
    auto listing = m_services.files->getLocalFiles(m_folder);
    m_localFiles = co_await std::move(listing);
    auto waiting = m_services.sites->getRemoteFilesWhenReadyAfterZipUpload(int(m_localFiles.size()), m_pid);
    m_remoteFiles = co_await std::move(waiting);
}

QCoro::Task<QList<SnapshotEntry>> SiteFromArchive::saveSnapshots(bool remoteHashFromLocal, bool listAgain)
{
    // The unpacked files, not a listing taken after the wait for the service: an edit made
    // meanwhile must still show as a local change.
    if (listAgain) {
        auto listing = m_services.files->getLocalFiles(m_folder);
        m_localFiles = co_await std::move(listing);
    }
    const QStringList unlisted = SnapshotRows::unlisted(m_localFiles, m_remoteFiles);
    // Rows are matched to unconfirmed files by localPath: if unlisted names "b.html", its row is
    // dropped and the others are saved.
    const QSet<QString> unconfirmed(unlisted.cbegin(), unlisted.cend());
    QList<SnapshotEntry> rows;
    for (const SnapshotEntry &row : SnapshotRows::byPairing(m_localFiles, m_remoteFiles, remoteHashFromLocal))
        if (!unconfirmed.contains(row.localPath))
            rows << row;
    auto saving = m_services.database->saveFileSnapshots(siteId(), rows);
    co_await std::move(saving);
    co_return rows;
}

QCoro::Task<void> SiteFromArchive::insertSite(QDateTime now)
{
    // Counted before the insert, so the count is the next place: with three websites stored the
    // new one gets sort 3, with none it gets 0.
    auto counting = m_services.database->getSitesCount();
    const int count = co_await std::move(counting);
    auto inserting = m_services.database->insertSite(newSite(now, count));
    co_await std::move(inserting);
}

void SiteFromArchive::requireConfirmed() const
{
    // After saveSnapshots with listAgain, m_localFiles is the later listing, and this check then
    // covers that one.
    const QStringList unconfirmed = SnapshotRows::unlisted(m_localFiles, m_remoteFiles);
    if (!unconfirmed.isEmpty())
        throw AppException::raised(
            QStringLiteral("The service did not confirm: ") + unconfirmed.join(QStringLiteral(", ")));
}

SiteModel SiteFromArchive::newSite(QDateTime now, int sort) const
{
    QString address = m_url;
    const qsizetype scheme = address.indexOf(QStringLiteral("https://"));
    if (scheme >= 0)
        address.remove(scheme, 8);
    return SiteModel({.id = siteId(),
        .pid = m_pid,
        .slug = m_slug,
        .title = m_slug,
        .url = address,
        .fullUrl = m_url,
        .size = 0,
        .createdAt = now,
        .updatedAt = now,
        .localPath = m_folder,
        .isDownloaded = true,
        .lastSyncAt = now,
        .sort = sort});
}

LogDetails SiteFromArchive::knownDetails() const
{
    // An empty field means "not learnt yet". When siteFolderOf refuses a slug, for instance, the
    // slug is already stored but m_folder is not, so the entry carries "slug" without "localPath".
    LogDetails details {{QStringLiteral("archivePath"), m_zipPath}};
    if (!m_pid.isEmpty())
        details.append({QStringLiteral("sitePid"), m_pid});
    if (!m_slug.isEmpty())
        details.append({QStringLiteral("slug"), m_slug});
    if (!m_folder.isEmpty())
        details.append({QStringLiteral("localPath"), m_folder});
    if (!m_previousFolder.isEmpty())
        details.append({QStringLiteral("previousFolder"), m_previousFolder});
    return details;
}
