/*
 * Keeps analytics events in a memory queue and posts them as JSON batches, one batch at a time.
 * setup() comes first: it settles the ids, restores events saved by an earlier run and starts the
 * timer. capture() and identify() only add to the queue; the timer or flush() then starts
 * deliverBatch() through sendBatch(). Events stay queued until an answer settles them, so a failed
 * batch is retried and a quit in mid-send still saves it. m_sending guards the single batch, and
 * batchFinished wakes a waiting flush().
 */
#include "core/telemetry/posthog.client.h"

#include "core/errors/app-exception.h"
#include "core/files/user-only-files.h"
#include "core/http/http.client.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <cstdio>
#include <qcoro/qcorosignal.h>

namespace {

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &content)
{
    UserOnlyFiles::write(path, content);
}

} // namespace

PostHogClient::PostHogClient(Settings settings, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
{
    m_timer.setInterval(m_settings.flushIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Events under way are still at the front of the queue, so a second batch started now
        // would send them twice.
        if (!m_sending && !m_queue.isEmpty())
            sendBatch();
    });
    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            // The loop ends now: a batch started here would not arrive, so the queue waits on disk.
            saveQueue();
        });
}

PostHogClient::~PostHogClient() = default;

// An empty result means that nothing is kept between runs; callers test for it before touching the
// disk.
QString PostHogClient::storagePath(const QString &name) const
{
    return m_settings.storageFolder.isEmpty() ? QString() : m_settings.storageFolder + QLatin1Char('/') + name;
}

void PostHogClient::debugLine(const QString &line) const
{
    if (!m_settings.debug)
        return;
    const QByteArray text = "[PostHog] " + line.toUtf8() + '\n';
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
}

void PostHogClient::setup()
{
    const QString idPath = storagePath(QStringLiteral("posthog-anonymous-id"));
    m_anonymousId = idPath.isEmpty() ? QString() : QString::fromUtf8(readFile(idPath)).trimmed();
    // Without a storage folder there is no id to find, so every start counts as a first run.
    const bool firstRun = m_anonymousId.isEmpty();
    if (firstRun) {
        m_anonymousId = newId();
        if (!idPath.isEmpty())
            writeFile(idPath, m_anonymousId.toUtf8());
    }
    m_distinctId = m_anonymousId;
    loadQueue();
    m_timer.start();
    if (m_settings.captureApplicationLifecycleEvents) {
        const QVariantMap app {{"version", QCoreApplication::applicationVersion()}};
        if (firstRun)
            capture(QStringLiteral("Application Installed"), app);
        capture(QStringLiteral("Application Opened"), app);
    }
}

// The distinct id and the time are fixed here, not at sending, so a later identify() or reset()
// leaves queued events as they are. The uuid is what deliverBatch() later finds the event by.
void PostHogClient::capture(const QString &event, const QVariantMap &properties)
{
    QJsonObject props = QJsonObject::fromVariantMap(properties);
    props.insert(QStringLiteral("$lib"), QStringLiteral("vantle-sync"));
    enqueue(QJsonObject {{"event", event}, {"properties", props}, {"distinct_id", m_distinctId}, {"uuid", newId()},
        {"timestamp", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}});
}

void PostHogClient::identify(const QString &distinctId, const QVariantMap &personProperties)
{
    // An empty id (no profile could be fetched) would merge every such user into one person.
    if (distinctId.isEmpty())
        return;
    // Taken before the switch: the $identify event goes out under the new id and names the old
    // one, which links the two.
    const QString previous = m_distinctId;
    m_distinctId = distinctId;
    capture(QStringLiteral("$identify"), {{"$anon_distinct_id", previous}, {"$set", personProperties}});
}

void PostHogClient::reset()
{
    m_anonymousId = newId();
    m_distinctId = m_anonymousId;
    const QString idPath = storagePath(QStringLiteral("posthog-anonymous-id"));
    if (!idPath.isEmpty())
        writeFile(idPath, m_anonymousId.toUtf8());
}

void PostHogClient::enqueue(QJsonObject event)
{
    m_queue.append(std::move(event));
    // An unreachable host must not let the queue grow without end: the oldest go first.
    while (m_queue.size() > m_settings.maxQueueSize)
        m_queue.removeFirst();
}

// Callers make sure that no batch is under way and that the queue is not empty. The flag is set
// first because the coroutine starts running inside the call.
void PostHogClient::sendBatch()
{
    m_sending = true;
    // Runs on its own; batchFinished tells whoever waits for it.
    QCoro::Task<void> delivering = deliverBatch();
    Q_UNUSED(delivering)
}

QCoro::Task<void> PostHogClient::deliverBatch()
{
    const QList<QJsonObject> batch = m_queue.mid(0, m_settings.maxBatchSize);
    QJsonArray events;
    QSet<QString> ids;
    for (const QJsonObject &event : batch) {
        events.append(event);
        // While the request is out, new events may join and enqueue() may drop old ones, so
        // positions in the queue mean nothing afterwards. The ids still tell which events were
        // sent.
        ids.insert(event.value(QStringLiteral("uuid")).toString());
    }
    QNetworkRequest request(QUrl(m_settings.host + QStringLiteral("/batch/")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const QByteArray body
        = QJsonDocument(QJsonObject {{"api_key", m_settings.apiKey}, {"batch", events}}).toJson(QJsonDocument::Compact);
    int status = 0;
    QString failure;
    // The client may be destroyed during the wait; after that no member may be touched, not even
    // to clear m_sending.
    const QPointer<PostHogClient> alive(this);
    try {
        auto sending = HttpClient::send(QByteArrayLiteral("POST"), request, body);
        const HttpAnswer answer = co_await std::move(sending);
        status = answer.status;
    } catch (const std::exception &error) {
        // The batch did not arrive (unreachable, cut off, stalled): it stays queued.
        failure = errorText(error);
    }
    if (!alive)
        co_return;
    // A 4xx answer will never change: those events are dropped rather than retried.
    const bool done = failure.isEmpty() && status >= 200 && status < 500;
    if (done)
        m_queue.removeIf([&ids](const QJsonObject &event) { return ids.contains(event.value("uuid").toString()); });
    debugLine(done ? QStringLiteral("sent %1 events (status %2)").arg(ids.size()).arg(status)
                   : QStringLiteral("could not send %1 events: %2")
                         .arg(ids.size())
                         .arg(failure.isEmpty() ? QStringLiteral("status %1").arg(status) : failure));
    // Cleared before the signal, since a flush() resumed by it checks the flag to start the next
    // batch. The signal reports true only for 2xx: a 404 empties the batch from the queue yet
    // still ends flush().
    m_sending = false;
    Q_EMIT batchFinished(failure.isEmpty() && status >= 200 && status < 300);
}

// Sends batch after batch: with 250 events and a batch size of 100 it sends 100, 100 and 50. A
// batch already under way is waited for first, and a failed one ends the loop instead of retrying
// at once.
QCoro::Task<void> PostHogClient::flush()
{
    while (true) {
        if (m_sending) {
            const bool delivered = co_await qCoro(this, &PostHogClient::batchFinished);
            if (!delivered)
                co_return;
            continue;
        }
        if (m_queue.isEmpty())
            co_return;
        sendBatch();
    }
}

void PostHogClient::saveQueue() const
{
    const QString path = storagePath(QStringLiteral("posthog-queue.json"));
    if (path.isEmpty())
        return;
    // A file left from before would bring back events that are already settled.
    if (m_queue.isEmpty()) {
        QFile::remove(path);
        return;
    }
    QJsonArray events;
    for (const QJsonObject &event : m_queue)
        events.append(event);
    writeFile(path, QJsonDocument(events).toJson(QJsonDocument::Compact));
}

void PostHogClient::loadQueue()
{
    const QString path = storagePath(QStringLiteral("posthog-queue.json"));
    if (path.isEmpty())
        return;
    const QJsonArray events = QJsonDocument::fromJson(readFile(path)).array();
    // Removed as soon as it is read, so the same events are not loaded twice; from here they exist
    // only in the queue. An unreadable file gives an empty array.
    QFile::remove(path);
    for (const QJsonValue &event : events)
        if (event.isObject())
            enqueue(event.toObject());
}
