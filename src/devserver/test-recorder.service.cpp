/*
 * Collects three separate lists of JSON records under one mutex, so handlers on different threads
 * can add while a test reads.
 */
#include "test-recorder.service.h"

namespace devserver {

namespace {
// Applies to each list on its own: record 2001 of a kind pushes out the oldest of that kind only.
constexpr qsizetype keptPerKind = 2000;
}

// Callers must already hold m_mutex.
void TestRecorder::append(QJsonArray &list, const QJsonObject &item)
{
    if (list.size() >= keptPerKind)
        list.removeFirst();
    list.append(item);
}

void TestRecorder::addEvent(const QJsonObject &event)
{
    std::lock_guard lock(m_mutex);
    append(m_events, event);
}

void TestRecorder::addEnvelope(const QJsonObject &envelope)
{
    std::lock_guard lock(m_mutex);
    append(m_envelopes, envelope);
}

void TestRecorder::addRequest(const QJsonObject &request)
{
    std::lock_guard lock(m_mutex);
    append(m_requests, request);
}

QJsonArray TestRecorder::events()
{
    std::lock_guard lock(m_mutex);
    // Returns a copy made under the lock, so later additions do not alter it.
    return m_events;
}

QJsonArray TestRecorder::envelopes()
{
    std::lock_guard lock(m_mutex);
    return m_envelopes;
}

QJsonArray TestRecorder::requests()
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void TestRecorder::clear()
{
    std::lock_guard lock(m_mutex);
    m_events = {};
    m_envelopes = {};
    m_requests = {};
}

} // namespace devserver
