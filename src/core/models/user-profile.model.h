#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

// The signed-in account's plan. "expired" in status marks a plan that has run out.
class UserPlanModel {
public:
    QString name;
    QString status;
    int sites = 0;
    double storage = 0.0; // bytes allowed

    // Throws an AppException naming the member it cannot read.
    static UserPlanModel fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    bool operator==(const UserPlanModel &) const = default;
};

// What the account uses now.
class UserUsageModel {
public:
    int sites = 0;
    double storage = 0.0; // bytes used

    static UserUsageModel fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    bool operator==(const UserUsageModel &) const = default;
};

// The signed-in user's profile, read from the "data" member of the profile answer.
class UserProfileModel {
public:
    qint64 id = 0;
    QString firstName;
    QString lastName;
    QString email;
    std::optional<QString> image; // avatar address
    UserPlanModel plan;
    UserUsageModel usage;
    int sites = 0;
    bool limit = false; // the account has reached its site limit
    QString createdAt;

    // A required member that is missing or of the wrong kind makes the whole profile
    // unreadable: throws an AppException naming it.
    static UserProfileModel fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    bool operator==(const UserProfileModel &) const = default;
};
