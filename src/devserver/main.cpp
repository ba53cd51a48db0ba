#include "dev-server.app.h"
#include "server-options.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <thread>

// vantle-devserver: the reference hosting service. See README.md beside this file.
int main(int argc, char **argv)
{
    QString error;
    const auto options = devserver::parseServerOptions(argc, argv, error);
    if (!options) {
        if (!error.isEmpty())
            std::fprintf(stderr, "vantle-devserver: %s\n", qPrintable(error));
        std::fputs(qPrintable(devserver::serverUsage()), error.isEmpty() ? stdout : stderr);
        return error.isEmpty() ? 0 : 2;
    }

    // Termination requests are taken by one thread that stops the server cleanly, so the
    // temporary data folder goes away and pending unpack jobs finish.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);
    devserver::DevServerApp server(*options);
    std::thread signalWaiter([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.stop();
    });
    const int status = server.run();
    // Wake the waiter if the server ended on its own.
    pthread_kill(signalWaiter.native_handle(), SIGTERM);
    signalWaiter.join();
    return status;
}
