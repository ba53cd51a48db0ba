#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

// How benchmarks time their work and print their figures: the best of several runs, printed
// next to the reference measured in the same run, as "bench: <name> ours=… ref=… ratio=…".

// The shortest wall-clock time of `runs` runs of work, in seconds.
inline double bestOf(int runs, const std::function<void()> &work)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, timer.nsecsElapsed() / 1e9);
    }
    return best;
}

inline void report(const char *name, double ours, double reference)
{
    std::printf("bench: %s ours=%.4f ref=%.4f ratio=%.2f\n", name, ours, reference, ours / reference);
    std::fflush(stdout);
}

// A field of this process's /proc status ("VmRSS:", "VmHWM:"), in KiB; 0 where there is none.
inline qint64 processMemoryKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').first().toLongLong();
    return 0;
}

// Names the benchmark's application (its per-user folders, inside the test environment) and
// points VANTLE_BUILD_DIR at this build, where the reference server and the command line lie;
// answers that folder. Called once the application object exists.
inline QString prepareBenchApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Vantle"));
    QCoreApplication::setApplicationName(QStringLiteral("Vantle Sync Bench"));
    const QString buildDir = QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/..")).absolutePath();
    qputenv("VANTLE_BUILD_DIR", buildDir.toUtf8());
    return buildDir;
}

// Runs a program to its end with input on its standard input and the extra environment, and
// answers what it printed; a benchmark cannot go on without it, so a failure ends the run.
inline QString runOrDie(const QString &program, const QStringList &arguments, const QByteArray &input = {},
    const QMap<QString, QString> &environment = {})
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        env.insert(it.key(), it.value());
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        qFatal("%s %s failed", qPrintable(program), qPrintable(arguments.join(QLatin1Char(' '))));
    return QString::fromUtf8(process.readAllStandardOutput());
}
