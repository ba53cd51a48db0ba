/*
 * Answers three GET routes of the update feed: the appcast, the ZIP package and the release notes
 * page. The appcast and package routes ask the service context's UpdateReleases on each request
 * and forbid caching, while the notes page is fixed text with the requested version filled in.
 */
#include "updates.handler.h"

#include "http-reply.h"
#include "service-context.h"

#include <QFile>
#include <memory>

namespace devserver {

void UpdatesHandler::registerRoutes(httplib::Server &server)
{
    server.Get("/updates/appcast.xml", [this](const httplib::Request &, httplib::Response &res) {
        const QByteArray xml = m_context.updates.appcast(m_context.publicUrl);
        res.set_header("Cache-Control", "no-store");
        res.set_content(xml.constData(), size_t(xml.size()), "application/rss+xml; charset=utf-8");
    });
    server.Get(
        "/updates/VantleSync-([0-9A-Za-z.+-]+)\\.zip", [this](const httplib::Request &req, httplib::Response &res) {
            // A version other than the latest has no path. The test of path comes first, so the
            // file built from the empty fallback name is never opened.
            const auto path = m_context.updates.packagePath(HttpReply::match(req, 1));
            auto file = std::make_shared<QFile>(path.value_or(QString()));
            if (!path || !file->open(QIODevice::ReadOnly))
                return HttpReply::error(res, 404, QStringLiteral("Not found"));
            res.set_header("Cache-Control", "no-store");
            // The provider runs after this handler has returned, so its copy of the shared pointer
            // keeps the file open until the response is done.
            res.set_content_provider(
                size_t(file->size()), "application/zip", [file](size_t offset, size_t length, httplib::DataSink &sink) {
                    char buffer[64 * 1024];
                    if (!file->seek(qint64(offset)))
                        return false;
                    // Sends at most 64 KiB a call: 150 KiB goes out as 64, 64 and 22, with httplib
                    // advancing the offset each time.
                    const qint64 n = file->read(buffer, qint64(std::min(length, sizeof buffer)));
                    // Returning false on a failed or empty read ends the transfer, as the promised
                    // length can no longer be met.
                    return n > 0 && sink.write(buffer, size_t(n));
                });
        });
    server.Get(
        "/updates/release-notes/([0-9A-Za-z.+-]+)\\.html", [](const httplib::Request &req, httplib::Response &res) {
            const QString version = HttpReply::escapeHtml(HttpReply::match(req, 1));
            HttpReply::html(res, 200,
                QStringLiteral(
                    "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Vantle Sync %1</title>"
                    "</head><body><h1>Vantle Sync %1</h1><ul><li>Faster uploads of large sites.</li>"
                    "<li>The menu-bar item remembers its place.</li></ul>"
                    "<p><small>vantle-devserver, the reference hosting service</small></p></body></html>")
                    .arg(version));
        });
}

} // namespace devserver
