/*
 * Reads the signed-in user's profile, with its nested plan and usage, from JSON and writes it back
 * under the same keys. Each member goes through a helper that checks its JSON kind and otherwise
 * ends in unreadable(), which throws with the model and key in its text. Reading stops at the
 * first bad member, so callers get a complete profile or an exception.
 */
#include "core/models/user-profile.model.h"

#include "core/errors/app-exception.h"

#include <QJsonValue>
#include <cmath>

namespace {

// Marked as never returning, so the helpers can go on to use the value after their check.
[[noreturn]] void unreadable(const char *model, const QString &key, const char *kind)
{
    throw AppException::raised(
        QStringLiteral("%1: \"%2\" is missing or not %3").arg(QLatin1String(model), key, QLatin1String(kind)));
}

QString requiredText(const char *model, const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (!value.isString())
        unreadable(model, key, "a text");
    return value.toString();
}

qint64 requiredInteger(const char *model, const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    const double number = value.toDouble();
    if (!value.isDouble() || std::trunc(number) != number)
        unreadable(model, key, "an integer");
    return value.toInteger();
}

bool requiredBool(const char *model, const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    // No conversion takes place: 1 or "true" is refused.
    if (!value.isBool())
        unreadable(model, key, "a boolean");
    return value.toBool();
}

QJsonObject requiredObject(const char *model, const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (!value.isObject())
        unreadable(model, key, "an object");
    return value.toObject();
}

// Absent or null gives 0.0; anything else must be a number.
double optionalNumber(const char *model, const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    // value() gives Undefined for a missing key, which is distinct from an explicit null, so both
    // are tested.
    if (value.isUndefined() || value.isNull())
        return 0.0;
    if (!value.isDouble())
        unreadable(model, key, "a number");
    return value.toDouble();
}

// A member model; its errors name the member they were found in.
template <typename Model> Model nested(const QJsonObject &json, const QString &key)
{
    // Outside the try block because this error already names the key; inside, it would be named
    // twice.
    const QJsonObject member = requiredObject("UserProfileModel", json, key);
    try {
        return Model::fromJson(member);
    } catch (const AppException &error) {
        // Plan and usage both have "sites" and "storage", so the suffix, such as (in "plan"),
        // tells where the bad member sits.
        throw AppException::withText(error.text() + QStringLiteral(" (in \"%1\")").arg(key));
    }
}

} // namespace

UserPlanModel UserPlanModel::fromJson(const QJsonObject &json)
{
    constexpr const char *model = "UserPlanModel";
    UserPlanModel plan;
    plan.name = requiredText(model, json, QStringLiteral("name"));
    plan.status = requiredText(model, json, QStringLiteral("status"));
    plan.sites = int(requiredInteger(model, json, QStringLiteral("sites")));
    plan.storage = optionalNumber(model, json, QStringLiteral("storage"));
    return plan;
}

QJsonObject UserPlanModel::toJson() const
{
    return {{"name", name}, {"status", status}, {"sites", sites}, {"storage", storage}};
}

UserUsageModel UserUsageModel::fromJson(const QJsonObject &json)
{
    constexpr const char *model = "UserUsageModel";
    UserUsageModel usage;
    usage.sites = int(requiredInteger(model, json, QStringLiteral("sites")));
    usage.storage = optionalNumber(model, json, QStringLiteral("storage"));
    return usage;
}

QJsonObject UserUsageModel::toJson() const
{
    return {{"sites", sites}, {"storage", storage}};
}

UserProfileModel UserProfileModel::fromJson(const QJsonObject &json)
{
    constexpr const char *model = "UserProfileModel";
    UserProfileModel profile;
    profile.id = requiredInteger(model, json, QStringLiteral("id"));
    profile.firstName = requiredText(model, json, QStringLiteral("first_name"));
    profile.lastName = requiredText(model, json, QStringLiteral("last_name"));
    profile.email = requiredText(model, json, QStringLiteral("email"));
    const QJsonValue image = json.value(QStringLiteral("image"));
    // A missing or null image leaves the optional empty; an empty text counts as an image, and any
    // other kind is an error.
    if (image.isString())
        profile.image = image.toString();
    else if (!image.isNull() && !image.isUndefined())
        unreadable(model, QStringLiteral("image"), "a text");
    profile.plan = nested<UserPlanModel>(json, QStringLiteral("plan"));
    profile.usage = nested<UserUsageModel>(json, QStringLiteral("usage"));
    profile.sites = int(requiredInteger(model, json, QStringLiteral("sites")));
    profile.limit = requiredBool(model, json, QStringLiteral("limit"));
    // Kept as the text received, not parsed as a time, so toJson() returns it unchanged.
    profile.createdAt = requiredText(model, json, QStringLiteral("created_at"));
    return profile;
}

QJsonObject UserProfileModel::toJson() const
{
    // An absent image is written as an explicit null, which fromJson reads back as absent.
    return {{"id", id}, {"first_name", firstName}, {"last_name", lastName}, {"email", email},
        {"image", image ? QJsonValue(*image) : QJsonValue(QJsonValue::Null)}, {"plan", plan.toJson()},
        {"usage", usage.toJson()}, {"sites", sites}, {"limit", limit}, {"created_at", createdAt}};
}
