#pragma once

#include "core/models/user-profile.model.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class AppConfig;
class PostHogClient;

// Product analytics. Optional: without a project key every call only prints a line.
// Nothing here ever fails or blocks the caller; events leave in the background.
class AnalyticsService : public QObject {
    Q_OBJECT
public:
    // The signed-in user's profile, read when an event is sent; empty when nobody is signed in.
    // A reader rather than the sign-in service itself, because sign-in reports its own events here.
    using ProfileReader = std::function<std::optional<UserProfileModel>()>;

    AnalyticsService(const AppConfig *config, ProfileReader profile, QObject *parent = nullptr);
    ~AnalyticsService() override;

    // Sets the client up when a key is configured and sends "app_initialized".
    QCoro::Task<AnalyticsService *> init();

    QCoro::Task<void> trackEvent(
        QString eventName, std::optional<QString> siteId = std::nullopt, QVariantMap additionalProperties = {});
    void identifyUser(const QString &distinctId, const std::optional<UserProfileModel> &profile);
    void resetUser();

    bool isInitialized() const { return m_initialized; }
    // The signed-in user's properties as every event carries them.
    QVariantMap userProperties() const;
    // Sends what is queued now (tests, and the command line before it exits).
    QCoro::Task<void> flush();

    // The value of the "platform" property on this build.
    static QString platformName();

private:
    const AppConfig *m_config;
    ProfileReader m_profile;
    std::unique_ptr<PostHogClient> m_client;
    bool m_initialized = false;
};
