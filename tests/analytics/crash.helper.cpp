// A process that starts crash reporting and then crashes: crash.helper <dsn> <reports folder> [how].
// how: "signal" (the default) raises SIGSEGV; "link <path>" first puts a link to path where the
// report goes; "nested" sends a second fatal signal while the report is being written;
// "pool-overflow" overflows the stack of a pool thread of ours.
#include "core/telemetry/crash-reporter.h"
#include "core/threads/signal-stack.h"

#include <QCoreApplication>
#include <QFile>
#include <QThreadPool>
#include <csignal>
#include <sys/resource.h>

namespace {

volatile bool g_deeper = true;

int overflow(int depth)
{
    volatile char frame[4096];
    frame[0] = char(depth);
    return g_deeper ? overflow(depth + 1) + frame[0] : 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    CrashReporter::Options options;
    options.dsn = QString::fromLocal8Bit(argv[1]);
    options.reportsFolder = QString::fromLocal8Bit(argv[2]);
    options.release = QStringLiteral("vantle-sync@crash-test");
    if (!CrashReporter::start(options))
        return 3;
    const QByteArray how = argc > 3 ? QByteArray(argv[3]) : QByteArray("signal");
    if (how == "link" && argc > 4) {
        if (!QFile::link(QString::fromLocal8Bit(argv[4]), CrashReporter::reportPath()))
            return 5;
    } else if (how == "nested") {
        // The report grows past this limit just after its first line; the write that fails
        // brings SIGXFSZ, whose handler raises another fatal signal.
        const rlimit limit {10, RLIM_INFINITY};
        std::signal(SIGXFSZ, [](int) { std::raise(SIGABRT); });
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 5;
    } else if (how == "pool-overflow") {
        QThreadPool pool;
        pool.setMaxThreadCount(1);
        SignalStack::protectThreadsOf(pool);
        pool.start([] { overflow(0); });
        pool.waitForDone();
        return 4;
    }
    std::raise(SIGSEGV);
    return 4;
}
