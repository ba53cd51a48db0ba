#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QtGlobal>

// Whole-file reads and writes for tests that set up and check folders on disk.

// The file's bytes, or "(missing)" when it cannot be read, so a comparison names the problem.
inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// Writes content to path, creating its folders; false when that fails.
inline bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// For benchmarks that lay out thousands of files: the folder is made only when the file cannot be
// opened (a mkpath per file would cost the layout dearly), and a file that cannot be written ends
// the run.
inline void writeOrDie(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    }
    if (file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}
