/*
 * Reads stored snapshot entries from maps that may use either of two key names for the local path
 * and hash. Each lookup goes through textAt, which treats null as absent and throws on a value
 * that is not a text.
 */
#include "core/models/snapshot-entry.model.h"

#include "core/errors/app-exception.h"

namespace {

const QString kHash = QStringLiteral("hash");
const QString kLocalHash = QStringLiteral("local_hash");
const QString kPath = QStringLiteral("path");
const QString kLocalPath = QStringLiteral("local_path");
const QString kRemotePath = QStringLiteral("remote_path");
const QString kRemoteHash = QStringLiteral("remote_hash");

// The text under key, none when the key is absent or null.
std::optional<QString> textAt(const QVariantMap &map, const QString &key)
{
    const auto it = map.constFind(key);
    if (it == map.constEnd() || it->isNull())
        return std::nullopt;
    if (it->typeId() != QMetaType::QString)
        throw AppException::raised(QStringLiteral("Invalid snapshot entry: \"%1\" must be a text").arg(key));
    return it->toString();
}

std::optional<QString> firstText(const QVariantMap &map, const QString &key, const QString &fallback)
{
    // The fallback is tried only when key is absent or null; an empty text still wins.
    if (auto value = textAt(map, key))
        return value;
    return textAt(map, fallback);
}

} // namespace

std::optional<QString> SnapshotEntry::localPathOf(const QVariantMap &map)
{
    return firstText(map, kLocalPath, kPath);
}

std::optional<SnapshotEntry> SnapshotEntry::fromMap(const QVariantMap &map)
{
    auto localHash = firstText(map, kHash, kLocalHash);
    auto localPath = localPathOf(map);
    auto remotePath = textAt(map, kRemotePath);
    auto remoteHash = textAt(map, kRemoteHash);
    // Without a local path and a non-empty local hash there is no entry. Missing remote values
    // just take the local ones.
    if (!localHash || localHash->isEmpty() || !localPath)
        return std::nullopt;
    SnapshotEntry entry;
    // The remote fields must be filled first, as they may copy the local values that are moved
    // away below.
    entry.remotePath = remotePath ? std::move(*remotePath) : *localPath;
    entry.remoteHash = remoteHash ? std::move(*remoteHash) : *localHash;
    entry.localPath = std::move(*localPath);
    entry.localHash = std::move(*localHash);
    return entry;
}
