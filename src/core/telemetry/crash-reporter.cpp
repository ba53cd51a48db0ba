/*
 * Turns a fatal signal into a small key=value text file and posts such files to Sentry in a later
 * run. start() fills the path and header buffers first and then registers onFatalSignal(), which
 * reads those prepared globals and writes one report. sendPendingReports() picks up the files of
 * earlier runs, and envelopeFor() parses each one and builds the request body. Both halves meet
 * only in the folder and in the line format, so a key renamed in the handler or in start() must be
 * renamed in envelopeFor() too.
 */
#include "core/telemetry/crash-reporter.h"

#include "core/errors/app-exception.h"
#include "core/files/user-only-files.h"
#include "core/http/http.client.h"
#include "core/logging/app-logger.h"
#include "core/threads/signal-stack.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QSysInfo>
#include <QUuid>
#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <memory>
#include <qcoro/qcoronetworkreply.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr std::array kSignals {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP};
// The frame array lives on the handler's own stack, so this bound also limits how much of that
// stack it takes. Deeper call chains lose their outermost frames.
constexpr int kMaxFrames = 64;
constexpr int kMaxWaitingReports = 20;
const QString kReportSuffix = QStringLiteral(".crash");

// Everything the handler needs is prepared at start: it must not allocate, lock or format.
char g_reportPath[4096];
// Complete key=value lines, each with its newline, copied as they are between the signal and the
// addresses.
char g_reportHeader[1024];
size_t g_reportHeaderLength = 0;
bool g_started = false;
// Stays set while sendPendingReports() is suspended on an answer, which is how a second call
// notices the first.
bool g_sending = false;
// The thread writing the report: the first fatal signal wins, later ones never rewrite it.
std::atomic<long> g_writer {0};
// Until start() stores its options the DSN here is empty, and sendPendingReports() then sends
// nothing.
CrashReporter::Options g_options;

// write() may take only part of the text, so the loop goes on from where it stopped. An error or a
// zero result ends it and leaves the report short.
void writeText(int fd, const char *text, size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, text, length);
        if (written <= 0)
            return;
        text += written;
        length -= size_t(written);
    }
}

void writeText(int fd, const char *text)
{
    writeText(fd, text, std::strlen(text));
}

// Digits come out lowest first, so they are collected in one buffer and copied backwards into the
// other. With base 16, 255 yields f, f and is written as 0xff; zero still gives one digit because
// the loop body runs before its test. The second buffer is two larger to hold the 0x prefix.
void writeNumber(int fd, unsigned long long value, unsigned base)
{
    char digits[32];
    int count = 0;
    do {
        const unsigned digit = unsigned(value % base);
        digits[count++] = char(digit < 10 ? '0' + digit : 'a' + digit - 10);
        value /= base;
    } while (value > 0 && count < int(sizeof(digits)));
    char text[34];
    int length = 0;
    if (base == 16) {
        text[length++] = '0';
        text[length++] = 'x';
    }
    while (count > 0)
        text[length++] = digits[--count];
    writeText(fd, text, size_t(length));
}

// Runs on the thread that received the signal. The exchange stores this thread's id in g_writer if
// it was 0; otherwise it puts the current owner into writer, which tells a second signal on the
// same thread from one on another thread. The signal stays blocked until the handler returns, so
// the raise() at the end takes effect only then.
void onFatalSignal(int signalNumber, siginfo_t *, void *)
{
    const long self = ::syscall(SYS_gettid);
    long writer = 0;
    if (!g_writer.compare_exchange_strong(writer, self)) {
        // Another thread is writing the report; when it is done, its signal ends the process.
        if (writer != self) {
            for (;;)
                ::pause();
        }
        ::signal(signalNumber, SIG_DFL);
        ::raise(signalNumber);
        return;
    }
    void *frames[kMaxFrames];
    const int frameCount = backtrace(frames, kMaxFrames);
    // A new file only: never through a link, never over an existing file.
    const int fd = ::open(g_reportPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // When the file cannot be created the report is lost, but the signal is still raised below and
    // ends the process.
    if (fd >= 0) {
        // A segmentation fault gives signal=11, then the release, platform and os lines of the
        // header, then addresses=0x...,0x... on one line. reportFields() relies on one key per
        // line.
        writeText(fd, "signal=");
        writeNumber(fd, unsigned(signalNumber), 10);
        writeText(fd, "\n");
        writeText(fd, g_reportHeader, g_reportHeaderLength);
        writeText(fd, "addresses=");
        // The first frames are this handler and the signal trampoline.
        for (int i = 0; i < frameCount; ++i) {
            if (i > 0)
                writeText(fd, ",");
            writeNumber(fd, reinterpret_cast<unsigned long long>(frames[i]), 16);
        }
        writeText(fd, "\n");
        ::close(fd);
    }
    // SA_RESETHAND put the default action back: the process ends as it would have.
    ::raise(signalNumber);
}

// A report without a readable signal number arrives here as 0 and is named "signal 0".
QString signalName(int number)
{
    switch (number) {
    case SIGSEGV:
        return QStringLiteral("SIGSEGV");
    case SIGABRT:
        return QStringLiteral("SIGABRT");
    case SIGBUS:
        return QStringLiteral("SIGBUS");
    case SIGFPE:
        return QStringLiteral("SIGFPE");
    case SIGILL:
        return QStringLiteral("SIGILL");
    case SIGTRAP:
        return QStringLiteral("SIGTRAP");
    default:
        return QStringLiteral("signal %1").arg(number);
    }
}

QString platformName()
{
#if defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#else
    return QStringLiteral("linux");
#endif
}

// Refuses text that does not fit instead of cutting it, and leaves the target untouched then. One
// byte is kept for the terminator, so a buffer of 4096 takes at most 4095 bytes.
bool copyInto(char *target, size_t size, const QByteArray &text)
{
    if (size_t(text.size()) >= size)
        return false;
    std::memcpy(target, text.constData(), size_t(text.size()));
    target[text.size()] = '\0';
    return true;
}

// The order matters: the alternate stack and the loaded unwinder must be in place before the first
// sigaction(), since a signal can arrive right after it.
void installHandlers()
{
    SignalStack::protectCurrentThread();
    // backtrace() loads its unwinder on first use; do that now, not inside the handler.
    void *warmUp[1];
    backtrace(warmUp, 1);
    struct sigaction action { };
    action.sa_sigaction = onFatalSignal;
    // SA_ONSTACK makes the handler use the alternate stack, without which an overflowed stack
    // would leave it no room to run. SA_SIGINFO matches the three-argument handler.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    // The other fatal signals wait while the report is written.
    sigemptyset(&action.sa_mask);
    for (const int number : kSignals)
        sigaddset(&action.sa_mask, number);
    for (const int number : kSignals)
        sigaction(number, &action, nullptr);
}

// Only the first equals sign splits a line, so a value may contain more of them. Lines without a
// key are skipped, and a repeated key keeps its last value.
QHash<QString, QString> reportFields(const QByteArray &report)
{
    QHash<QString, QString> fields;
    for (const QByteArray &line : report.split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            fields.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
    }
    return fields;
}

} // namespace

// The last path segment is the project and whatever stands before it is kept as a prefix. A path
// of /sub/42/ loses its trailing slash, gives project 42 and the envelope path
// /sub/api/42/envelope/; a path with no segment is refused.
std::optional<SentryDsn> SentryDsn::parse(const QString &dsn)
{
    const QUrl url(dsn.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))
        || url.host().isEmpty() || url.userName().isEmpty())
        return std::nullopt;
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString project = path.mid(slash + 1);
    if (project.isEmpty())
        return std::nullopt;
    SentryDsn parsed;
    parsed.text = dsn.trimmed();
    parsed.publicKey = url.userName();
    parsed.projectId = project;
    // Built afresh rather than copied from url, so the user part stays out of it; the key travels
    // in the request header. A DSN without a port gives -1, which setPort() takes as no port.
    QUrl envelope;
    envelope.setScheme(url.scheme());
    envelope.setHost(url.host());
    envelope.setPort(url.port());
    envelope.setPath(path.left(slash) + QStringLiteral("/api/") + project + QStringLiteral("/envelope/"));
    parsed.envelopeUrl = envelope;
    return parsed;
}

QString CrashReporter::reportsFolder()
{
    return g_options.reportsFolder.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/crash-reports")
        : g_options.reportsFolder;
}

QString CrashReporter::reportPath()
{
    return QFile::decodeName(g_reportPath);
}

bool CrashReporter::isStarted()
{
    return g_started;
}

// Returns false, with no handler installed, when the DSN is blank or when the path or header does
// not fit its buffer. An unparsable DSN does not stop it: crashes are still written, and
// sendPendingReports() leaves them unsent.
bool CrashReporter::start(Options options)
{
    if (options.dsn.trimmed().isEmpty())
        return false;
    if (options.release.isEmpty())
        options.release = QCoreApplication::applicationName() + QLatin1Char('@') + QStringLiteral(VANTLE_APP_VERSION);
    // Stored before reportsFolder() is called, because that reads the folder from here.
    g_options = options;
    const QString folder = reportsFolder();
    UserOnlyFiles::makeFolder(folder);
    // Time and process id together keep names apart between runs. The handler needs that, as it
    // refuses to open a file that exists.
    const QString path = QStringLiteral("%1/%2-%3%4")
                             .arg(folder)
                             .arg(QDateTime::currentMSecsSinceEpoch())
                             .arg(QCoreApplication::applicationPid())
                             .arg(kReportSuffix);
    const QByteArray header = QStringLiteral("release=%1\nplatform=%2\nos=%3\n")
                                  .arg(options.release, platformName(), QSysInfo::prettyProductName())
                                  .toUtf8();
    if (!copyInto(g_reportPath, sizeof(g_reportPath), QFile::encodeName(path))
        || !copyInto(g_reportHeader, sizeof(g_reportHeader), header))
        return false;
    // The handler's data must be complete at this point: once the handlers are installed a signal
    // may read it at any moment.
    g_reportHeaderLength = size_t(header.size());
    installHandlers();
    g_started = true;
    AppLogger::log(QStringLiteral("CrashReporter.start"), {{"release", options.release}});
    // The returned task is not awaited; it goes on by itself. Without an application object the
    // reports stay on disk.
    if (QCoreApplication::instance())
        sendPendingReports();
    return true;
}

// Builds three lines: envelope header, item header and payload. The payload is made first because
// its size in bytes goes into the item header, and compact JSON keeps each part on a single line.
QByteArray CrashReporter::envelopeFor(const QByteArray &report, const SentryDsn &dsn, const QString &eventId)
{
    const QHash<QString, QString> fields = reportFields(report);
    QJsonArray frames;
    const QStringList addresses = fields.value(QStringLiteral("addresses")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Sentry lists the outermost frame first.
    for (auto it = addresses.crbegin(); it != addresses.crend(); ++it)
        frames.append(QJsonObject {{"instruction_addr", *it}});
    const int signalNumber = fields.value(QStringLiteral("signal")).toInt();
    const QJsonObject exception {{"type", signalName(signalNumber)},
        {"value", QStringLiteral("Fatal signal %1 (%2)").arg(signalNumber).arg(signalName(signalNumber))},
        {"mechanism", QJsonObject {{"type", "signalhandler"}, {"handled", false}}},
        {"stacktrace", QJsonObject {{"frames", frames}}}};
    // The time field is not written by the handler; sendPendingReports() appends it. Without it
    // the current time is used.
    const QJsonObject event {{"event_id", eventId},
        {"timestamp", fields.value(QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate))},
        {"platform", "native"}, {"level", "fatal"}, {"release", fields.value(QStringLiteral("release"))},
        {"contexts",
            QJsonObject {{"os",
                QJsonObject {{"name", fields.value(QStringLiteral("platform"))},
                    {"version", fields.value(QStringLiteral("os"))}}}}},
        {"tags", QJsonObject {{"platform", fields.value(QStringLiteral("platform"))}}},
        {"exception", QJsonObject {{"values", QJsonArray {exception}}}}};
    const QByteArray payload = QJsonDocument(event).toJson(QJsonDocument::Compact);
    const QJsonObject envelopeHeader {{"event_id", eventId}, {"dsn", dsn.text},
        {"sent_at", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}};
    const QJsonObject itemHeader {{"type", "event"}, {"length", payload.size()}};
    return QJsonDocument(envelopeHeader).toJson(QJsonDocument::Compact) + '\n'
        + QJsonDocument(itemHeader).toJson(QJsonDocument::Compact) + '\n' + payload + '\n';
}

QCoro::Task<int> CrashReporter::sendPendingReports()
{
    QDir folder(reportsFolder());
    // QDir::Time puts the newest first, so removing from index 20 on drops the oldest: of 23
    // reports, those at 20, 21 and 22 go. This happens before the DSN is checked, so the folder
    // stays bounded even when nothing can be sent.
    QFileInfoList reports = folder.entryInfoList({QStringLiteral("*") + kReportSuffix}, QDir::Files, QDir::Time);
    // Only the newest wait when they cannot be sent for a long time.
    for (qsizetype i = kMaxWaitingReports; i < reports.size(); ++i)
        QFile::remove(reports.at(i).filePath());
    reports = reports.mid(0, kMaxWaitingReports);
    const std::optional<SentryDsn> dsn = SentryDsn::parse(g_options.dsn);
    // One sender at a time, or a report could go out twice.
    if (!dsn || reports.isEmpty() || g_sending)
        co_return 0;
    g_sending = true;
    // The guard lives in the coroutine's frame, so the flag is cleared on every way out, an
    // exception included, and not at a suspension.
    const auto done = qScopeGuard([] { g_sending = false; });
    int delivered = 0;
    for (const QFileInfo &info : reports) {
        // The report of this run's own handler is not there yet.
        if (info.filePath() == QFile::decodeName(g_reportPath))
            continue;
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QByteArray report = file.readAll();
        file.close();
        // The file was last written during the crash, so its modification time stands in for the
        // crash time, which the handler does not record.
        report += "time=" + info.lastModified().toUTC().toString(Qt::ISODate).toUtf8() + '\n';
        const QString eventId = QUuid::createUuid().toString(QUuid::Id128);
        QNetworkRequest request(dsn->envelopeUrl);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-sentry-envelope"));
        request.setRawHeader("X-Sentry-Auth",
            "Sentry sentry_version=7, sentry_client=vantle-sync/" VANTLE_APP_VERSION ", sentry_key="
                + dsn->publicKey.toUtf8());
        // Stays 0 when send() throws. Zero lies in neither range tested below, so the file is
        // kept, as it is for 429 and for 5xx answers.
        int status = 0;
        QString failure;
        try {
            auto sending = HttpClient::send(QByteArrayLiteral("POST"), request, envelopeFor(report, *dsn, eventId));
            const HttpAnswer answer = co_await std::move(sending);
            status = answer.status;
        } catch (const std::exception &error) {
            // Unreachable, cut off mid-answer or stalled: the report waits for the next start.
            failure = errorText(error);
        }
        // Refused reports would be refused again; only unreachable or busy servers get another try.
        if ((status >= 200 && status < 300) || (status >= 400 && status < 500 && status != 429))
            QFile::remove(info.filePath());
        // A refused report, say with status 400, has been removed by now but is logged and not
        // counted.
        if (status >= 200 && status < 300)
            ++delivered;
        else
            AppLogger::log(QStringLiteral("CrashReporter.send failed"),
                {{"status", status}, {"error", failure.isEmpty() ? QStringLiteral("status %1").arg(status) : failure}});
    }
    co_return delivered;
}
