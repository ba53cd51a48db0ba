#include "core/sites/remote-file-list.h"

#include "core/errors/app-exception.h"
#include "core/http/json-reader.h"

#include <algorithm>
#include <atomic>
#include <cmath>

// File lists are read member by member straight into records, so no document of the whole
// answer is built beside them: decoding costs little more memory than the records it yields
// (measured in bench/file-list). The records are held to twice the answer's size, so the
// answer and its records together stay within three times it; a list whose records would take
// more (tiny entries, each costing a record's fixed size) is refused as soon as it crosses that,
// not after filling the memory. Small answers may always take a few MiB.

namespace {

std::atomic<qint64> g_maxBytes {RemoteFileList::Limits {}.maxBytes};
std::atomic<qsizetype> g_maxEntries {RemoteFileList::Limits {}.maxEntries};

const QByteArray kSuccess = QByteArrayLiteral("success");

constexpr qint64 kRecordsPerAnswerByte = 2;
constexpr qint64 kRecordsFloorBytes = 16ll * 1024 * 1024;

// What a text of the records costs on the heap: Qt's header and the UTF-16 code units with the
// terminator, as the allocator hands it out (8 bytes of its own, 16-byte steps, 32 at least).
qint64 heapCost(const QString &text)
{
    if (text.isEmpty())
        return 0; // Qt's shared empty text
    const qint64 bytes = 16 + 2 * (qint64(text.capacity()) + 1) + 8;
    return std::max<qint64>(32, (bytes + 15) & ~qint64(15));
}

// A number of the answer as a whole count, as QJsonValue::toInteger reads it: only a whole
// value within range counts.
std::optional<qint64> wholeNumber(double value)
{
    constexpr double kLimit = 9223372036854775808.0; // 2^63
    if (!std::isfinite(value) || std::trunc(value) != value || value < -kLimit || value >= kLimit)
        return std::nullopt;
    return qint64(value);
}

// "is_dir" as the service may spell it: true, a non-zero number, or a text other than "",
// "0" and "false".
bool readFolderFlag(JsonReader &json)
{
    switch (json.kind()) {
    case JsonReader::Kind::boolean:
        return json.boolean();
    case JsonReader::Kind::number:
        return json.number() != 0;
    case JsonReader::Kind::string: {
        const QString text = json.string();
        return !text.isEmpty() && text != QLatin1String("0")
            && text.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
    }
    default:
        json.skip();
        return false;
    }
}

qint64 readCount(JsonReader &json)
{
    if (json.kind() == JsonReader::Kind::number)
        return wholeNumber(json.number()).value_or(0);
    json.skip();
    return 0;
}

std::optional<qint64> readSeconds(JsonReader &json)
{
    switch (json.kind()) {
    case JsonReader::Kind::number:
        return wholeNumber(json.number());
    case JsonReader::Kind::string: {
        bool ok = false;
        const qint64 seconds = json.string().toLongLong(&ok);
        return ok ? std::optional<qint64>(seconds) : std::nullopt;
    }
    default:
        json.skip();
        return std::nullopt;
    }
}

RemoteFileEntry readEntry(JsonReader &json)
{
    if (json.kind() != JsonReader::Kind::object)
        throw AppException::withText(QStringLiteral("Invalid JSON: a file entry is not an object"));
    RemoteFileEntry entry;
    json.object([&](QByteArrayView key) {
        if (key == "path")
            entry.path = json.stringOrSkip().value_or(QString());
        else if (key == "hash")
            entry.hash = json.stringOrSkip().value_or(QString());
        else if (key == "size")
            entry.size = readCount(json);
        else if (key == "modified")
            entry.modified = readSeconds(json);
        else if (key == "is_dir")
            entry.isDir = readFolderFlag(json);
        else
            json.skip();
    });
    return entry;
}

// One answer's (or one website's) "status", "message" and "files", whatever their order.
struct Listing {
    QByteArray status;
    QString message = QStringLiteral("Unknown error");
    std::optional<QList<RemoteFileEntry>> files; // none when absent or not a list
};

class ListingReader {
public:
    ListingReader(JsonReader &json, const RemoteFileList::Limits &limits, qint64 answerBytes)
        : m_json(json)
        , m_limits(limits)
        , m_recordsBudget(std::max(kRecordsPerAnswerByte * answerBytes, kRecordsFloorBytes))
    {
    }

    // Reads the member at the cursor when it belongs to a listing; false when it does not.
    bool member(QByteArrayView key, Listing &listing)
    {
        if (key == "status") {
            listing.status = m_json.stringOrSkip().value_or(QString()).toUtf8();
        } else if (key == "message") {
            listing.message = m_json.stringOrSkip().value_or(QStringLiteral("Unknown error"));
        } else if (key == "files") {
            listing.files = files();
        } else {
            return false;
        }
        return true;
    }

    // The entries count over the whole answer, whichever website they belong to.
    std::optional<QList<RemoteFileEntry>> files()
    {
        if (m_json.kind() != JsonReader::Kind::array) {
            m_json.skip();
            return std::nullopt;
        }
        // Counted first, so the caps refuse a list before any of it is decoded, and the
        // records get their room at once rather than being copied as the list grows.
        const qsizetype count = m_json.countElements();
        if (m_entries + count > m_limits.maxEntries)
            throw AppException::raised(
                QStringLiteral("The file list holds more than %1 entries").arg(m_limits.maxEntries));
        m_entries += count;
        account(count * qint64(sizeof(RemoteFileEntry)));
        QList<RemoteFileEntry> entries;
        entries.reserve(count);
        m_json.array([&] {
            entries.append(readEntry(m_json));
            account(heapCost(entries.constLast().path) + heapCost(entries.constLast().hash));
        });
        return entries;
    }

private:
    void account(qint64 bytes)
    {
        m_recordsBytes += bytes;
        if (m_recordsBytes > m_recordsBudget)
            throw AppException::raised(
                QStringLiteral("The file list would take more than three times its size in memory"));
    }

    JsonReader &m_json;
    RemoteFileList::Limits m_limits;
    qsizetype m_entries = 0;
    // The entries' records over the whole answer, whichever website they belong to.
    qint64 m_recordsBudget;
    qint64 m_recordsBytes = 0;
};

void checkSize(const QByteArray &body, const RemoteFileList::Limits &limits)
{
    if (body.size() > limits.maxBytes)
        throw AppException::raised(QStringLiteral("The file list is larger than %1 bytes").arg(limits.maxBytes));
}

QList<RemoteFileEntry> filesOf(Listing &listing)
{
    if (!listing.files)
        throw AppException::withText(QStringLiteral("Invalid JSON: \"files\" is not a list"));
    return std::move(*listing.files);
}

} // namespace

namespace RemoteFileList {

Limits limits()
{
    return {g_maxBytes.load(), g_maxEntries.load()};
}

void setLimits(Limits limits)
{
    g_maxBytes = limits.maxBytes;
    g_maxEntries = limits.maxEntries;
}

QList<RemoteFileEntry> decode(QByteArray body, Limits limits)
{
    checkSize(body, limits);
    JsonReader json(body);
    ListingReader reader(json, limits, body.size());
    Listing answer;
    json.object([&](QByteArrayView key) {
        if (!reader.member(key, answer))
            json.skip();
    });
    json.expectEnd();
    if (answer.status != kSuccess)
        throw AppException::raised(QStringLiteral("Failed to get remote files: ") + answer.message);
    return filesOf(answer);
}

RemoteFilesByPids decodeByPids(QByteArray body, Limits limits)
{
    checkSize(body, limits);
    JsonReader json(body);
    ListingReader reader(json, limits, body.size());
    Listing answer;
    std::optional<QList<std::pair<QString, Listing>>> sites; // none when "data" is absent or no object
    json.object([&](QByteArrayView key) {
        if (reader.member(key, answer))
            return;
        if (key != "data" || json.kind() != JsonReader::Kind::object) {
            json.skip();
            return;
        }
        sites.emplace();
        json.object([&](QByteArrayView pid) {
            Listing site;
            if (json.kind() == JsonReader::Kind::object)
                json.object([&](QByteArrayView member) {
                    if (!reader.member(member, site))
                        json.skip();
                });
            else
                json.skip();
            sites->append({json.text(pid), std::move(site)});
        });
    });
    json.expectEnd();
    if (answer.status != kSuccess)
        throw AppException::raised(QStringLiteral("Failed to get remote files by PIDs: ") + answer.message);
    if (!sites)
        throw AppException::withText(QStringLiteral("Invalid JSON: \"data\" is not an object"));
    RemoteFilesByPids result;
    for (auto &[pid, site] : *sites) {
        // A pid named twice counts once, by its last member, as a decoded object would have it.
        result.files.remove(pid);
        result.errors.remove(pid);
        if (site.status == kSuccess)
            result.files.insert(pid, filesOf(site));
        else if (site.status == "error")
            result.errors.insert(pid, site.message);
    }
    return result;
}

} // namespace RemoteFileList
