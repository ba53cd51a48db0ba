/*
 * Turns HTTP requests into calls on the account, site, file, job and download stores, and their
 * results into JSON answers. Each route authenticates first, and the routes that name a site in
 * the path then load it, so the work methods receive an Account or Site that has been checked. A
 * failed check writes its own error answer and returns nothing, which tells the caller to stop.
 * Uploads go to scratch files before the site is touched. Both kinds of download end in
 * answerWithArchive, which answers with a link and not with the bytes.
 */
#include "sites-api.handler.h"

#include "core/logging/app-logger.h"
#include "core/paths/path-guard.h"
#include "http-reply.h"
#include "json-text.h"
#include "multipart-upload.h"
#include "service-context.h"
#include "site-archive.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QRegularExpression>

namespace devserver {

namespace {

// Shared by siteOf, uploadArchive and the per-pid answers of filesByPids, so a missing site reads
// the same everywhere.
const QString siteNotFound = QStringLiteral("Site not found");

// An answer given before the request body was read: the connection cannot be reused.
void refuseEarly(httplib::Response &res)
{
    // Body bytes may still be on their way; on a kept-alive connection they could be taken for the
    // start of the next request.
    res.set_header("Connection", "close");
}

// Reads a JSON array of strings and reports through ok whether the value really was one. A missing
// key is not an array, so ok becomes false, while an empty array is accepted and gives an empty
// list. A non-string item adds an empty string and clears ok, so callers must look at ok before
// they use the list.
QStringList stringList(const QJsonValue &value, bool &ok)
{
    ok = value.isArray();
    QStringList list;
    for (const auto &item : value.toArray()) {
        if (!item.isString())
            ok = false;
        list << item.toString();
    }
    return list;
}

} // namespace

// The lambdas capture this, so the handler has to outlive the server's use of these routes. The
// (.+) group in a pattern is the pid that siteOf reads as match 1.
void SitesApiHandler::registerRoutes(httplib::Server &server)
{
    using Req = const httplib::Request &;
    using Res = httplib::Response &;
    using Reader = const httplib::ContentReader &;
    server.Get("/v1/users/profile", [this](Req req, Res res) {
        if (const auto account = authenticate(req, res))
            profile(*account, res);
    });
    server.Get("/v1/sites", [this](Req req, Res res) {
        if (const auto account = authenticate(req, res))
            listSites(*account, res);
    });
    server.Get("/v1/sites/files/(.+)", [this](Req req, Res res) {
        if (const auto account = authenticate(req, res))
            if (const auto site = siteOf(*account, req, res))
                listFiles(*site, res);
    });
    server.Post("/v1/sites/files-by-pids", [this](Req req, Res res) {
        if (const auto account = authenticate(req, res))
            filesByPids(*account, req, res);
    });
    // Taking a Reader makes httplib call the handler before the body is read, so a bad token is
    // refused without receiving the archive.
    server.Post("/v1/sites/zip", [this](Req req, Res res, Reader reader) {
        if (const auto account = authenticate(req, res))
            uploadArchive(*account, req, res, reader);
        else
            refuseEarly(res);
    });
    server.Post("/v1/sites/upload-files/(.+)", [this](Req req, Res res, Reader reader) {
        const auto account = authenticate(req, res);
        // The site is looked up only for a known account. Whichever check failed has already
        // written the 401 or 404, and refuseEarly just adds a header to it.
        const auto site = account ? siteOf(*account, req, res) : std::nullopt;
        if (site)
            uploadFiles(*account, *site, req, res, reader);
        else
            refuseEarly(res);
    });
    server.Post("/v1/sites/delete-files/(.+)", [this](Req req, Res res) {
        if (const auto account = authenticate(req, res))
            if (const auto site = siteOf(*account, req, res))
                deleteFiles(*site, req, res);
    });
    server.Post("/v1/sites/download-files/(.+)", [this](Req req, Res res) {
        if (const auto account = authenticate(req, res))
            if (const auto site = siteOf(*account, req, res))
                downloadFiles(*site, req, res);
    });
    server.Get("/v1/sites/download/(.+)", [this](Req req, Res res) {
        if (const auto account = authenticate(req, res))
            if (const auto site = siteOf(*account, req, res))
                downloadSite(*site, res);
    });
}

// A missing header, another scheme, an unknown token and a token whose account is gone all end in
// the same 401.
std::optional<Account> SitesApiHandler::authenticate(const httplib::Request &req, httplib::Response &res)
{
    const QString authorization = HttpReply::header(req, "Authorization");
    std::optional<Account> account;
    // The scheme is matched in any case, and mid(7) skips the seven characters of "Bearer ":
    // "bearer abc" gives "abc".
    if (authorization.startsWith(QLatin1String("Bearer "), Qt::CaseInsensitive))
        if (const auto id = m_context.tokens.accountOf(authorization.mid(7).trimmed()))
            account = m_context.accounts.byId(*id);
    if (!account) {
        HttpReply::error(res, 401, QStringLiteral("Unauthenticated."));
        // HTTP expects a 401 to name the scheme that the client should use.
        res.set_header("WWW-Authenticate", "Bearer");
    }
    return account;
}

std::optional<Site> SitesApiHandler::siteOf(const Account &account, const httplib::Request &req, httplib::Response &res)
{
    // liveSite gives nothing for an unknown pid, a deleted site and another account's site alike,
    // so the 404 does not tell a client which of them it hit.
    const auto site = m_context.sites.liveSite(account.id, HttpReply::match(req, 1));
    if (!site)
        HttpReply::error(res, 404, siteNotFound);
    return site;
}

// The limit flag uses the same comparison that uploadArchive applies to a new site: with a plan of
// 5 sites, it turns true at the fifth. An account without an image gets a JSON null and keeps the
// key.
void SitesApiHandler::profile(const Account &account, httplib::Response &res)
{
    const Usage usage = m_context.usageOf(account);
    const QJsonObject data {
        {"id", account.id},
        {"first_name", account.firstName},
        {"last_name", account.lastName},
        {"email", account.email},
        {"image", account.image ? QJsonValue(*account.image) : QJsonValue()},
        {"plan",
            QJsonObject {{"name", account.plan.name}, {"status", account.plan.status}, {"sites", account.plan.sites},
                {"storage", account.plan.storage}}},
        {"usage", QJsonObject {{"sites", usage.sites}, {"storage", usage.storage}}},
        {"sites", usage.sites},
        {"limit", usage.sites >= account.plan.sites},
        {"created_at", account.createdAt},
    };
    HttpReply::json(res, 200, QJsonObject {{"status", "success"}, {"data", data}});
}

// The answer is a bare array, without the status and data wrapper that profile uses. Its order is
// that of live: ascending id.
void SitesApiHandler::listSites(const Account &account, httplib::Response &res)
{
    QJsonArray sites;
    for (const Site &site : m_context.sites.live(account.id))
        sites.append(m_context.siteJson(site));
    HttpReply::json(res, 200, sites);
}

void SitesApiHandler::listFiles(const Site &site, httplib::Response &res)
{
    // listJson returns finished JSON text, so it is spliced in as it is; putting it in a
    // QJsonObject would mean parsing it again.
    HttpReply::jsonText(res, 200, "{\"files\":" + m_context.files.listJson(site.pid) + ",\"status\":\"success\"}");
}

// Answers for many sites at once. A pid that is not a live site of the account gets an error entry
// of its own, and the call as a whole still answers 200.
void SitesApiHandler::filesByPids(const Account &account, const httplib::Request &req, httplib::Response &res)
{
    const auto body = HttpReply::jsonBody(req);
    // Stays false when there is no usable body, so that case and a malformed pids value share the
    // 422 below.
    bool ok = false;
    const QStringList pids = body ? stringList(body->value("pids"), ok) : QStringList();
    if (!ok)
        return HttpReply::error(res, 422, QStringLiteral("The pids field is required."));
    // Written as text, in the order of a QJsonObject's keys: each listing may be large.
    QMap<QString, QByteArray> answers;
    // A pid sent twice is listed once: the object can hold a key only once, and walking the site
    // again would be wasted work.
    for (const QString &pid : pids) {
        if (answers.contains(pid))
            continue;
        if (const auto site = m_context.sites.liveSite(account.id, pid))
            answers.insert(pid, "{\"files\":" + m_context.files.listJson(site->pid) + ",\"status\":\"success\"}");
        else
            answers.insert(pid,
                QJsonDocument(QJsonObject {{"status", "error"}, {"message", siteNotFound}})
                    .toJson(QJsonDocument::Compact));
    }
    QByteArray text = "{\"data\":{";
    for (auto it = answers.cbegin(); it != answers.cend(); ++it) {
        if (it != answers.cbegin())
            text.append(',');
        // The key is text from the request, so it has to be quoted and escaped before it goes into
        // hand-written JSON.
        JsonText::appendString(text, it.key());
        text.append(':').append(it.value());
    }
    text.append("},\"status\":\"success\"}");
    HttpReply::jsonText(res, 200, text);
}

// Creates a site from a ZIP, or replaces the content of the one named by the optional id part. The
// checks all come before the first change, so a refused archive leaves the existing site and the
// site list as they were. Unpacking is left to a queued job.
void SitesApiHandler::uploadArchive(
    const Account &account, const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader)
{
    MultipartUpload upload(m_context.files);
    if (!upload.read(req, reader))
        return HttpReply::error(res, 422, QStringLiteral("The archive field is required."));
    const MultipartUpload::Part *archive = upload.find(QStringLiteral("archive"));
    if (!archive || !archive->isFile)
        return HttpReply::error(res, 422, QStringLiteral("The archive field is required."));

    std::optional<Site> site;
    // An id that is present but not a number answers 404. Treating it as absent would create a new
    // site where the client meant to update one.
    if (const MultipartUpload::Part *id = upload.find(QStringLiteral("id"))) {
        bool isNumber = false;
        const qint64 siteId = QString::fromUtf8(id->text).trimmed().toLongLong(&isNumber);
        site = isNumber ? m_context.sites.liveSiteById(account.id, siteId) : std::nullopt;
        if (!site)
            return HttpReply::error(res, 404, siteNotFound);
    }

    const SiteArchive::Inspection inspection = SiteArchive::inspect(archive->tempPath);
    if (!inspection.valid)
        return HttpReply::error(res, 422, QStringLiteral("The archive is not a valid ZIP file"));
    const Usage usage = m_context.usageOf(account);
    // Only a new site counts against the plan's number of sites; an update is allowed at the
    // limit.
    if (!site && usage.sites >= account.plan.sites)
        return HttpReply::error(res, 403, QStringLiteral("Website limit reached"));
    // The claimed size may be as large as a number gets: it is compared, never added to.
    const qint64 room = account.plan.storage - (usage.storage - (site ? site->size : 0));
    // An update gets its own old size back, because that content is replaced. With a plan of 100,
    // 80 in use and 30 of it by this site, room is 100 - (80 - 30) = 50. An archive of exactly
    // that size still fits.
    if (inspection.uncompressedSize > room)
        return HttpReply::error(res, 413, QStringLiteral("Storage limit reached"));

    // Fixed before create fills site, since the status code, the message and the log entry depend
    // on it later.
    const bool created = !site;
    if (created) {
        // completeBaseName drops only the last suffix: "my.shop.zip" gives "my.shop", which the
        // store turns into the slug "my-shop".
        site = m_context.sites.create(account.id, QFileInfo(archive->fileName).completeBaseName());
    } else {
        // The old content goes now; the new one appears once the archive is unpacked.
        m_context.files.clear(site->pid);
        m_context.contentChanged(*site);
    }
    m_context.jobs.enqueue(site->id, site->pid, archive->tempPath);
    // The job needs the temporary file after this request has ended, so the upload must let go of
    // it.
    upload.release(QStringLiteral("archive"));
    AppLogger::log(QStringLiteral("SitesApi.uploadArchive"),
        {{QStringLiteral("pid"), site->pid}, {QStringLiteral("created"), created}});
    HttpReply::json(res, created ? 201 : 200,
        QJsonObject {{"status", "success"},
            {"message",
                created ? QStringLiteral("Site created successfully") : QStringLiteral("Site updated successfully")},
            {"site_id", site->id}, {"pid", site->pid}, {"slug", site->slug}, {"url", m_context.sites.fullUrl(*site)}});
}

// Stores single files, sent as pairs of parts that share an index: files[0] carries the bytes and
// paths[0] the target path. It runs in three passes: pair the parts, check each path and the
// storage, then move the files in.
void SitesApiHandler::uploadFiles(const Account &account, const Site &site, const httplib::Request &req,
    httplib::Response &res, const httplib::ContentReader &reader)
{
    MultipartUpload upload(m_context.files);
    if (!upload.read(req, reader))
        return HttpReply::error(res, 422, QStringLiteral("No files were sent"));

    // Splits "files[12]" into "files" and "12". A part whose name does not fit, such as "files[]",
    // is skipped.
    static const QRegularExpression indexed(QStringLiteral("^(files|paths)\\[(\\d+)\\]$"));
    QMap<int, const MultipartUpload::Part *> fileParts;
    QMap<int, QString> paths;
    // fileParts keeps pointers to the parts, not copies, so upload has to live until the files are
    // stored. When an index is repeated, the last part wins.
    for (const auto &part : upload.parts()) {
        const auto match = indexed.match(part.name);
        if (!match.hasMatch())
            continue;
        const int index = match.captured(2).toInt();
        if (match.captured(1) == QLatin1String("files"))
            fileParts.insert(index, &part);
        else
            paths.insert(index, QString::fromUtf8(part.text));
    }
    if (fileParts.isEmpty() && paths.isEmpty())
        return HttpReply::error(res, 422, QStringLiteral("No files were sent"));
    // This loop and the next check both directions. After them the two maps have the same keys,
    // which the later lookups by index rely on: a missing key would give a null part.
    for (auto it = fileParts.cbegin(); it != fileParts.cend(); ++it)
        if (!paths.contains(it.key()))
            return HttpReply::error(res, 422, QStringLiteral("Missing path for files[%1]").arg(it.key()));
    for (auto it = paths.cbegin(); it != paths.cend(); ++it)
        if (!fileParts.contains(it.key()))
            return HttpReply::error(res, 422, QStringLiteral("Missing file for paths[%1]").arg(it.key()));

    // Every path is checked before anything is stored: one bad path stores nothing.
    const QString root = m_context.files.contentDir(site.pid);
    QMap<int, QString> stored;
    qint64 growth = 0;
    // An existing folder is refused as a target as well, since a file cannot take its place. Only
    // the cleaned path goes into stored; the original text is kept for messages and the answer.
    for (auto it = paths.cbegin(); it != paths.cend(); ++it) {
        const auto target = m_context.files.storedPath(it.value());
        const auto inside = target ? PathGuard::resolveInside(root, *target) : std::nullopt;
        if (!inside || QFileInfo(*inside).isDir())
            return HttpReply::error(res, 422, QStringLiteral("Invalid path: ") + it.value());
        stored.insert(it.key(), *target);
        // Only the difference counts: replacing a 10-byte file with one of 25 bytes adds 15, and a
        // smaller file lowers the sum.
        growth += fileParts.value(it.key())->size - m_context.files.sizeOf(site.pid, *target);
    }
    const Usage usage = m_context.usageOf(account);
    // An upload that does not grow the site passes even when the account is already over its plan.
    if (growth > 0 && usage.storage + growth > account.plan.storage)
        return HttpReply::error(res, 413, QStringLiteral("Storage limit reached"));

    QJsonArray answered;
    for (auto it = fileParts.cbegin(); it != fileParts.cend(); ++it) {
        const auto file = m_context.files.put(site.pid, stored.value(it.key()), it.value()->tempPath);
        // Files stored earlier in this loop stay in place, so the change is reported before the
        // error is answered.
        if (!file) {
            m_context.contentChanged(site);
            return HttpReply::error(res, 422, QStringLiteral("Invalid path: ") + paths.value(it.key()));
        }
        upload.release(it.value()->name);
        // local_path repeats the path as the client sent it, so it can match the entry to its own
        // file; remote_path is the one stored.
        answered.append(QJsonObject {{"local_path", paths.value(it.key())}, {"remote_path", file->remotePath},
            {"hash", file->hash}, {"size", file->size}});
    }
    m_context.contentChanged(site);
    HttpReply::json(res, 200, QJsonObject {{"status", "success"}, {"files", answered}});
}

// A path that cannot be cleaned is dropped without failing the request, and so is one that does
// not exist. The client learns what was really removed from paths in the answer.
void SitesApiHandler::deleteFiles(const Site &site, const httplib::Request &req, httplib::Response &res)
{
    const auto body = HttpReply::jsonBody(req);
    bool ok = false;
    const QStringList requested = body ? stringList(body->value("paths"), ok) : QStringList();
    if (!ok)
        return HttpReply::error(res, 422, QStringLiteral("The paths field is required."));
    QStringList clean;
    for (const QString &path : requested)
        if (const auto relative = PathGuard::cleanRelative(path))
            clean << *relative;
    const QStringList deleted = m_context.files.remove(site.pid, clean);
    // A request that removed nothing does not count as a change of the site.
    if (!deleted.isEmpty())
        m_context.contentChanged(site);
    HttpReply::json(res, 200,
        QJsonObject {
            {"status", "success"}, {"deleted", deleted.size()}, {"paths", QJsonArray::fromStringList(deleted)}});
}

// Packs the requested files that exist; the others are left out without an error.
void SitesApiHandler::downloadFiles(const Site &site, const httplib::Request &req, httplib::Response &res)
{
    const auto body = HttpReply::jsonBody(req);
    bool ok = false;
    const QStringList requested = body ? stringList(body->value("files"), ok) : QStringList();
    if (!ok)
        return HttpReply::error(res, 422, QStringLiteral("The files field is required."));
    const QString root = m_context.files.contentDir(site.pid);
    QList<QPair<QString, QString>> files;
    // Holds cleaned paths, so two spellings of one file put a single entry in the archive.
    QSet<QString> seen;
    for (const QString &path : requested) {
        const auto relative = PathGuard::cleanRelative(path);
        if (!relative || seen.contains(*relative) || !m_context.files.hasFile(site.pid, *relative))
            continue;
        // The file may have moved between the check and here (a concurrent upload or deletion).
        const auto absolute = PathGuard::resolveInside(root, *relative);
        if (!absolute)
            continue;
        seen.insert(*relative);
        files.append({*relative, *absolute});
    }
    answerWithArchive(site, files, res);
}

void SitesApiHandler::downloadSite(const Site &site, httplib::Response &res)
{
    answerWithArchive(site, m_context.files.files(site.pid), res);
}

// A queued archive for the site takes precedence, and files is then ignored. Otherwise a ZIP is
// built in the scratch folder. Until publish returns a token, this method has to delete the
// archive on failure.
void SitesApiHandler::answerWithArchive(
    const Site &site, const QList<QPair<QString, QString>> &files, httplib::Response &res)
{
    QString archive;
    if (const auto queued = m_context.downloads.takeNextArchive(site.pid)) {
        archive = *queued;
    } else {
        archive = m_context.files.newScratchPath(QStringLiteral(".zip"));
        QList<QPair<QString, QString>> entries;
        // With the slug "shop", "css/a.css" is packed as "shop/css/a.css", so the archive unpacks
        // into one folder.
        for (const auto &[relative, absolute] : files)
            entries.append({site.slug + QLatin1Char('/') + relative, absolute});
        if (!SiteArchive::write(archive, entries)) {
            // A failed write may leave part of a ZIP behind.
            QFile::remove(archive);
            AppLogger::log(QStringLiteral("SitesApi.download archive failed"), {{QStringLiteral("pid"), site.pid}});
            return HttpReply::error(res, 500, QStringLiteral("Could not create the archive"));
        }
    }
    const QString token = m_context.downloads.publish(archive);
    // An empty token means that the archive was not published, so no link would lead to it and the
    // file is removed.
    if (token.isEmpty()) {
        QFile::remove(archive);
        return HttpReply::error(res, 500, QStringLiteral("Could not create the archive"));
    }
    HttpReply::json(res, 200,
        QJsonObject {{"status", "success"},
            {"url", m_context.publicUrl + QStringLiteral("/downloads/") + token + QStringLiteral(".zip")}});
}

} // namespace devserver
