/*
 * Builds three small static sites in memory and stores them for one account. Each site function
 * returns a map from site-relative path to file bytes, made with the page and SVG templates, a
 * shared style sheet and embedded images. createDemoSites then takes the sites in turn: create the
 * site, write its files under the new pid, call contentChanged once. Links inside the pages are
 * relative, so moving a file in a map means changing the pages that name it.
 */
#include "demo-content.h"

#include "service-context.h"

#include <QMap>

namespace devserver {

namespace {

const QByteArray bluePng = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAIAAACQkWg2AAAAFklEQVR42mOwa/9BEmIY1TCqYfhqAADY6L0Q9GEtbgAAAABJRU5ErkJggg==");
const QByteArray greenPng = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAACAAAAAYCAIAAAAUMWhjAAAAJElEQVR42mNQX5dAU8QwasGoBaMWjFowasGoBaMWjFowNCwAAEkRny5P4JON"
    "AAAAAElFTkSuQmCC");
const QByteArray favicon = QByteArray::fromBase64(
    "AAABAAEAEBAAAAEAIABPAAAAFgAAAIlQTkcNChoKAAAADUlIRFIAAAAQAAAAEAgCAAAAkJFoNgAAABZJREFUeNpjsGv/QRJiGNUwqmH4agAA2O"
    "i9EPRhLW4AAAAASUVORK5CYII=");

// One arg() call fills all three places, so a "%1" inside a title or body stays as it is. Nothing
// is escaped: callers pass text that is already valid HTML, and css as a path relative to the
// page's own folder.
QByteArray page(const QString &title, const QString &css, const QString &body)
{
    return QStringLiteral(
        "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>%1</title>\n<link rel=\"stylesheet\" href=\"%2\">\n</head>\n<body>\n%3\n</body>\n</html>\n")
        .arg(title, css, body)
        .toUtf8();
}

// Both strings are read as Latin-1 and put in unescaped, so a label must not hold "<" or "&".
QByteArray svg(const char *colour, const char *label)
{
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120\" height=\"80\">"
                          "<rect width=\"120\" height=\"80\" rx=\"8\" fill=\"%1\"/>"
                          "<text x=\"60\" y=\"46\" font-family=\"sans-serif\" font-size=\"14\" fill=\"#fff\" "
                          "text-anchor=\"middle\">%2</text></svg>\n")
        .arg(QString::fromLatin1(colour), QString::fromLatin1(label))
        .toUtf8();
}

const QByteArray styles
    = "body { font-family: Inter, sans-serif; margin: 2rem auto; max-width: 42rem; color: #1f2937; }\n"
      "h1 { color: #3e87f8; }\nimg { border-radius: 6px; }\nnav a { margin-right: 1rem; }\n";

QMap<QString, QByteArray> portfolio()
{
    // These links start from the site root, so only pages in the root folder can use them; from
    // projects/index.html, "about me.html" would point to projects/about me.html.
    const QString nav = QStringLiteral("<nav><a href=\"index.html\">Home</a><a href=\"about me.html\">About</a>"
                                       "<a href=\"projects/index.html\">Projects</a></nav>");
    return {
        {"index.html",
            page("Ada's portfolio", "css/style.css",
                nav + "<h1>Ada Example</h1><p>Designer and maker.</p><img src=\"images/avatar.png\" alt=\"\">")},
        {"about me.html", page("About me", "css/style.css", nav + "<h1>About me</h1><p>I draw things.</p>")},
        {"projects/index.html",
            page("Projects", "../css/style.css",
                "<h1>Projects</h1><ul><li><a href=\"lamp/index.html\">Lamp</a></li></ul>")},
        {"projects/lamp/index.html",
            page("Lamp", "../../css/style.css",
                "<h1>Lamp</h1><img src=\"../../images/projects/lamp.svg\" alt=\"Lamp\">")},
        {"css/style.css", styles},
        {"images/avatar.png", bluePng},
        {"images/projects/lamp.svg", svg("#f2994a", "Lamp")},
        {"favicon.ico", favicon},
    };
}

// The style sheet is the shared one plus a second body rule, which adds a background and leaves
// the other body properties alone.
QMap<QString, QByteArray> bakery()
{
    return {
        {"index.html",
            page("Corner Bakery", "assets/main.css",
                "<h1>Corner Bakery</h1><p>Fresh bread every morning.</p>"
                "<img src=\"assets/img/bread.png\" alt=\"Bread\"><p><a href=\"menu.html\">Menu</a></p>")},
        {"menu.html", page("Menu", "assets/main.css", "<h1>Menu</h1><ul><li>Sourdough</li><li>Rye</li></ul>")},
        {"assets/main.css", styles + "body { background: #fffaf0; }\n"},
        {"assets/img/bread.png", greenPng},
        {"assets/img/logo.svg", svg("#27ae60", "Bakery")},
        {"robots.txt", "User-agent: *\nAllow: /\n"},
    };
}

// Each folder level costs one "../": guide/advanced/tips.html lies two deep and so reaches the
// style sheet by "../../style.css".
QMap<QString, QByteArray> docs()
{
    return {
        {"index.html",
            page("Handbook", "style.css",
                "<h1>Handbook</h1><ul><li><a href=\"guide/getting started.html\">Getting started</a></li>"
                "<li><a href=\"guide/advanced/tips.html\">Tips</a></li></ul>")},
        {"guide/getting started.html",
            page("Getting started", "../style.css", "<h1>Getting started</h1><p>Step one.</p>")},
        {"guide/advanced/tips.html", page("Tips", "../../style.css", "<h1>Tips</h1><p>Save often.</p>")},
        {"style.css", styles},
        {"images/diagram.svg", svg("#3e87f8", "Diagram")},
        {"favicon.png", bluePng},
    };
}

} // namespace

void createDemoSites(ServiceContext &context, qint64 accountId)
{
    const QList<QPair<QString, QMap<QString, QByteArray>>> sites {
        {"portfolio", portfolio()}, {"corner-bakery", bakery()}, {"handbook", docs()}};
    for (const auto &[name, files] : sites) {
        // The site comes first because the files are stored under its pid.
        const Site site = context.sites.create(accountId, name);
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            context.files.write(site.pid, it.key(), it.value());
        // Called after the last write, when the site's files have all been handed over.
        context.contentChanged(site);
    }
}

} // namespace devserver
