#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

// What one run of the `vantle` process left: its exit status and both outputs.
struct Run {
    int status = -1;
    QByteArray out;
    QByteArray err;

    QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
    QString describe() const
    {
        return QStringLiteral("status %1\nstdout: %2\nstderr: %3")
            .arg(status)
            .arg(QString::fromUtf8(out), QString::fromUtf8(err));
    }
};
