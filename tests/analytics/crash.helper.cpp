// A process that starts crash reporting and then crashes: crash.helper <dsn> <reports folder>.
#include "services/telemetry/crash-reporter.h"

#include <QCoreApplication>
#include <csignal>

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
    std::raise(SIGSEGV);
    return 4;
}
