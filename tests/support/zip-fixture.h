#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// Small ZIP files made and read in memory for tests, hostile ones included.
struct ZipEntry {
    QString name;
    QByteArray content;
    bool symlink = false; // stored as a Unix symbolic link whose target is content
    bool folder = false; // a folder entry ("name/")
};

QByteArray makeZip(const QList<ZipEntry> &entries);
// A ZIP of empty stored entries, each claiming one of these uncompressed sizes in ZIP64 fields:
// the claims of a hostile archive, which are all a server reads before accepting it.
QByteArray makeZipClaiming(const QList<quint64> &claimedSizes);
// name -> content of every file entry; empty when the bytes are not a ZIP.
QMap<QString, QByteArray> readZip(const QByteArray &bytes);
