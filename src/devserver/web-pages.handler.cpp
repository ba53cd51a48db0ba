/*
 * Serves small HTML pages through one shared template: five fixed pages that differ only in path
 * and title, and two pages per site looked up by the id in the URL. The per-site handlers read the
 * site and its file list from the service context on each request, so they follow changes made
 * while the server runs.
 */
#include "web-pages.handler.h"

#include "http-reply.h"
#include "service-context.h"

#include <QJsonArray>

namespace devserver {

namespace {

// Escapes the title but inserts the body as it is, so callers must escape whatever they put into
// the body.
QString page(const QString &title, const QString &body)
{
    return QStringLiteral("<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>%1</title>"
                          "<style>body{font-family:Inter,system-ui,sans-serif;max-width:44rem;margin:3rem auto;"
                          "color:#1f2937}h1{color:#3E87F8}code{background:#f3f4f6;padding:1px 4px}</style></head>"
                          "<body><h1>%1</h1>%2<p><small>vantle-devserver, the reference hosting service</small></p>"
                          "</body></html>")
        .arg(HttpReply::escapeHtml(title), body);
}

} // namespace

void WebPagesHandler::registerRoutes(httplib::Server &server)
{
    // The paths are regular expressions: "/sites/?" matches with and without the last slash.
    const QList<QPair<const char *, QString>> simple {
        {"/", QStringLiteral("Vantle")},
        {"/account", QStringLiteral("Account")},
        {"/account/billing/plan", QStringLiteral("Billing and plan")},
        {"/sites/?", QStringLiteral("Your sites")},
        {"/help/?", QStringLiteral("Help centre")},
    };
    for (const auto &[path, title] : simple) {
        server.Get(path, [title](const httplib::Request &, httplib::Response &res) {
            HttpReply::html(
                res, 200, page(title, QStringLiteral("<p>This page stands in for the real service's.</p>")));
        });
    }
    // The site's pages and its settings: the two per-site links of the app's row menu.
    const auto sitePage = [this](const QString &heading, bool listFiles) {
        // The returned handler copies heading and listFiles, because it is called long after
        // registerRoutes() has ended.
        return [this, heading, listFiles](const httplib::Request &req, httplib::Response &res) {
            const auto site = m_context.sites.byPid(HttpReply::match(req, 1));
            // A deleted site still has a record, so deletedAt is tested too and gives the same 404
            // as an unknown id.
            if (!site || site->deletedAt)
                return HttpReply::html(res, 404, page(QStringLiteral("Site not found"), {}));
            QString body = QStringLiteral("<p>This page stands in for the real service's.</p>");
            if (listFiles) {
                QString items;
                // File names can hold markup characters, so "a&b.html" has to become
                // "a&amp;b.html" before it joins the body.
                for (const auto &[path, absolute] : m_context.files.files(site->pid))
                    items += QStringLiteral("<li><code>%1</code></li>").arg(HttpReply::escapeHtml(path));
                body = QStringLiteral("<ul>%1</ul>").arg(items);
            }
            HttpReply::html(res, 200, page(heading + site->title, body));
        };
    };
    server.Get("/sites/([^/]+)/pages", sitePage(QStringLiteral("Pages of "), true));
    server.Get("/sites/([^/]+)/settings", sitePage(QStringLiteral("Settings of "), false));
}

} // namespace devserver
