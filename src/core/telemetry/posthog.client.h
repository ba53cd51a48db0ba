#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

// A small client of PostHog's capture API. Events are queued at once and sent in batches
// to <host>/batch/ in the background: every few seconds, when flush() is asked for, and at
// quit (what cannot leave then is kept on disk for the next start). The caller never
// waits for the network and never sees its failures; while the host is unreachable the
// queue keeps the newest events up to a bound.
class PostHogClient : public QObject {
    Q_OBJECT
public:
    struct Settings {
        QString apiKey;
        QString host;
        bool debug = true;
        bool captureApplicationLifecycleEvents = true;
        int flushIntervalMs = 3000;
        int maxQueueSize = 1000;
        int maxBatchSize = 100;
        // Where the anonymous id and unsent events are kept between runs.
        QString storageFolder;
    };

    explicit PostHogClient(Settings settings, QObject *parent = nullptr);
    ~PostHogClient() override;

    // Loads the anonymous id and unsent events and starts the flush timer.
    void setup();
    void capture(const QString &event, const QVariantMap &properties);
    void identify(const QString &distinctId, const QVariantMap &personProperties);
    void reset();
    // Sends everything queued now; finishes when the queue is empty or a send failed.
    QCoro::Task<void> flush();

    QString distinctId() const { return m_distinctId; }
    int queuedCount() const { return int(m_queue.size()); }

Q_SIGNALS:
    void batchFinished(bool delivered);

private:
    void enqueue(QJsonObject event);
    void sendBatch();
    QCoro::Task<void> deliverBatch();
    void saveQueue() const;
    void loadQueue();
    QString storagePath(const QString &name) const;
    void debugLine(const QString &line) const;

    Settings m_settings;
    QTimer m_timer;
    QList<QJsonObject> m_queue;
    QString m_distinctId;
    QString m_anonymousId;
    bool m_sending = false;
};
