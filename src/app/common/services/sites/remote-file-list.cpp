/*
 * Decodes the service's JSON file lists, either for one website or for several keyed by PID. Both
 * decoders take the same path: check the size, parse, check the status, then convert the entries
 * while counting them against a limit. A broken or oversized answer throws instead of giving a
 * shortened list, which a caller could mistake for deleted files. The process-wide limits are kept
 * in atomics, and the decoders themselves work only with the limits passed to them.
 */
#include "services/sites/remote-file-list.h"

#include "errors/app-exception.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <atomic>

namespace {

// Both start from the defaults of the Limits struct until setLimits() replaces them.
std::atomic<qint64> g_maxBytes {RemoteFileList::Limits {}.maxBytes};
std::atomic<qsizetype> g_maxEntries {RemoteFileList::Limits {}.maxEntries};

const QString kSuccess = QStringLiteral("success");

// The size is tested before parsing, so an oversized answer costs no parsing time or memory.
QJsonObject decodeObject(QByteArray body, const RemoteFileList::Limits &limits)
{
    if (body.size() > limits.maxBytes)
        throw AppException::raised(QStringLiteral("The file list is larger than %1 bytes").arg(limits.maxBytes));
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // The parsed document does not need the raw text, so this reference to it is dropped early.
    body = {};
    if (error.error != QJsonParseError::NoError)
        throw AppException::withText(
            QStringLiteral("Invalid JSON at offset %1: %2").arg(error.offset).arg(error.errorString()));
    if (!document.isObject())
        throw AppException::withText(QStringLiteral("Invalid JSON: expected an object"));
    return document.object();
}

bool isSuccess(const QJsonObject &answer)
{
    // A missing or non-text status gives an empty string and so counts as a failure.
    return answer.value(QStringLiteral("status")).toString() == kSuccess;
}

QString messageOf(const QJsonObject &answer)
{
    const QJsonValue message = answer.value(QStringLiteral("message"));
    return message.isString() ? message.toString() : QStringLiteral("Unknown error");
}

// "is_dir" as the service may spell it: true, a non-zero number, or a text other than "",
// "0" and "false".
bool isTrue(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double:
        return value.toDouble() != 0;
    case QJsonValue::String: {
        const QString text = value.toString();
        return !text.isEmpty() && text != QLatin1String("0")
            && text.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
    }
    default:
        return false;
    }
}

// Accepts a whole number or a text holding one, so 1700000000 and "1700000000" give the same
// result. Null, a missing value and other text give nothing.
std::optional<qint64> secondsOf(const QJsonValue &value)
{
    bool ok = value.isDouble();
    const qint64 seconds = ok ? value.toInteger() : value.toString().toLongLong(&ok);
    // A number with a fraction does not survive the trip through qint64: 12.5 fails this
    // comparison and gives nothing rather than a rounded time.
    if (!ok || (value.isDouble() && double(seconds) != value.toDouble()))
        return std::nullopt;
    return seconds;
}

// Missing members do not fail the entry: path and hash become empty, size becomes 0, modified
// stays unset and isDir is false.
RemoteFileEntry entryOf(const QJsonObject &object)
{
    RemoteFileEntry entry;
    entry.path = object.value(QLatin1String("path")).toString();
    entry.hash = object.value(QLatin1String("hash")).toString();
    entry.size = object.value(QLatin1String("size")).toInteger();
    entry.modified = secondsOf(object.value(QLatin1String("modified")));
    entry.isDir = isTrue(object.value(QLatin1String("is_dir")));
    return entry;
}

// Appends the entries of one "files" member; entries counts every entry of the answer so far.
void appendEntries(
    const QJsonValue &files, QList<RemoteFileEntry> &into, qsizetype &entries, const RemoteFileList::Limits &limits)
{
    if (!files.isArray())
        throw AppException::withText(QStringLiteral("Invalid JSON: \"files\" is not a list"));
    const QJsonArray array = files.toArray();
    // Added before any entry is converted, and carried on between calls. With a limit of 100, two
    // members of 60 entries each fail at the second one, where the total reaches 120.
    entries += array.size();
    if (entries > limits.maxEntries)
        throw AppException::raised(QStringLiteral("The file list holds more than %1 entries").arg(limits.maxEntries));
    into.reserve(array.size());
    for (const QJsonValue &entry : array) {
        if (!entry.isObject())
            throw AppException::withText(QStringLiteral("Invalid JSON: a file entry is not an object"));
        into.append(entryOf(entry.toObject()));
    }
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
    const QJsonObject json = decodeObject(std::move(body), limits);
    if (!isSuccess(json))
        throw AppException::raised(QStringLiteral("Failed to get remote files: ") + messageOf(json));
    QList<RemoteFileEntry> files;
    qsizetype entries = 0;
    // A successful answer without "files" still throws here, because an undefined value is not an
    // array.
    appendEntries(json.value(QStringLiteral("files")), files, entries, limits);
    return files;
}

RemoteFilesByPids decodeByPids(QByteArray body, Limits limits)
{
    const QJsonObject json = decodeObject(std::move(body), limits);
    if (!isSuccess(json))
        throw AppException::raised(QStringLiteral("Failed to get remote files by PIDs: ") + messageOf(json));
    const QJsonValue data = json.value(QStringLiteral("data"));
    if (!data.isObject())
        throw AppException::withText(QStringLiteral("Invalid JSON: \"data\" is not an object"));
    RemoteFilesByPids result;
    // Shared by all members, so the limit holds for the whole answer and not for each website.
    qsizetype entries = 0;
    const QJsonObject members = data.toObject();
    for (auto it = members.constBegin(); it != members.constEnd(); ++it) {
        // A value that is not an object becomes an empty one. Its status is then empty too, and
        // the key lands in neither files nor errors.
        const QJsonObject member = it.value().toObject();
        const QString status = member.value(QStringLiteral("status")).toString();
        // Each member has its own status: one that reports an error is noted under its key and the
        // others are still decoded. A malformed list inside a successful member, however, throws
        // and ends the whole decoding.
        if (status == kSuccess) {
            QList<RemoteFileEntry> files;
            appendEntries(member.value(QStringLiteral("files")), files, entries, limits);
            result.files.insert(it.key(), std::move(files));
        } else if (status == QStringLiteral("error")) {
            result.errors.insert(it.key(), messageOf(member));
        }
    }
    return result;
}

} // namespace RemoteFileList
