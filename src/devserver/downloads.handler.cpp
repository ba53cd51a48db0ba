/*
 * Serves a published archive by its link token, reading it from disk piece by piece while httplib
 * sends it.
 */
#include "downloads.handler.h"

#include "http-reply.h"
#include "service-context.h"

#include <QFile>
#include <memory>

namespace devserver {

void DownloadsHandler::registerRoutes(httplib::Server &server)
{
    server.Get("/downloads/([A-Za-z0-9]+)\\.zip", [this](const httplib::Request &req, httplib::Response &res) {
        const auto archive = m_context.downloads.archiveOf(HttpReply::match(req, 1));
        // Shared because the provider runs after this handler has returned; its copy keeps the
        // file open until the transfer ends.
        auto file = std::make_shared<QFile>(archive.value_or(QString()));
        if (!archive || !file->open(QIODevice::ReadOnly))
            return HttpReply::error(res, 404, QStringLiteral("Not found"));
        res.set_header("Content-Disposition", "attachment; filename=\"site.zip\"");
        res.set_header("Cache-Control", "no-store");
        res.set_content_provider(
            size_t(file->size()), "application/zip", [file](size_t offset, size_t length, httplib::DataSink &sink) {
                char buffer[64 * 1024];
                if (!file->seek(qint64(offset)))
                    return false;
                // One call sends at most 64 KiB: with 100000 bytes left it sends 65536, and
                // httplib calls again at the new offset.
                const qint64 n = file->read(buffer, qint64(std::min(length, sizeof buffer)));
                if (n <= 0)
                    return false;
                return sink.write(buffer, size_t(n));
            });
    });
}

} // namespace devserver
