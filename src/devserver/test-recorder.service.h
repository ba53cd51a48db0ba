#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <mutex>

namespace devserver {

// What tests want to read back: the analytics events and crash envelopes the sinks
// received, and a log of the requests the server answered. Kept in memory, bounded.
class TestRecorder {
public:
    void addEvent(const QJsonObject &event);
    void addEnvelope(const QJsonObject &envelope);
    void addRequest(const QJsonObject &request);

    QJsonArray events();
    QJsonArray envelopes();
    QJsonArray requests();
    void clear();

private:
    static void append(QJsonArray &list, const QJsonObject &item);
    std::mutex m_mutex;
    QJsonArray m_events;
    QJsonArray m_envelopes;
    QJsonArray m_requests;
};

} // namespace devserver
