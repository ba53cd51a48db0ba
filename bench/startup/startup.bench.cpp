// Figures of the app's start: the whole process, from its start to the first paint of its window
// and of its first screen (Release, offscreen), signed in with 20 downloaded websites, next to a
// bare Qt window's process measured in the same run; and the resident memory of both after a
// minute of idling.
#include "bench-figures.h"
#include "dev-server.h"
#include "test-environment.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int kSites = 20;
constexpr int kFilesPerSite = 50;
constexpr int kRuns = 7;

// The reference: a bare window that says when it first painted, as the app does when asked.
class PaintSignal : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_told)
            return;
        m_told = true;
        std::fputs("first paint: window\nfirst paint: screen\n", stderr);
        std::fflush(stderr);
    }

private:
    bool m_told = false;
};

int bareWindow(int argc, char **argv)
{
    QApplication app(argc, argv);
    PaintSignal window;
    window.resize(800, 600);
    window.show();
    return app.exec();
}

struct Start {
    double window = 0;
    double screen = 0;
};

// Starts the program and waits for both first-paint lines; the process is left running.
Start startAndWaitForPaint(QProcess &process, const QString &program, const QStringList &arguments)
{
    Start start;
    QByteArray printed;
    QElapsedTimer clock;
    clock.start();
    process.setReadChannel(QProcess::StandardError);
    process.start(program, arguments);
    while (!printed.contains("first paint: screen")) {
        if (!process.waitForReadyRead(60000))
            qFatal("%s never painted: %s", qPrintable(program), printed.constData());
        printed += process.readAllStandardError();
        if (start.window == 0 && printed.contains("first paint: window"))
            start.window = clock.nsecsElapsed() / 1e9;
    }
    start.screen = clock.nsecsElapsed() / 1e9;
    return start;
}

void stop(QProcess &process)
{
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

Start bestStart(const QString &program, const QStringList &arguments)
{
    Start best {1e300, 1e300};
    for (int i = 0; i < kRuns; ++i) {
        QProcess process;
        const Start start = startAndWaitForPaint(process, program, arguments);
        best.window = std::min(best.window, start.window);
        best.screen = std::min(best.screen, start.screen);
        stop(process);
    }
    return best;
}

double residentMiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && QByteArray(argv[1]) == "--bare-window")
        return bareWindow(argc, argv);

    TestEnvironment environment;
    QCoreApplication app(argc, argv);
    const QString buildDir = prepareBenchApplication();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("VANTLE_KEYCHAIN_SERVICE", QByteArray("Vantle Startup Bench ") + QByteArray::number(app.applicationPid()));

    DevServer server;
    if (!server.isRunning())
        qFatal("reference server: %s", qPrintable(server.errorText()));
    QTemporaryDir root;
    const QString envFile = root.filePath(QStringLiteral("bench.env"));
    if (!server.writeEnvFile(envFile))
        qFatal("cannot write %s", qPrintable(envFile));
    qputenv("VANTLE_ENV_FILE", envFile.toUtf8());

    // Signed in, a root folder, and 20 websites downloaded into it, through the command line
    // (which keeps the desktop app's own data).
    const QString vantle = buildDir + "/src/cli/vantle";
    runOrDie(vantle, {"--env", envFile, "login", "--with-token"}, server.accessToken().toUtf8() + '\n');
    QDir().mkpath(root.filePath(QStringLiteral("sites")));
    runOrDie(vantle, {"--env", envFile, "root", root.filePath(QStringLiteral("sites"))});
    for (int s = 0; s < kSites; ++s) {
        QMap<QString, QByteArray> files;
        for (int f = 0; f < kFilesPerSite; ++f)
            files.insert(QStringLiteral("pages/page-%1.html").arg(f), "<p>page " + QByteArray::number(f) + "</p>");
        const QString slug = QStringLiteral("site-%1").arg(s);
        server.createSite(slug, files);
        runOrDie(vantle, {"--env", envFile, "download", slug});
    }

    const QString appProgram = buildDir + "/src/host/Vantle_Zed_Edor";
    const QString bareProgram = QCoreApplication::applicationFilePath();
    qputenv("VANTLE_REPORT_FIRST_PAINT", "1");
    const Start ours = bestStart(appProgram, {});
    const Start reference = bestStart(bareProgram, {QStringLiteral("--bare-window")});
    report("startup-20-sites-first-paint-window", ours.window, reference.window);
    report("startup-20-sites-first-paint-screen", ours.screen, reference.screen);

    QProcess idleApp;
    QProcess idleBare;
    startAndWaitForPaint(idleApp, appProgram, {});
    startAndWaitForPaint(idleBare, bareProgram, {QStringLiteral("--bare-window")});
    // Idling a minute; what they print is read away, so that no pipe fills and stops them.
    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < 60000) {
        idleApp.waitForReadyRead(200);
        idleApp.readAllStandardError();
        idleBare.readAllStandardError();
    }
    const double appMiB = residentMiB(idleApp.processId());
    const double bareMiB = residentMiB(idleBare.processId());
    std::printf(
        "bench: startup-20-sites-idle-rss-60s-MiB ours=%.1f ref=%.1f ratio=%.2f\n", appMiB, bareMiB, appMiB / bareMiB);
    std::fflush(stdout);
    stop(idleApp);
    stop(idleBare);
    runOrDie(vantle, {"--env", envFile, "logout"});
    return 0;
}
