/*
 * Accepts analytics events and crash envelopes over HTTP, unzips them if needed and hands them to
 * the shared recorder as JSON. Both kinds of request pass through the same unzip step; analytics
 * bodies must then be a non-empty JSON object, while envelopes are split by lines and byte lengths
 * and recorded even when parts are not JSON.
 */
#include "sinks.handler.h"

#include "http-reply.h"
#include "service-context.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <zlib.h>

namespace devserver {

namespace {

// PostHog clients may gzip their batches.
QByteArray inflated(const httplib::Request &req)
{
    const QByteArray body = QByteArray::fromStdString(req.body);
    // Either sign is enough: the header, or the two bytes that begin gzip data when the header is
    // missing.
    if (req.get_header_value("Content-Encoding") != "gzip" && !body.startsWith("\x1f\x8b"))
        return body;
    z_stream stream {};
    // Adding 16 to the window bits makes zlib expect a gzip wrapper.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return {};
    QByteArray out;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(body.constData()));
    stream.avail_in = uInt(body.size());
    char buffer[16384];
    int status = Z_OK;
    // The output limit of 64 MiB is tested before each 16 KiB round, so a small body cannot expand
    // without bound. Truncated input ends the loop too, as inflate stops returning Z_OK once it
    // can make no progress.
    while (status == Z_OK && out.size() < (64 << 20)) {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
    }
    inflateEnd(&stream);
    // Only a stream that reached its end counts; a damaged, truncated or oversized one yields
    // nothing, which analytics() answers with 400.
    return status == Z_STREAM_END ? out : QByteArray();
}

QJsonValue jsonOrText(const QByteArray &bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (document.isObject())
        return document.object();
    if (document.isArray())
        return document.array();
    return QString::fromUtf8(bytes);
}

} // namespace

// The routes capture this, so the handler must outlive the server. The "/?" at the end of a
// pattern makes the last slash optional.
void SinksHandler::registerRoutes(httplib::Server &server)
{
    for (const char *prefix : {"/analytics", ""}) {
        server.Post(std::string(prefix) + "/batch/?",
            [this](const httplib::Request &req, httplib::Response &res) { analytics(req, res, true); });
        server.Post(std::string(prefix) + "/capture/?",
            [this](const httplib::Request &req, httplib::Response &res) { analytics(req, res, false); });
    }
    server.Post("/crash/api/([^/]+)/envelope/?",
        [this](const httplib::Request &req, httplib::Response &res) { envelope(req, res); });
}

void SinksHandler::analytics(const httplib::Request &req, httplib::Response &res, bool batch)
{
    const QJsonObject body = QJsonDocument::fromJson(inflated(req)).object();
    if (body.isEmpty())
        return HttpReply::json(res, 400, QJsonObject {{"type", "validation_error"}, {"detail", "Invalid payload"}});
    const QString apiKey = body.value("api_key").toString(body.value("token").toString());
    // A capture body is itself the one event. A batch body without a "batch" array records nothing
    // and still gets 200.
    QJsonArray events = batch ? body.value("batch").toArray() : QJsonArray {body};
    for (const auto &item : events) {
        QJsonObject event = item.toObject();
        event.remove("api_key");
        // The key belongs to the whole request, so each event of a batch gets the same flag.
        event.insert("api_key_present", !apiKey.isEmpty());
        m_context.recorder.addEvent(event);
    }
    HttpReply::json(res, 200, QJsonObject {{"status", 1}});
}

void SinksHandler::envelope(const httplib::Request &req, httplib::Response &res)
{
    // An envelope is a header line, then per item a header line and a payload (whose
    // length the item header may give).
    const QByteArray body = inflated(req);
    qsizetype position = 0;
    // Returns the text up to the next newline and steps past it; a last line without one runs to
    // the end of the body.
    auto nextLine = [&]() {
        const qsizetype end = body.indexOf('\n', position);
        const QByteArray line = body.mid(position, end < 0 ? -1 : end - position);
        position = end < 0 ? body.size() : end + 1;
        return line;
    };
    QJsonObject envelope {{"project", HttpReply::match(req, 1)}, {"header", jsonOrText(nextLine())}};
    QJsonArray items;
    while (position < body.size()) {
        const QByteArray headerLine = nextLine();
        if (headerLine.trimmed().isEmpty())
            continue;
        const QJsonObject header = QJsonDocument::fromJson(headerLine).object();
        QByteArray payload;
        if (header.contains("length")) {
            // The length counts bytes, so such a payload may hold newlines itself. mid() stops at
            // the end of the body: a length of 100 with 40 bytes left gives 40, and position moves
            // by those 40.
            payload = body.mid(position, qsizetype(header.value("length").toInteger()));
            position += payload.size();
            // The newline that closes a payload is not part of its length.
            if (position < body.size() && body.at(position) == '\n')
                ++position;
        } else {
            payload = nextLine();
        }
        items.append(QJsonObject {{"header", header}, {"payload", jsonOrText(payload)}});
    }
    envelope.insert("items", items);
    m_context.recorder.addEnvelope(envelope);
    HttpReply::json(res, 200, QJsonObject {});
}

} // namespace devserver
