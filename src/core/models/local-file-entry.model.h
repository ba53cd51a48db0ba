#pragma once

#include <QString>
#include <QVariantMap>

// One file found under a website's local folder: the local side of every comparison.
struct LocalFileEntry {
    QString name; // last segment of path
    QString path; // relative to the listed root, "/"-separated, no leading separator
    bool isDir = false; // only files are listed, so always false
    qint64 size = 0; // bytes
    qint64 modified = 0; // whole seconds since the epoch (milliseconds / 1000, fraction dropped)
    QString hash; // lower-case MD5 hex, "" when the file could not be read

    // The map form with the keys "name", "path", "is_dir", "size", "modified", "hash".
    QVariantMap toVariantMap() const
    {
        return {{QStringLiteral("name"), name}, {QStringLiteral("path"), path}, {QStringLiteral("is_dir"), isDir},
            {QStringLiteral("size"), size}, {QStringLiteral("modified"), modified}, {QStringLiteral("hash"), hash}};
    }

    bool operator==(const LocalFileEntry &) const = default;
};
