/*
 * Turns JSON fault descriptions into checked rules and hands them out to matching requests, a
 * limited number of times each. Input is parsed and validated as a whole before a rule exists, so
 * the list only has to store, show and count down. One mutex guards the list.
 */
#include "faults.service.h"

#include <QJsonDocument>

namespace devserver {

std::optional<FaultRule> FaultRule::fromJson(const QJsonObject &json, QString &error)
{
    FaultRule rule;
    rule.method = json.value("method").toString(QStringLiteral("*")).toUpper();
    rule.path = json.value("path").toString();
    rule.remaining = json.value("count").toInt(1);
    rule.status = json.value("status").toInt(0);
    rule.hangMs = json.value("hang_ms").toInt(0);
    rule.drop = json.value("drop").toBool(false);
    rule.redirect = json.value("redirect").toString();
    // Must run before the checks below: a rule giving only a redirect would otherwise still have
    // status 0 and be refused as having no effect.
    if (!rule.redirect.isEmpty() && rule.status == 0)
        rule.status = 307;
    rule.contentType = json.value("content_type").toString(QStringLiteral("application/json"));
    // A string body is sent as its raw text, an object or array as compact JSON; other types leave
    // the body empty.
    const QJsonValue body = json.value("body");
    if (body.isString())
        rule.body = body.toString().toUtf8();
    else if (body.isObject())
        rule.body = QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    else if (body.isArray())
        rule.body = QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
    if (rule.path.isEmpty() || !rule.path.startsWith(QLatin1Char('/'))) {
        error = QStringLiteral("path must start with /");
        return std::nullopt;
    }
    if (rule.remaining < 1 || rule.hangMs < 0 || rule.hangMs > 600000) {
        error = QStringLiteral("count must be at least 1 and hang_ms between 0 and 600000");
        return std::nullopt;
    }
    if (rule.status == 0 && rule.hangMs == 0 && !rule.drop) {
        error = QStringLiteral("give a status, hang_ms, drop or redirect");
        return std::nullopt;
    }
    if (!rule.redirect.isEmpty() && (rule.status < 300 || rule.status > 399)) {
        error = QStringLiteral("a redirect needs a 3xx status");
        return std::nullopt;
    }
    if (rule.status != 0 && (rule.status < 100 || rule.status > 599)) {
        error = QStringLiteral("status must be an HTTP status");
        return std::nullopt;
    }
    return rule;
}

QJsonObject FaultRule::toJson() const
{
    return {{"method", method}, {"path", path}, {"count", remaining}, {"status", status}, {"hang_ms", hangMs},
        {"drop", drop}, {"redirect", redirect}, {"body", QString::fromUtf8(body)}, {"content_type", contentType}};
}

void Faults::add(const FaultRule &rule)
{
    std::lock_guard lock(m_mutex);
    m_rules.append(rule);
}

void Faults::clear()
{
    std::lock_guard lock(m_mutex);
    m_rules.clear();
}

QJsonArray Faults::list()
{
    std::lock_guard lock(m_mutex);
    QJsonArray rules;
    for (const auto &rule : m_rules)
        rules.append(rule.toJson());
    return rules;
}

// Rules are tried in the order they were added. Matching and counting share one lock, so two
// requests cannot both take the last use.
std::optional<FaultRule> Faults::take(const QString &method, const QString &path)
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_rules.begin(); it != m_rules.end(); ++it) {
        const bool methodMatches = it->method == QLatin1String("*") || it->method == method;
        const bool pathMatches
            = it->path.endsWith(QLatin1Char('*')) ? path.startsWith(it->path.chopped(1)) : path == it->path;
        if (!methodMatches || !pathMatches)
            continue;
        // Copied first because erase invalidates the iterator; the copy keeps the count from
        // before this use.
        FaultRule rule = *it;
        if (--it->remaining <= 0)
            m_rules.erase(it);
        return rule;
    }
    return std::nullopt;
}

} // namespace devserver
