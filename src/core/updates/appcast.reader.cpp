/*
 * Turns the XML of an update feed into a list of releases and ranks releases by version. parse()
 * walks down to each item, readItem() gathers its raw text into ItemFields, and finished()
 * validates that text and yields the AppcastItem. Problems have two levels: a MalformedItem costs
 * one release and is caught inside parse(), while invalid() throws out of it and rejects the whole
 * feed. The ranking functions keep no state and leave the reading of version texts to
 * AppVersion::compare.
 */
#include "core/updates/appcast.reader.h"

#include "core/errors/app-exception.h"
#include "core/platform/operating-system.h"
#include "core/updates/app-version.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QXmlStreamReader>

namespace AppcastReader {

namespace {

[[noreturn]] void invalid(const QString &why)
{
    throw AppException::raised(QStringLiteral("The update feed cannot be read: ") + why);
}

// Attributes are matched by their local name, so "sparkle:version" works whatever prefix
// the feed binds to Sparkle's namespace.
QString attribute(const QXmlStreamAttributes &attributes, QStringView name)
{
    // The first attribute with the name wins. A missing attribute and a blank one both give an
    // empty string, so callers test for emptiness only.
    for (const QXmlStreamAttribute &each : attributes) {
        if (each.name() == name)
            return each.value().toString().trimmed();
    }
    return {};
}

// One item that cannot be read: it is skipped, and named when no item can be read at all.
struct MalformedItem {
    QString why;
};

[[noreturn]] void malformed(const QString &why)
{
    throw MalformedItem {why};
}

QUrl webAddress(const QString &text, const QUrl &base, const char *what)
{
    const QUrl url = base.resolved(QUrl(text));
    if (text.isEmpty() || !url.isValid()
        || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        malformed(QStringLiteral("the %1 \"%2\" is not a web address").arg(QLatin1String(what), text));
    return url;
}

// Descriptions are usually HTML; the dialog shows them as plain text.
QString plainText(QString html)
{
    static const QRegularExpression breaks(
        QStringLiteral("<\\s*(br\\s*/?|/p|/li|/h[1-6]|/div)\\s*>"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression items(QStringLiteral("<\\s*li[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    // Line ends and bullets are put in before the remaining tags are removed, because afterwards
    // nothing would show where they belonged. "<li>One</li><li>Two</li>" becomes "• One" and "•
    // Two" on separate lines.
    html.replace(breaks, QStringLiteral("\n"));
    html.replace(items, QStringLiteral("• "));
    html.remove(tags);
    // Entities are decoded after the tags are gone, so an escaped "&lt;b&gt;" stays in the notes
    // as the text "<b>" instead of being removed as a tag.
    html.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    html.replace(QLatin1String("&lt;"), QLatin1String("<"));
    html.replace(QLatin1String("&gt;"), QLatin1String(">"));
    html.replace(QLatin1String("&quot;"), QLatin1String("\""));
    html.replace(QLatin1String("&#39;"), QLatin1String("'"));
    // Must come last: "&amp;lt;" then ends as "&lt;", as written, whereas decoding the ampersand
    // first would turn it into "<".
    html.replace(QLatin1String("&amp;"), QLatin1String("&"));
    QStringList lines;
    for (const QString &line : html.split(QLatin1Char('\n'))) {
        const QString simplified = line.simplified();
        if (!simplified.isEmpty())
            lines << simplified;
    }
    return lines.join(QLatin1Char('\n'));
}

// Raw texts of one item while it is being read. The length, digest and address stay unchecked
// strings here until finished() converts them, so that reading does not depend on the order of the
// elements.
struct ItemFields {
    AppcastItem item;
    bool hasEnclosure = false;
    QString lengthText;
    QString sha256Text;
    QString urlText;
    QString operatingSystem;
};

void readEnclosure(const QXmlStreamAttributes &attributes, ItemFields &fields)
{
    fields.hasEnclosure = true;
    fields.urlText = attribute(attributes, u"url");
    fields.lengthText = attribute(attributes, u"length");
    fields.sha256Text = attribute(attributes, u"sha256");
    fields.operatingSystem = attribute(attributes, u"os");
    // Version and short version may stand on the enclosure or as elements of the item. A non-empty
    // attribute replaces what was read before it; an absent one leaves an earlier element's value
    // alone.
    if (const QString version = attribute(attributes, u"version"); !version.isEmpty())
        fields.item.version = version;
    if (const QString shortVersion = attribute(attributes, u"shortVersionString"); !shortVersion.isEmpty())
        fields.item.shortVersion = shortVersion;
    if (const QString signature = attribute(attributes, u"edSignature"); !signature.isEmpty())
        fields.item.edSignature = signature;
    if (const QString signature = attribute(attributes, u"itemSignature"); !signature.isEmpty())
        fields.item.itemSignature = signature;
}

AppcastItem finished(ItemFields fields, const QUrl &feedUrl)
{
    AppcastItem &item = fields.item;
    // Checked first because the messages below name the release by this number.
    if (item.version.isEmpty())
        malformed(QStringLiteral("a release has no version"));
    // Without it, a build number alone would be weighed against other releases' versions.
    if (item.shortVersion.isEmpty())
        malformed(QStringLiteral("the release %1 has no short version").arg(item.version));
    item.packageUrl = webAddress(fields.urlText, feedUrl, "package address");
    // webAddress() also lets plain http through; this narrows it to https, or http on a loopback
    // host.
    if (!isTrustedAddress(item.packageUrl))
        malformed(QStringLiteral("the package of %1 does not come over https").arg(item.version));
    bool ok = false;
    // Empty text, trailing letters and numbers beyond 64 bits all leave ok false, so they are
    // rejected together with zero and negative lengths.
    item.length = fields.lengthText.toLongLong(&ok);
    if (!ok || item.length <= 0)
        malformed(QStringLiteral("the package of %1 has no valid length").arg(item.version));
    if (item.length > kMaxPackageBytes)
        malformed(QStringLiteral("the package of %1 is announced larger than 2 GiB").arg(item.version));
    // A missing digest is no error at this point, but signedText() gives nothing without one, so
    // such a release cannot pass AppcastItemSignature::matches().
    if (!fields.sha256Text.isEmpty()) {
        static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{64}$"));
        if (!hex.match(fields.sha256Text).hasMatch())
            malformed(QStringLiteral("the SHA-256 of %1 is not 64 hexadecimal digits").arg(item.version));
        item.sha256 = fields.sha256Text.toLower().toLatin1();
    }
    return item;
}

// The item's fields, or nothing for an item without a package; release notes links that are
// not web addresses are malformed.
std::optional<ItemFields> readItem(QXmlStreamReader &xml, const QUrl &feedUrl)
{
    ItemFields fields;
    // Each branch must consume its element up to the end tag. Otherwise the next call would step
    // into that element's children and take them for fields of the item.
    while (xml.readNextStartElement()) {
        const QStringView name = xml.name();
        if (name == u"enclosure") {
            readEnclosure(xml.attributes(), fields);
            xml.skipCurrentElement();
        } else if (name == u"title") {
            fields.item.title = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        } else if (name == u"description") {
            fields.item.releaseNotes = plainText(xml.readElementText(QXmlStreamReader::IncludeChildElements));
        } else if (name == u"releaseNotesLink") {
            // Unlike the title and description, this text may hold no child elements: one would
            // raise an error in the XML reader, and parse() then rejects the whole feed. The same
            // goes for the two version elements below.
            const QString link = xml.readElementText().trimmed();
            const QUrl url = feedUrl.resolved(QUrl(link));
            // A link that is no web address is left out; the release itself may still be good.
            if (!link.isEmpty() && url.isValid()
                && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
                fields.item.releaseNotesUrl = url;
        } else if (name == u"version") {
            fields.item.version = xml.readElementText().trimmed();
        } else if (name == u"shortVersionString") {
            fields.item.shortVersion = xml.readElementText().trimmed();
        } else {
            xml.skipCurrentElement();
        }
    }
    // An item without a package (a news item) offers nothing to install.
    if (!fields.hasEnclosure)
        return std::nullopt;
    return fields;
}

} // namespace

QList<AppcastItem> parse(const QByteArray &xmlText, const QUrl &feedUrl)
{
    QXmlStreamReader xml(xmlText);
    QList<AppcastItem> items;
    QString lastProblem;
    if (!xml.readNextStartElement() || xml.name() != u"rss")
        invalid(xml.hasError() ? xml.errorString() : QStringLiteral("it is not an RSS document"));
    bool sawChannel = false;
    while (xml.readNextStartElement()) {
        if (xml.name() != u"channel") {
            xml.skipCurrentElement();
            continue;
        }
        sawChannel = true;
        while (xml.readNextStartElement()) {
            if (xml.name() != u"item") {
                xml.skipCurrentElement();
                continue;
            }
            std::optional<ItemFields> fields = readItem(xml, feedUrl);
            if (!fields)
                continue;
            // A release names the system it is for; one that names none is for no system of ours.
            if (fields->operatingSystem.compare(operatingSystemName(), Qt::CaseInsensitive) != 0)
                continue;
            // Kept in the feed's own spelling: the comparison above ignores case, but signedText()
            // writes this value into the signed lines as it stands.
            fields->item.operatingSystem = fields->operatingSystem;
            try {
                items << finished(std::move(*fields), feedUrl);
            } catch (const MalformedItem &problem) {
                // Only releases for this system get this far, so a malformed one for another
                // system does not count as a problem. A later problem replaces an earlier one.
                lastProblem = problem.why;
            }
        }
    }
    // The loops above stop in the same way at the end of the document and at broken XML, so only
    // this check tells them apart. Releases read before the break are dropped with the feed.
    if (xml.hasError())
        invalid(xml.errorString());
    if (!sawChannel)
        invalid(QStringLiteral("it has no channel"));
    // An empty list without a problem is a valid answer: the feed simply has nothing for this
    // system.
    if (items.isEmpty() && !lastProblem.isEmpty())
        invalid(QStringLiteral("no release in it is usable (%1)").arg(lastProblem));
    return items;
}

bool isTrustedAddress(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    const QHostAddress address(url.host());
    return url.scheme() == QLatin1String("http")
        && (address.isLoopback() || url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0);
}

int compare(const AppcastItem &a, const AppcastItem &b)
{
    if (!a.shortVersion.isEmpty() && !b.shortVersion.isEmpty()) {
        // The build number counts only on a tie: "1.10" build 5 ranks above "1.9" build 90, while
        // "1.2" and "1.2.0" are equal and leave the decision to the builds.
        if (const int order = AppVersion::compare(a.shortVersion, b.shortVersion); order != 0)
            return order;
    }
    return AppVersion::compare(a.version, b.version);
}

bool isNewerThan(const AppcastItem &item, const AppVersion::Info &running)
{
    // With 1.4.2 build 318 running, 1.4.2 build 319 is newer, but 1.4.1 build 400 is not, as the
    // lower short version already settles it.
    if (!item.shortVersion.isEmpty()) {
        if (const int order = AppVersion::compare(item.shortVersion, running.version); order != 0)
            return order > 0;
    }
    return AppVersion::compare(item.version, running.buildNumber) > 0;
}

std::optional<AppcastItem> newest(const QList<AppcastItem> &items)
{
    std::optional<AppcastItem> best;
    for (const AppcastItem &item : items) {
        // The strict comparison keeps the earlier of two equal releases, so the feed's order
        // decides ties.
        if (!best || compare(item, *best) > 0)
            best = item;
    }
    return best;
}

} // namespace AppcastReader
