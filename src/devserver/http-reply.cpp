/*
 * Converts between httplib's std::string world and Qt's types for the handlers, and decides
 * whether an address or host name is loopback. The JSON helpers build on each other: an error
 * becomes an object, which is serialized and then stored as text with its status. Nothing here
 * keeps state between requests.
 */
#include "http-reply.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace devserver {

namespace HttpReply {

// Expects an array or an object; another kind of value has no object form and is written as {}.
void json(httplib::Response &res, int status, const QJsonValue &body)
{
    jsonText(res, status,
        body.isArray() ? QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact)
                       : QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact));
}

void jsonText(httplib::Response &res, int status, const QByteArray &text)
{
    res.status = status;
    // With the charset named, httplib leaves the answer uncompressed: its brotli runs at the
    // highest quality, about a megabyte a second, which made a 10,000-file list take seconds
    // to answer on this loopback-only server.
    res.set_content(text.constData(), size_t(text.size()), "application/json; charset=utf-8");
}

void error(httplib::Response &res, int status, const QString &message)
{
    json(res, status, QJsonObject {{"status", "error"}, {"message", message}});
}

void html(httplib::Response &res, int status, const QString &body)
{
    const QByteArray text = body.toUtf8();
    res.status = status;
    res.set_content(text.constData(), size_t(text.size()), "text/html; charset=utf-8");
}

// An empty body, malformed JSON and a top-level array all give nothing, so callers need one check
// only.
std::optional<QJsonObject> jsonBody(const httplib::Request &req)
{
    QJsonParseError parseError {};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(req.body), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// The query wins over the form, even when its value is empty. A name found in neither gives an
// empty string.
QString param(const httplib::Request &req, const char *name)
{
    if (req.has_param(name))
        return QString::fromStdString(req.get_param_value(name));
    // A prefix test, so a content type followed by "; charset=UTF-8" still counts as a form.
    if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0) {
        httplib::Params form;
        httplib::detail::parse_query_text(req.body, form);
        const auto it = form.find(name);
        if (it != form.end())
            return QString::fromStdString(it->second);
    }
    return {};
}

QString header(const httplib::Request &req, const char *name)
{
    return QString::fromStdString(req.get_header_value(name));
}

// Index 0 is the whole matched path and 1 the first capture group; an index past the last group
// gives an empty string.
QString match(const httplib::Request &req, int index)
{
    return index < int(req.matches.size()) ? QString::fromStdString(req.matches[size_t(index)].str()) : QString();
}

QString escapeHtml(const QString &text)
{
    return text.toHtmlEscaped();
}

// Takes a numeric peer address. The last form is an IPv4 loopback address seen through an IPv6
// socket, such as ::ffff:127.0.0.1.
bool isLoopback(const std::string &address)
{
    return address.rfind("127.", 0) == 0 || address == "::1" || address.rfind("::ffff:127.", 0) == 0;
}

bool isLoopbackName(const QString &host)
{
    static const QRegularExpression ipv4Loopback(
        QRegularExpression::anchoredPattern(QStringLiteral("127\\.[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}")));
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || host == QLatin1String("::1")
        || ipv4Loopback.match(host).hasMatch();
}

bool isLoopbackAuthority(const QString &authority)
{
    // Group 1 is a bracketed IPv6 host, group 2 a bare host without colons. "[::1]:8080" yields
    // "::1" in group 1, "localhost:8080" yields "localhost" in group 2, and an unbracketed "::1"
    // does not match.
    static const QRegularExpression shape(
        QRegularExpression::anchoredPattern(QStringLiteral("(?:\\[([^\\]]*)\\]|([^:\\[\\]]*))(?::[0-9]{1,5})?")));
    const auto parts = shape.match(authority);
    if (!parts.hasMatch())
        return false;
    return parts.capturedLength(1) > 0 ? parts.captured(1) == QLatin1String("::1") : isLoopbackName(parts.captured(2));
}

} // namespace HttpReply

} // namespace devserver
