#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// Says when a scheduled update check is due: every interval seconds from the moment the
// interval is set. Intervals longer than a QTimer can hold (about 24 days) are waited out
// in steps.
class UpdateScheduler : public QObject {
    Q_OBJECT
public:
    explicit UpdateScheduler(QObject *parent = nullptr);

    // 0 or less: no scheduled checks.
    void setIntervalSeconds(int seconds);
    int intervalSeconds() const { return m_intervalSeconds; }
    bool isActive() const { return m_timer.isActive(); }

Q_SIGNALS:
    void due();

private:
    void arm();
    void onTimeout();

    QTimer m_timer;
    QElapsedTimer m_since;
    int m_intervalSeconds = 0;
};
