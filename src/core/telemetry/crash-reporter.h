#pragma once

#include <QString>
#include <QUrl>
#include <optional>
#include <qcoro/qcorotask.h>

// A Sentry DSN: {scheme}://{public key}@{host}[:{port}]{/path prefix}/{project id}.
struct SentryDsn {
    QString text;
    QString publicKey;
    QString projectId;
    QUrl envelopeUrl; // {scheme}://{host}[:{port}]{/path prefix}/api/{project id}/envelope/

    static std::optional<SentryDsn> parse(const QString &dsn);
};

// Crash reporting without a client library: a signal handler writes a minimal report
// (signal, stack addresses, release, platform) to the app's data folder using only
// async-signal-safe calls, and the next start sends what earlier runs left behind to the
// DSN's envelope endpoint.
class CrashReporter {
public:
    struct Options {
        QString dsn {};
        double tracesSampleRate = 1.0;
        double profilesSampleRate = 1.0;
        QString release {};
        // Where reports wait; by default "crash-reports" in the app's data folder.
        QString reportsFolder {};
    };

    // Starts reporting when the DSN is present and not empty; tells whether it started.
    // Reports of earlier runs are then sent in the background.
    static bool start(Options options);
    static bool isStarted();
    static QString reportsFolder();
    // The file this run's handler writes when the process crashes.
    static QString reportPath();

    // The handler runs on the stack SignalStack gives each of our threads.

    // Sends every waiting report; a delivered (or refused) report is removed, one that
    // could not be delivered waits for the next start. Returns how many were delivered
    // (0 at once while another call is sending).
    static QCoro::Task<int> sendPendingReports();

    // The envelope of one report file's text (exposed for tests).
    static QByteArray envelopeFor(const QByteArray &report, const SentryDsn &dsn, const QString &eventId);
};
