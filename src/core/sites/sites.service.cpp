/*
 * Turns calls about the user's websites into bearer-authorized HTTP requests and the answers into
 * models, receipts or exceptions. A request method reads the token, awaits the answer, checks the
 * HTTP status and then the "status" inside the JSON where the answer has one, before it reads any
 * member. File lists are decoded by RemoteFileList in the background, and uploads go out as
 * multipart bodies. The token source and the clock set in the constructor are the state the
 * requests and the wait after an archive upload depend on.
 */
#include "core/sites/sites.service.h"

#include "core/auth/auth.service.h"
#include "core/config/app-config.service.h"
#include "core/errors/app-exception.h"
#include "core/http/http.client.h"
#include "core/http/multipart-body.h"
#include "core/registry/service-registry.h"
#include "core/sites/remote-file-list.h"
#include "core/threads/background-work.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkRequest>
#include <QSet>
#include <QUrl>
#include <qcoro/qcorotimer.h>

namespace {

const QString kSuccess = QStringLiteral("success");
const QByteArray kJsonContentType = QByteArrayLiteral("application/json; charset=utf-8");

QJsonValue decodeJson(const QByteArray &body)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw AppException::withText(
            QStringLiteral("Invalid JSON at offset %1: %2").arg(error.offset).arg(error.errorString()));
    if (document.isArray())
        return document.array();
    return document.object();
}

// A top-level array is valid JSON but raises here, so callers can read members without checking
// the type again.
QJsonObject decodeObject(const QByteArray &body)
{
    const QJsonValue value = decodeJson(body);
    if (!value.isObject())
        throw AppException::withText(QStringLiteral("Invalid JSON: expected an object"));
    return value.toObject();
}

// A missing "status", or one that is not a text, reads as empty and so counts as a failure.
bool isSuccess(const QJsonObject &answer)
{
    return answer.value(QStringLiteral("status")).toString() == kSuccess;
}

QString messageOf(const QJsonObject &answer)
{
    const QJsonValue message = answer.value(QStringLiteral("message"));
    return message.isString() ? message.toString() : QStringLiteral("Unknown error");
}

// {"status":"error","message":M} written compactly in this member order, as the
// upload error text promises (QJsonDocument would sort the keys).
QString compactErrorObject(const QString &message)
{
    // The one-element array lets Qt do the quoting and escaping, and cutting the first and last
    // byte removes its brackets: the message a"b becomes ["a\"b"] and then "a\"b".
    QByteArray quoted = QJsonDocument(QJsonArray {message}).toJson(QJsonDocument::Compact);
    quoted = quoted.mid(1, quoted.size() - 2);
    return QStringLiteral("{\"status\":\"error\",\"message\":") + QString::fromUtf8(quoted) + QLatin1Char('}');
}

QByteArray jsonBody(const QString &member, const QStringList &values)
{
    return QJsonDocument(QJsonObject {{member, QJsonArray::fromStringList(values)}}).toJson(QJsonDocument::Compact);
}

// Folders are left out, so the result can be held against an expected number of files.
int countFiles(const QList<RemoteFileEntry> &entries)
{
    return int(
        std::count_if(entries.cbegin(), entries.cend(), [](const RemoteFileEntry &entry) { return !entry.isDir; }));
}

} // namespace

SitesService::SitesService(const AppConfig *config, TokenSource tokenSource, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_tokenSource(std::move(tokenSource))
{
    // The default source asks the registry on every call instead of holding a token, so a sign-in
    // after construction is picked up. Without a registered AuthService it yields an empty text,
    // which requireToken turns into an exception.
    if (!m_tokenSource)
        m_tokenSource = [] {
            auto &registry = ServiceRegistry::instance();
            return registry.isRegistered<AuthService>() ? registry.find<AuthService>()->accessToken() : QString();
        };
    // The wait after an archive upload takes its time from these two alone. setReadinessClock
    // replaces both together, as a deadline from one clock and pauses from another would not fit.
    m_clock.now = [] { return QDateTime::currentDateTimeUtc(); };
    m_clock.pause = [](std::chrono::milliseconds duration) { return QCoro::sleepFor(duration); };
}

QCoro::Task<SitesService *> SitesService::init()
{
    co_return this;
}

QString SitesService::_baseUrl() const
{
    return m_config->apiBaseUrl;
}

void SitesService::setReadinessClock(ReadinessClock clock)
{
    m_clock = std::move(clock);
}

QString SitesService::token() const
{
    return m_tokenSource();
}

// Raises before anything is sent. The callers keep the returned copy for their request, so a token
// that changes while the answer is awaited does not affect it.
QString SitesService::requireToken() const
{
    const QString current = token();
    if (current.isEmpty())
        throw AppException::raised(QStringLiteral("No token found"));
    return current;
}

// The pid becomes exactly one path segment, whatever it holds: "/", "?", "#" and
// "%" are encoded, and the dot segments that would climb the path are refused.
QString SitesService::pidSegment(const QString &pid)
{
    // Percent-encoding leaves dots as they are, so the two dot segments have to be caught by hand,
    // and an empty pid would leave the path without its last segment. A pid such as a/b passes and
    // becomes a%2Fb.
    if (pid.isEmpty() || pid == QStringLiteral(".") || pid == QStringLiteral(".."))
        throw AppException::raised(QStringLiteral("Invalid site pid: \"%1\"").arg(pid));
    return QString::fromLatin1(QUrl::toPercentEncoding(pid));
}

QNetworkRequest SitesService::request(const QString &path, const QString &token) const
{
    // Base and path are joined as plain text, so each path starts with its own slash and anything
    // variable in it must already be encoded.
    return HttpClient::bearerRequest(QUrl(_baseUrl() + path), token);
}

QNetworkRequest SitesService::jsonRequest(const QString &path, const QString &token) const
{
    QNetworkRequest json = request(path, token);
    json.setRawHeader("Content-Type", kJsonContentType);
    return json;
}

QCoro::Task<SitesService::Answer> SitesService::send(
    QByteArray verb, QNetworkRequest request, QByteArray body, qint64 maxBytes)
{
    HttpOptions options;
    // The file-list methods pass the cap from RemoteFileList here; callers that name none get the
    // default of the declaration.
    options.maxBodyBytes = maxBytes;
    auto sending = HttpClient::send(std::move(verb), std::move(request), std::move(body), std::move(options));
    co_return co_await std::move(sending);
}

QCoro::Task<SitesService::Answer> SitesService::sendMultipart(QNetworkRequest request, MultipartBody *body)
{
    // Finished before the content type is set and the sending starts, so callers must have added
    // every part by now. They have also released the pointer from their unique_ptr and no longer
    // free it.
    body->finish();
    request.setHeader(QNetworkRequest::ContentTypeHeader, body->contentType());
    HttpOptions options;
    options.maxBodyBytes = kJsonAnswerMaxBytes;
    auto sending = HttpClient::sendStreamed(QByteArrayLiteral("POST"), std::move(request), body, std::move(options));
    co_return co_await std::move(sending);
}

QCoro::Task<QList<SiteModel>> SitesService::getSites()
{
    const QString bearer = requireToken();
    const Answer answer = co_await send("GET", jsonRequest(QStringLiteral("/sites"), bearer));
    if (answer.status != 200)
        throw AppException::raised(QStringLiteral("Failed to load sites"));
    const QJsonValue list = decodeJson(answer.body);
    // This answer is a bare array without a "status" around it, so the HTTP status and the type
    // are the checks it gets.
    if (!list.isArray())
        throw AppException::withText(QStringLiteral("Invalid JSON: expected a list of sites"));
    QList<SiteModel> sites;
    for (const QJsonValue &site : list.toArray()) {
        // One malformed element fails the whole load: leaving it out would make a website look as
        // if it were gone.
        if (!site.isObject())
            throw AppException::withText(QStringLiteral("Invalid JSON: a site is not an object"));
        sites.append(SiteModel::fromApiJson(site.toObject()));
    }
    co_return sites;
}

QCoro::Task<QList<RemoteFileEntry>> SitesService::getRemoteFiles(QString pid)
{
    const QString bearer = requireToken();
    // Read once and used for both the download and the decoding, so the two stages keep the same
    // caps even if setLimits is called in between.
    const RemoteFileList::Limits limits = RemoteFileList::limits();
    auto fetching
        = send("GET", jsonRequest(QStringLiteral("/sites/files/") + pidSegment(pid), bearer), {}, limits.maxBytes);
    // Not const, so that the body can be moved into the background job, which then owns the bytes
    // while it decodes them.
    Answer answer = co_await std::move(fetching);
    if (answer.status != 200)
        throw AppException::raised(QStringLiteral("Failed to get remote files"));
    // A large website's list takes long enough to decode to stall the window: off the UI thread.
    auto decoding = runInBackground(
        [body = std::move(answer.body), limits]() mutable { return RemoteFileList::decode(std::move(body), limits); });
    co_return co_await std::move(decoding);
}

QCoro::Task<RemoteFilesByPids> SitesService::getRemoteFilesByPids(QStringList pids)
{
    // Answered before the token is asked for, so an empty request succeeds even when nobody is
    // signed in.
    if (pids.isEmpty())
        co_return RemoteFilesByPids {};
    const QString bearer = requireToken();
    const RemoteFileList::Limits limits = RemoteFileList::limits();
    auto fetching = send("POST", jsonRequest(QStringLiteral("/sites/files-by-pids"), bearer),
        jsonBody(QStringLiteral("pids"), pids), limits.maxBytes);
    Answer answer = co_await std::move(fetching);
    if (answer.status != 200)
        throw AppException::raised(QStringLiteral("Failed to get remote files by PIDs"));
    // The lists of every downloaded website in one answer: decoded off the UI thread.
    auto decoding = runInBackground([body = std::move(answer.body), limits]() mutable {
        // Only a failure of the answer as a whole, or a malformed one, raises. A website whose own
        // status is "error" comes back in errors, beside the lists of the others.
        return RemoteFileList::decodeByPids(std::move(body), limits);
    });
    co_return co_await std::move(decoding);
}

QCoro::Task<ArchiveReceipt> SitesService::uploadArchive(QString zipPath, std::optional<qint64> siteId)
{
    const QString bearer = requireToken();
    // Checked up front, so a missing archive gets its own message and no request is made.
    if (!QFileInfo(zipPath).isFile())
        throw AppException::raised(QStringLiteral("Archive file not found"));
    // The unique_ptr frees the body if adding a part raises; release() gives it up only when the
    // request is made.
    auto multipart = std::make_unique<MultipartBody>();
    multipart->addFile(QStringLiteral("archive"), zipPath);
    // Without a siteId the form has no "id" part at all, rather than an empty one.
    if (siteId)
        multipart->addText(QStringLiteral("id"), QString::number(*siteId));
    const Answer answer = co_await sendMultipart(request(QStringLiteral("/sites/zip"), bearer), multipart.release());
    if (answer.status != 200 && answer.status != 201) {
        QJsonParseError error {};
        const QJsonDocument document = QJsonDocument::fromJson(answer.body, &error);
        // object() of a document that failed to parse or holds an array is simply empty, so the
        // message can be read before the checks below decide whether it counts.
        const QJsonValue message = document.object().value(QStringLiteral("message"));
        // A JSON error is reduced to its message, anything else is passed on as it came. Status
        // 413 with {"message":"Too big","code":7} ends as: Failed to upload archive: 413
        // {"status":"error","message":"Too big"}.
        const QString detail = error.error == QJsonParseError::NoError && document.isObject() && message.isString()
            ? compactErrorObject(message.toString())
            : QString::fromUtf8(answer.body);
        throw AppException::raised(
            QStringLiteral("Failed to upload archive: %1 %2").arg(QString::number(answer.status), detail));
    }
    const QJsonObject json = decodeObject(answer.body);
    // A 200 or 201 only says that the request was handled; the service can still report a failure
    // in the body.
    if (!isSuccess(json))
        throw AppException::raised(QStringLiteral("Upload failed: ") + messageOf(json));
    const QJsonValue id = json.value(QStringLiteral("site_id"));
    // Only a JSON number counts as an id. A missing one, or one sent as a text, gives no id rather
    // than 0, which could be taken for a real site. The texts below read as empty when absent.
    co_return ArchiveReceipt {.siteId = id.isDouble() ? std::optional<qint64>(id.toInteger()) : std::nullopt,
        .pid = json.value(QStringLiteral("pid")).toString(),
        .slug = json.value(QStringLiteral("slug")).toString(),
        .url = json.value(QStringLiteral("url")).toString()};
}

QCoro::Task<UploadReceipt> SitesService::uploadFiles(QList<UploadFile> files, QString pid)
{
    const QString bearer = requireToken();
    // Built before the body, so an invalid pid raises before any file is added.
    const QString path = QStringLiteral("/sites/upload-files/") + pidSegment(pid);
    auto multipart = std::make_unique<MultipartBody>();
    for (qsizetype i = 0; i < files.size(); ++i) {
        // The shared index is what ties a file to its place on the website: the second file
        // travels as files[1] and its path as paths[1]. Both parts must be added in the same
        // round.
        multipart->addFile(QStringLiteral("files[%1]").arg(i), files[i].localPath);
        multipart->addText(QStringLiteral("paths[%1]").arg(i), files[i].path);
    }
    const Answer answer = co_await sendMultipart(request(path, bearer), multipart.release());
    if (answer.status != 200 && answer.status != 201)
        throw AppException::raised(QStringLiteral("Failed to upload files: %1 %2")
                                       .arg(QString::number(answer.status), QString::fromUtf8(answer.body)));
    const QJsonObject json = decodeObject(answer.body);
    if (!isSuccess(json))
        throw AppException::raised(QStringLiteral("Upload failed: ") + messageOf(json));
    UploadReceipt receipt;
    // A missing "files" member reads as an empty array and gives an empty receipt, not an
    // exception.
    for (const QJsonValue &value : json.value(QStringLiteral("files")).toArray()) {
        const QJsonObject file = value.toObject();
        const QJsonValue localPath = file.value(QStringLiteral("local_path"));
        const QJsonValue remotePath = file.value(QStringLiteral("remote_path"));
        const QJsonValue hash = file.value(QStringLiteral("hash"));
        // An entry without all three texts, or with an empty hash, is not confirmed and is left
        // out. The receipt can therefore be shorter than the list sent, so match its entries by
        // path and not by position.
        if (!localPath.isString() || !remotePath.isString() || !hash.isString() || hash.toString().isEmpty())
            continue;
        receipt.files.append({localPath.toString(), remotePath.toString(), hash.toString()});
    }
    co_return receipt;
}

QCoro::Task<DeleteReceipt> SitesService::deleteRemoteFiles(QStringList paths, QString pid)
{
    const QString bearer = requireToken();
    // Comes after the token check, so an empty list sends nothing but still raises when signed
    // out, unlike getRemoteFilesByPids.
    if (paths.isEmpty())
        co_return DeleteReceipt {};
    const Answer answer
        = co_await send("POST", jsonRequest(QStringLiteral("/sites/delete-files/") + pidSegment(pid), bearer),
            jsonBody(QStringLiteral("paths"), paths));
    if (answer.status != 200 && answer.status != 201)
        throw AppException::raised(QStringLiteral("Failed to delete remote files: %1 %2")
                                       .arg(QString::number(answer.status), QString::fromUtf8(answer.body)));
    const QJsonObject json = decodeObject(answer.body);
    if (!isSuccess(json))
        throw AppException::raised(QStringLiteral("Delete failed: ") + messageOf(json));
    DeleteReceipt receipt;
    // The service's own count, not derived from the paths below: the two are read independently
    // and can differ, for instance when "paths" is absent.
    receipt.deleted = json.value(QStringLiteral("deleted")).toInt();
    for (const QJsonValue &path : json.value(QStringLiteral("paths")).toArray())
        if (path.isString())
            receipt.paths.append(path.toString());
    co_return receipt;
}

// Fetches no file content: the service answers with the URL to download the chosen files from, and
// loading it is left to the caller. The paths travel under "files" here, while deleteRemoteFiles
// sends them under "paths".
QCoro::Task<QString> SitesService::downloadFiles(QStringList paths, QString pid)
{
    const QString bearer = requireToken();
    const Answer answer
        = co_await send("POST", jsonRequest(QStringLiteral("/sites/download-files/") + pidSegment(pid), bearer),
            jsonBody(QStringLiteral("files"), paths));
    if (answer.status != 200)
        throw AppException::raised(QStringLiteral("Failed to download files: %1 %2")
                                       .arg(QString::number(answer.status), QString::fromUtf8(answer.body)));
    const QJsonObject json = decodeObject(answer.body);
    const QJsonValue url = json.value(QStringLiteral("url"));
    // A reported failure and a success without a URL raise the same text, so a caller that gets a
    // result has a URL that was sent as a text.
    if (!isSuccess(json) || !url.isString())
        throw AppException::raised(QStringLiteral("Invalid response format"));
    co_return url.toString();
}

// The counterpart of downloadFiles for the whole website: no paths are named, and the result is
// again only the URL.
QCoro::Task<QString> SitesService::getDownloadUrl(QString pid)
{
    const QString bearer = requireToken();
    QNetworkRequest get = request(QStringLiteral("/sites/download/") + pidSegment(pid), bearer);
    get.setRawHeader("Content-Type", "application/x-www-form-urlencoded; charset=utf-8");
    const Answer answer = co_await send("GET", get);
    if (answer.status != 200)
        throw AppException::raised(QStringLiteral("Failed to get download URL"));
    const QJsonObject json = decodeObject(answer.body);
    const QJsonValue url = json.value(QStringLiteral("url"));
    if (!isSuccess(json) || !url.isString())
        throw AppException::raised(QStringLiteral("Invalid response format"));
    co_return url.toString();
}

// Asks for the list again and again until it holds the expected number of files, since it may
// trail behind the archive just uploaded. With 12 expected, a list of 9 files leads to a pause and
// another request, and one of 12 ends the wait. A request that fails ends it too, as nothing here
// catches the exception.
QCoro::Task<QList<RemoteFileEntry>> SitesService::getRemoteFilesWhenReadyAfterZipUpload(int expectedCount, QString pid)
{
    // Without a count to wait for, one fetch has to do.
    if (expectedCount <= 0)
        co_return co_await getRemoteFiles(pid);
    const QDateTime deadline
        = m_clock.now().addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(kReadinessTimeout).count());
    QList<RemoteFileEntry> last;
    // The deadline is looked at only between rounds, so a request or pause already begun can run
    // past it.
    while (m_clock.now() < deadline) {
        last = co_await getRemoteFiles(pid);
        // The count must match exactly: a list with more files than expected keeps the wait going
        // just as a shorter one does.
        if (countFiles(last) == expectedCount)
            co_return last;
        co_await m_clock.pause(kReadinessPause);
    }
    // Running out of time is no error: the last list is returned although its count did not match,
    // so callers cannot take a result as proof that the archive is fully listed.
    if (!last.isEmpty())
        co_return last;
    // Reached when the last list was empty or no round ran at all; one more request then decides,
    // and its answer is returned even if it is empty.
    co_return co_await getRemoteFiles(pid);
}

// Loads the full site list and filters it here, so the cost is one request however many pids are
// asked for.
QCoro::Task<QHash<QString, RemoteSiteMetadata>> SitesService::getRemoteSitesMetadata(QStringList pids)
{
    QHash<QString, RemoteSiteMetadata> metadata;
    if (pids.isEmpty())
        co_return metadata;
    // A set, so that each site is looked up directly instead of searching the pids anew for every
    // one.
    const QSet<QString> wanted(pids.cbegin(), pids.cend());
    const QList<SiteModel> sites = co_await getSites();
    for (const SiteModel &site : sites) {
        // A pid the service does not list gets no entry, so callers have to test for the key: a
        // default-made value would look like a website with empty fields.
        if (wanted.contains(site.pid()))
            metadata.insert(site.pid(),
                RemoteSiteMetadata {
                    site.id(), site.title(), site.url(), site.fullUrl(), site.slug(), site.updatedAt()});
    }
    co_return metadata;
}
