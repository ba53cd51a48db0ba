#include "site-archive.h"

#include "core/errors/app-exception.h"
#include "core/files/zip-archive.h"
#include "core/paths/path-guard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <limits>
#include <memory>

namespace devserver {

namespace SiteArchive {

namespace {

std::unique_ptr<ZipReader> openForReading(const QString &zipPath)
{
    // libzip takes an empty file for an empty archive; as an upload it is a broken one.
    if (QFileInfo(zipPath).size() == 0)
        return nullptr;
    try {
        return std::make_unique<ZipReader>(zipPath, ZipReader::Opening::Strict);
    } catch (const AppException &) {
        return nullptr;
    }
}

} // namespace

Inspection inspect(const QString &zipPath)
{
    const auto reader = openForReading(zipPath);
    if (!reader)
        return {};
    // The sizes are the archive's claims: a sum that would overflow claims more than any plan has.
    constexpr qint64 unbounded = std::numeric_limits<qint64>::max();
    Inspection result {true, 0};
    for (const ZipReader::Entry &entry : reader->entries()) {
        const bool fits = entry.uncompressedSize <= quint64(unbounded);
        if (!fits
            || __builtin_add_overflow(
                result.uncompressedSize, qint64(entry.uncompressedSize), &result.uncompressedSize)) {
            result.uncompressedSize = unbounded;
            break;
        }
    }
    return result;
}

int unpack(const QString &zipPath, const QString &destDir, const PathMapper &mapPath)
{
    const auto reader = openForReading(zipPath);
    if (!reader)
        return -1;

    // The entries worth unpacking, with their clean paths.
    QList<QPair<const ZipReader::Entry *, QString>> entries;
    for (const ZipReader::Entry &entry : reader->entries()) {
        if (entry.name.endsWith(QLatin1Char('/')) || entry.markedSymlink)
            continue;
        if (const auto clean = PathGuard::cleanRelative(entry.name))
            entries.append({&entry, *clean});
    }

    // "site/index.html", "site/css/a.css": the archive's own top folder is not part of the site.
    QString commonTop;
    for (const auto &[entry, path] : entries) {
        const int slash = path.indexOf(QLatin1Char('/'));
        const QString top = slash < 0 ? QString() : path.left(slash);
        if (top.isEmpty() || (!commonTop.isEmpty() && top != commonTop)) {
            commonTop.clear();
            break;
        }
        commonTop = top;
    }

    QDir().mkpath(destDir);
    int written = 0;
    for (const auto &[entry, path] : entries) {
        const QString inside = commonTop.isEmpty() ? path : path.mid(commonTop.size() + 1);
        const auto stored = mapPath(inside);
        if (!stored)
            continue;
        const auto target = PathGuard::resolveInside(destDir, *stored);
        if (!target || QFileInfo(*target).isDir() || !QDir().mkpath(QFileInfo(*target).path()))
            continue;
        try {
            reader->extractTo(*entry, QFile::encodeName(*target));
            ++written;
        } catch (const AppException &) {
            // A damaged entry costs the site that one file, not the whole upload.
        }
    }
    return written;
}

bool write(const QString &zipPath, const QList<QPair<QString, QString>> &entries)
{
    try {
        ZipWriter writer(zipPath);
        for (const auto &[name, file] : entries)
            writer.addFile(name, QFile::encodeName(file), QFileInfo(file).lastModified().toSecsSinceEpoch());
        writer.close();
        return true;
    } catch (const AppException &) {
        return false;
    }
}

} // namespace SiteArchive

} // namespace devserver
