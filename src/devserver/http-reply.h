#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <httplib.h>
#include <optional>

namespace devserver {

// Small helpers shared by the handlers: JSON answers, the service's error body, and
// request fields as QString.
namespace HttpReply {

void json(httplib::Response &res, int status, const QJsonValue &body);
// A JSON answer whose text is already written.
void jsonText(httplib::Response &res, int status, const QByteArray &text);
// {"status":"error","message":message}
void error(httplib::Response &res, int status, const QString &message);
void html(httplib::Response &res, int status, const QString &body);

// The body as a JSON object, or nothing when it is not one.
std::optional<QJsonObject> jsonBody(const httplib::Request &req);
// A query parameter, or a field of an application/x-www-form-urlencoded body.
QString param(const httplib::Request &req, const char *name);
QString header(const httplib::Request &req, const char *name);
QString match(const httplib::Request &req, int index);
QString escapeHtml(const QString &text);
bool isLoopback(const std::string &address);
// "localhost", "::1" or 127.x.y.z; nothing else (no name that merely starts like one).
bool isLoopbackName(const QString &host);
// A Host header naming a loopback address, with or without a port.
bool isLoopbackAuthority(const QString &authority);

} // namespace HttpReply

} // namespace devserver
