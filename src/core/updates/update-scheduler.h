#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>

// Says when a scheduled update check is due: an interval after the last check, which is kept
// in a small file across runs, so an app that is restarted more often than the interval still
// checks, and one that was not running when a check fell due checks at start. Without a record
// (the first run) the interval counts from now. Intervals longer than a QTimer can hold (about
// 24 days) are waited out in steps.
class UpdateScheduler : public QObject {
    Q_OBJECT
public:
    explicit UpdateScheduler(QString recordPath = defaultRecordPath(), QObject *parent = nullptr);

    // "<the app's cache>/update-last-check" (beside the downloads folder, which holds only downloads).
    static QString defaultRecordPath();

    // 0 or less: no scheduled checks.
    void setIntervalSeconds(int seconds);
    int intervalSeconds() const { return m_intervalSeconds; }
    bool isActive() const { return m_timer.isActive(); }

    // A check starts now (scheduled or asked for): kept, and the next one is an interval away.
    void recordCheck();
    // When the last check started, as kept; nothing before the first.
    std::optional<QDateTime> lastCheck() const;

Q_SIGNALS:
    void due();

private:
    void arm();
    void onTimeout();
    void writeRecord(const QDateTime &time) const;

    QString m_recordPath;
    QTimer m_timer;
    QDateTime m_nextDue;
    int m_intervalSeconds = 0;
};
