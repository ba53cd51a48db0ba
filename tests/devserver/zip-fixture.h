#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// Small ZIP files made and read in memory for the server's tests.
struct ZipEntry {
    QString name;
    QByteArray content;
    bool symlink = false; // stored as a Unix symbolic link whose target is content
    bool folder = false; // a folder entry ("name/")
};

QByteArray makeZip(const QList<ZipEntry> &entries);
// name -> content of every file entry; empty when the bytes are not a ZIP.
QMap<QString, QByteArray> readZip(const QByteArray &bytes);
