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
//
// What comes back is the service's or a website's choice, so it is bounded before it costs
// anything: an image larger than 1024 × 1024 pixels is not decoded at all, and only a copy
// scaled down to twice the size it is drawn at is kept, in memory and on disk. Where it comes
// from is bounded too: only https addresses whose names resolve to public addresses are asked,
// redirects included (`PublicFetch`), so a service cannot point the app at the user's own
// network; a service on this machine (the reference server) also gets icons from this machine.
class FaviconCache : public QObject {
    Q_OBJECT
public:
    static FaviconCache &instance();

    // Images with a side above this many pixels are refused before decoding.
    static constexpr int maxSourceSide = 1024;

    // The address of a website's icon: `favicon` resolved against the website's address, as a
    // browser would, without a query or a fragment. Empty unless it is http or https on the
    // website's own host and port, so an icon value cannot send the app to another host.
    static QString siteIconAddress(const QString &siteAddress, const QString &favicon);

    // The service's API address (the configuration's): when it is on this machine, icons on
    // this machine may be fetched too, over http or https. Until set, they may not.
    void setServiceAddress(const QString &apiBaseUrl);

    // The icon at `address` when it is in memory or on disk; otherwise starts fetching it
    // (once) and gives an empty image. drawnSize is the side, in pixels, it is drawn at: the
    // copy kept is at most twice that on either side.
    QImage icon(const QString &address, int drawnSize);

    // The folder of the disk cache: <cache location>/favicons unless set (tests).
    QString diskDir() const;
    void setDiskDir(const QString &folder);
    // The file that holds the icon of `address`: the SHA-256 of the address in hex.
    QString diskPath(const QString &address) const;
    // Forgets what is in memory and what was asked (tests); the disk stays.
    void clearMemory();

Q_SIGNALS:
    void arrived(const QString &address);
    // The fetch of `address` ended without an icon (refused, failed or not an image).
    void unavailable(const QString &address);

private:
    QCoro::Task<void> fetch(QString address, int drawnSize);
    QImage readDisk(const QString &address, int drawnSize) const;
    void writeDisk(const QString &address, const QImage &image) const;

    QHash<QString, QImage> m_icons;
    QSet<QString> m_asked;
    QString m_diskDir;
    bool m_serviceOnThisMachine = false;
};
