/*
 * Reports usage events and the user's identity to PostHog through one client, which init creates
 * when an API key is configured. Until init has succeeded, trackEvent only prints a line, and
 * identifyUser and resetUser do nothing. Errors the client throws in these calls and in init are
 * caught here, so they do not reach the caller; flush passes them on. Event properties are put
 * together afresh for each event from the profile reader, the platform and the caller's own
 * values.
 */
#include "core/telemetry/analytics.service.h"

#include "core/config/app-config.service.h"
#include "core/errors/app-exception.h"
#include "core/logging/log-value.h"
#include "core/platform/operating-system.h"
#include "core/telemetry/posthog.client.h"

#include <QStandardPaths>
#include <cstdio>

namespace {

// Console lines of this service go to standard output as they are.
void print(const QString &line)
{
    const QByteArray text = line.toUtf8() + '\n';
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    // Standard output is usually fully buffered when it goes to a pipe or a file; the flush makes
    // each line appear at once.
    std::fflush(stdout);
}

QString quoted(const QString &name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

void printFailure(const QString &prefix, const std::exception &error)
{
    print(prefix + errorText(error));
    // C++ exceptions carry no stack; the error text above is all there is.
    print(QStringLiteral("PostHog: Stack trace - ") + errorText(error));
}

} // namespace

// config is kept as a plain pointer and read again in init, so it must outlive that call. The
// profile reader may be empty; userProperties checks for that.
AnalyticsService::AnalyticsService(const AppConfig *config, ProfileReader profile, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_profile(std::move(profile))
{
}

// Defined here because destroying the client needs the complete PostHogClient type, which this
// file includes.
AnalyticsService::~AnalyticsService() = default;

QString AnalyticsService::platformName()
{
    return operatingSystemName();
}

// Gives back this service in every case, with or without a key and after an error, so a caller
// cannot tell from the result whether events will be sent.
QCoro::Task<AnalyticsService *> AnalyticsService::init()
{
    if (!m_config->posthogApiKey || m_config->posthogApiKey->isEmpty()) {
        print(QStringLiteral("PostHog: API key not found in environment variables"));
        co_return this;
    }
    try {
        print(QStringLiteral("PostHog: Initializing with host: ") + m_config->posthogHost);
        PostHogClient::Settings settings;
        settings.apiKey = *m_config->posthogApiKey;
        settings.host = m_config->posthogHost;
        settings.debug = true;
        settings.captureApplicationLifecycleEvents = true;
        settings.storageFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        m_client = std::make_unique<PostHogClient>(settings, this);
        m_client->setup();
        // Set after setup and before the test event. If setup throws, tracking stays off although
        // m_client exists; if only the test event throws, the failure is printed but tracking
        // stays on.
        m_initialized = true;
        print(QStringLiteral("PostHog: Successfully initialized"));
        m_client->capture(QStringLiteral("app_initialized"), {{QStringLiteral("platform"), platformName()}});
        print(QStringLiteral("PostHog: Test event sent successfully"));
    } catch (const std::exception &error) {
        printFailure(QStringLiteral("PostHog: Initialization failed - "), error);
    }
    co_return this;
}

QVariantMap AnalyticsService::userProperties() const
{
    QVariantMap properties;
    if (m_profile) {
        // The reader is asked for each event, so a changed profile shows in the next one. With no
        // profile, only the platform is sent.
        if (const std::optional<UserProfileModel> profile = m_profile()) {
            properties.insert(QStringLiteral("email"), profile->email);
            properties.insert(QStringLiteral("plan"), profile->plan.name);
            properties.insert(QStringLiteral("plan_status"), profile->plan.status);
        }
    }
    properties.insert(QStringLiteral("platform"), platformName());
    return properties;
}

QCoro::Task<void> AnalyticsService::trackEvent(
    QString eventName, std::optional<QString> siteId, QVariantMap additionalProperties)
{
    if (!m_initialized) {
        print(QStringLiteral("PostHog: Cannot track event ") + quoted(eventName)
            + QStringLiteral(" - SDK not initialized"));
        co_return;
    }
    QVariantMap properties = userProperties();
    if (siteId)
        properties.insert(QStringLiteral("site_id"), *siteId);
    // Inserted last, so the caller's values win: an additional "plan" replaces the profile's plan,
    // and an additional "site_id" replaces siteId.
    for (auto it = additionalProperties.cbegin(); it != additionalProperties.cend(); ++it)
        properties.insert(it.key(), it.value());
    print(QStringLiteral("PostHog: Tracking event ") + quoted(eventName) + QStringLiteral(" with properties: ")
        + logValueText(properties));
    // A failed capture ends as a printed line, and the task still completes normally.
    try {
        m_client->capture(eventName, properties);
        print(QStringLiteral("PostHog: Event ") + quoted(eventName) + QStringLiteral(" tracked successfully"));
    } catch (const std::exception &error) {
        printFailure(
            QStringLiteral("PostHog: Failed to track event ") + quoted(eventName) + QStringLiteral(" - "), error);
    }
}

void AnalyticsService::identifyUser(const QString &distinctId, const std::optional<UserProfileModel> &profile)
{
    if (!m_initialized)
        return;
    QVariantMap person;
    // Without a profile the user is still identified, with an empty set of person properties.
    if (profile) {
        person = {{"email", profile->email}, {"first_name", profile->firstName}, {"last_name", profile->lastName},
            {"plan", profile->plan.name}, {"plan_status", profile->plan.status}};
    }
    try {
        m_client->identify(distinctId, person);
    } catch (const std::exception &) {
    }
}

void AnalyticsService::resetUser()
{
    if (!m_initialized)
        return;
    // An error is dropped without a printed line, as in identifyUser, unlike in trackEvent.
    try {
        m_client->reset();
    } catch (const std::exception &) {
    }
}

QCoro::Task<void> AnalyticsService::flush()
{
    // Asks for the client itself, not m_initialized, so without an API key this finishes at once.
    // What the client's flush throws reaches whoever awaits this task.
    if (m_client)
        co_await m_client->flush();
}
