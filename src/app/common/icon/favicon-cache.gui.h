#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

// Site icons fetched once per address and kept in memory for the process and on disk between
// runs (user-only files in the app's cache folder, named by a hash of the address, never by
// the address itself). Rows ask for an icon while painting and repaint when it arrives. An
// icon that cannot be had stays empty; nothing is said about it.
class FaviconCache : public QObject {
    Q_OBJECT
public:
    static FaviconCache &instance();

    // The icon at `address` when it is in memory or on disk; otherwise starts fetching it
    // (once) and gives an empty image.
    QImage icon(const QString &address);

    // The folder of the disk cache: <cache location>/favicons unless set (tests).
    QString diskDir() const;
    void setDiskDir(const QString &folder);
    // The file that holds the icon of `address`: the SHA-256 of the address in hex.
    QString diskPath(const QString &address) const;
    // Forgets what is in memory and what was asked (tests); the disk stays.
    void clearMemory();

Q_SIGNALS:
    void arrived(const QString &address);

private:
    QCoro::Task<void> fetch(QString address);
    QImage readDisk(const QString &address) const;
    void writeDisk(const QString &address, const QByteArray &bytes) const;

    QHash<QString, QImage> m_icons;
    QSet<QString> m_asked;
    QString m_diskDir;
};
