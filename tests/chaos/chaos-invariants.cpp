/*
 * Looks at the folders of a run and answers a line of text for each rule it finds broken. The
 * checks rest on maps from relative path to MD5, built by hashesBelow through a cache. afterStep
 * searches them for wanted content wherever it may lie, outcome compares a transfer's source
 * before with its destination after, and reconciled compares both sides at the end. They see the
 * websites as last told through setSite, so a site that gains or loses its folder has to be told
 * again before the next check.
 */
#include "chaos-invariants.h"

#include "written-versions.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {

// Hidden and system entries are included, so that a stray dot file counts as written too. A folder
// that does not exist gives an empty list.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

bool isTemporaryOfOurs(const QString &name)
{
    return name.startsWith(QStringLiteral(".vantle-"));
}

// The app's own files in a site folder (the ignore file it writes) are never transferred.
bool isHidden(const QString &relativePath)
{
    for (const QString &segment : relativePath.split(QLatin1Char('/')))
        if (segment.startsWith(QLatin1Char('.')))
            return true;
    return false;
}

} // namespace

// The home folder's present entries are the baseline for afterStep, so this has to be built before
// anything of the run can write there. m_homeEntries can read m_places because members are
// initialised in the order the class declares them.
ChaosInvariants::ChaosInvariants(ChaosPlaces places)
    : m_places(std::move(places))
    , m_homeEntries(entriesOf(m_places.home))
{
    // The activity log's folder, made by every process of ours that starts.
    m_homeEntries << QStringLiteral("VantleSync");
}

// The MD5 as hex text, taken from the cache while size and modification time are the same. A file
// that cannot be opened gives an empty hash and leaves its cache entry as it was.
QByteArray ChaosInvariants::hashOf(const QString &path)
{
    const QFileInfo info(path);
    Cached &cached = m_cache[path];
    if (cached.size == info.size() && cached.modified == info.lastModified() && !cached.hash.isEmpty())
        return cached.hash;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(&file);
    cached = {info.size(), info.lastModified(), hash.result().toHex()};
    return cached.hash;
}

// Keys look like "css/f1.html", so the maps of a site folder and of its service folder can be
// compared directly. Symbolic links are left out; a missing folder gives an empty map.
QHash<QString, QByteArray> ChaosInvariants::hashesBelow(const QString &folder)
{
    QHash<QString, QByteArray> hashes;
    const QDir base(folder);
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        hashes.insert(base.relativeFilePath(path), hashOf(path));
    }
    return hashes;
}

QString trashInfoPath(const QString &infoFile)
{
    QFile file(infoFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The value is trimmed before it is decoded, so an encoded space at the end of a name
    // survives. "Path=/a/b%20c.html" gives "/a/b c.html".
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith("Path="))
            return QDir::cleanPath(QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(5).trimmed())));
    return {};
}

// A second call for the same pid replaces the folders told before.
void ChaosInvariants::setSite(const QString &pid, const QString &siteFolder, const QString &serviceFolder)
{
    m_sites.insert(pid, {siteFolder, serviceFolder});
}

QStringList ChaosInvariants::afterStep(const WrittenVersions &versions)
{
    QStringList problems;
    // A version set aside says where it came from, so putting it back returns it there: never to
    // a folder of ours inside the site folder, which detection ignores and the next start removes.
    const QString infos = QFileInfo(m_places.trash).absolutePath() + QStringLiteral("/info");
    for (const QFileInfo &info : QDir(infos).entryInfoList({QStringLiteral("*.trashinfo")}, QDir::Files)) {
        // The trash keeps its info files from step to step; remembering their names reports a
        // wrong one once instead of after each later step.
        if (m_checkedTrashInfos.contains(info.fileName()))
            continue;
        m_checkedTrashInfos.insert(info.fileName());
        const QString original = trashInfoPath(info.absoluteFilePath());
        if (original.contains(QStringLiteral(".stage/")) || original.contains(QStringLiteral("/.vantle-")))
            problems << QStringLiteral("set aside naming a staging folder as its place: %1").arg(original);
    }
    // Versions are looked for by content, not by path: a renamed file or one set aside under
    // another name still counts as present. The root covers the local site folders, which lie
    // below it.
    QSet<QByteArray> present;
    QStringList folders {m_places.trash, m_places.replaced, m_places.root};
    QSet<QString> siteNames;
    for (const SitePlaces &site : std::as_const(m_sites)) {
        folders << site.serviceFolder;
        if (!site.siteFolder.isEmpty())
            siteNames.insert(QFileInfo(site.siteFolder).fileName());
    }
    for (const QString &folder : std::as_const(folders))
        for (const QByteArray &hash : hashesBelow(folder))
            present.insert(hash);
    for (const QByteArray &hash : versions.wanted())
        if (!present.contains(hash))
            problems << QStringLiteral("lost: %1").arg(versions.describe(hash));

    const QStringList sentinel = entriesOf(m_places.sentinel);
    if (!sentinel.isEmpty())
        problems << QStringLiteral("written into the current folder: %1").arg(sentinel.join(QStringLiteral(", ")));
    for (const QString &entry : entriesOf(m_places.home))
        if (!m_homeEntries.contains(entry))
            problems << QStringLiteral("written into the home folder: %1").arg(entry);
    // Temporaries are let through here, as a step may end with a killed command that had no chance
    // to tidy up. reconciled() is where they become a problem.
    for (const QString &entry : entriesOf(m_places.root))
        if (!siteNames.contains(entry) && !isTemporaryOfOurs(entry))
            problems << QStringLiteral("written into the root folder: %1").arg(entry);
    return problems;
}

QStringList ChaosInvariants::outcome(const TransferClaim &claim, const QStringList &newToasts)
{
    // Only a success is a promise that can be checked: a failed transfer, or one that found no
    // changes, claims nothing about the files.
    QStringList successes;
    for (const QString &toast : newToasts)
        if (toast.startsWith(QStringLiteral("success: ")) && !toast.contains(QStringLiteral("No changes")))
            successes << toast;
    if (successes.isEmpty())
        return {};
    const QHash<QString, QByteArray> localNow = hashesBelow(claim.siteFolder);
    const QHash<QString, QByteArray> serviceNow = hashesBelow(claim.serviceFolder);
    // The source as it was before is held against the destination as it is now: for an upload
    // localBefore against serviceNow, for a download serviceBefore against localNow.
    const QHash<QString, QByteArray> &expected = claim.toService ? claim.localBefore : claim.serviceBefore;
    const QHash<QString, QByteArray> &now = claim.toService ? serviceNow : localNow;
    QStringList paths = claim.paths;
    if (paths.isEmpty()) {
        QSet<QString> all;
        // Both key sets are needed: a file the source no longer had but the destination still
        // holds appears only in the second.
        for (const QString &path : expected.keys() + now.keys())
            all.insert(path);
        paths = all.values();
    }
    QStringList problems;
    for (const QString &path : std::as_const(paths)) {
        if (claim.touchedDuring.contains(path) || isHidden(path))
            continue;
        // A deletion is checked like a change. For a file deleted locally before an upload, want
        // is "(absent)"; if the service still has it, got is its hash and the path is reported.
        const QByteArray want = expected.value(path, "(absent)");
        const QByteArray got = now.value(path, "(absent)");
        if (want != got)
            problems << QStringLiteral("%1 reported \"%2\" but %3 holds %4 at %5 instead of %6")
                            .arg(claim.flow, successes.join(QStringLiteral("; ")),
                                claim.toService ? QStringLiteral("the service") : QStringLiteral("the folder"),
                                QString::fromLatin1(got), path, QString::fromLatin1(want));
    }
    return problems;
}

void ChaosInvariants::acceptDifference(
    const QString &siteFolder, const QString &path, const QByteArray &localHash, const QByteArray &serviceHash)
{
    m_acceptedDifferences.insert(siteFolder + QLatin1Char('/') + path, {localHash, serviceHash});
}

QStringList ChaosInvariants::reconciled()
{
    QStringList problems;
    for (const SitePlaces &site : std::as_const(m_sites)) {
        const QHash<QString, QByteArray> local = hashesBelow(site.siteFolder);
        const QHash<QString, QByteArray> service = hashesBelow(site.serviceFolder);
        QSet<QString> all;
        for (const QString &path : local.keys() + service.keys())
            all.insert(path);
        for (const QString &path : std::as_const(all)) {
            const QString place = site.siteFolder + QLatin1Char('/') + path;
            // An accepted difference counts only while both hashes are the accepted ones; a later
            // edit on either side brings the path back into the comparison.
            if (isHidden(path)
                || m_acceptedDifferences.value(place) == qMakePair(local.value(path), service.value(path)))
                continue;
            if (!local.contains(path) || !service.contains(path)) {
                problems << QStringLiteral("after reconciliation %1 is only %2")
                                .arg(place,
                                    local.contains(path) ? QStringLiteral("in the folder")
                                                         : QStringLiteral("on the service"));
                continue;
            }
            // The bytes themselves are compared here, not the cached hashes, which are reused
            // while size and time look the same.
            QFile a(place);
            QFile b(site.serviceFolder + QLatin1Char('/') + path);
            if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.readAll() != b.readAll())
                problems << QStringLiteral("after reconciliation %1 differs between folder and service").arg(place);
        }
    }
    QDirIterator it(m_places.root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (isTemporaryOfOurs(it.fileName()))
            problems << QStringLiteral("temporary left: %1").arg(path);
    }
    return problems;
}
