#pragma once

#include <QElapsedTimer>
#include <QFile>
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
