#pragma once

#include "core/logging/log-value.h"

#include <QDateTime>
#include <QObject>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

// A human-readable record of what the user's sites went through, in plain-text files
// under ~/VantleSync/logs, rotated by age and pruned after a retention period.
class UserActivityLogService : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    struct Settings {
        std::optional<QString> rotationHours; // "USER_LOG_ROTATION_HOURS"
        std::optional<QString> retentionDays; // "USER_LOG_RETENTION_DAYS"
        QString directory; // empty: <HOME or working folder>/VantleSync/logs
        Clock clock; // empty: the system clock
        static Settings fromEnvironment();
    };

    explicit UserActivityLogService(Settings settings = Settings::fromEnvironment());
    ~UserActivityLogService() override;

    static QCoro::Task<std::unique_ptr<UserActivityLogService>> init();
    // Creates the directory and the current log (and its meta file), removes expired logs.
    QCoro::Task<void> prepare();

    // Appends one entry; entries are written strictly in call order. Never fails.
    QCoro::Task<void> logAction(QString action, LogDetails details = {});
    QCoro::Task<QString> ensureCurrentLogFile();
    QCoro::Task<QString> getCurrentLogPath();

    int rotationHours() const { return m_rotationHours; }
    // 0: rotated logs are kept for ever.
    int retentionDays() const { return m_retentionDays; }
    const QString &directory() const { return m_directory; }

    static QString formatEntry(const QDateTime &localTime, const QString &action, const LogDetails &details);
    static int parseRotationHours(const std::optional<QString> &text);
    static int parseRetentionDays(const std::optional<QString> &text);

private:
    QDateTime now() const;
    // Both run on the log's own single worker thread.
    QString rotationCheck(const QDateTime &now);
    void deleteExpiredLogs(const QDateTime &now);
    std::optional<QDateTime> readStartTime() const;
    void writeStartTime(const QDateTime &time);
    QString rotatedName(const QDateTime &startedAt) const;

    int m_rotationHours;
    int m_retentionDays;
    QString m_directory;
    Clock m_clock;
    // One thread, first in first out: this is the write chain.
    QThreadPool m_writer;
};
