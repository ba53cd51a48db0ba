#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

// Site icons fetched once per address and kept in memory for the process; rows ask for an
// icon while painting and repaint when it arrives. An icon that cannot be had stays empty.
class FaviconCache : public QObject {
    Q_OBJECT
public:
    static FaviconCache &instance();

    // The icon at `address` when it is here; otherwise starts fetching it (once) and gives
    // an empty image.
    QImage icon(const QString &address);

Q_SIGNALS:
    void arrived(const QString &address);

private:
    QCoro::Task<void> fetch(QString address);

    QHash<QString, QImage> m_icons;
    QSet<QString> m_asked;
};
