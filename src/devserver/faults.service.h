#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <mutex>
#include <optional>

namespace devserver {

// Misbehaviour on demand: the next N requests that match a method and a path answer a
// given status and body, hang for a while first, lose their connection, or redirect.
struct FaultRule {
    QString method; // "*" matches any
    QString path; // exact, or a prefix when it ends in "*"
    int remaining = 1;
    int status = 0; // 0: answer normally (after the hang)
    QByteArray body;
    QString contentType = QStringLiteral("application/json");
    int hangMs = 0;
    bool drop = false;
    QString redirect; // answer with this Location (status 307 unless given)

    static std::optional<FaultRule> fromJson(const QJsonObject &json, QString &error);
    QJsonObject toJson() const;
};

class Faults {
public:
    void add(const FaultRule &rule);
    void clear();
    QJsonArray list();
    // The first live rule matching the request, counted as used.
    std::optional<FaultRule> take(const QString &method, const QString &path);

private:
    std::mutex m_mutex;
    QList<FaultRule> m_rules;
};

} // namespace devserver
