/*
 * Carries a signal into the Qt event loop: onSignal writes a byte into a pipe, and a notifier on
 * the read end empties it and emits interrupted.
 */
#include "cli-interrupt.h"

#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A signal handler may only write to a pipe; the event loop reads the other end.
int g_pipe[2] = {-1, -1};

} // namespace

CliInterrupt *CliInterrupt::instance()
{
    static CliInterrupt *interrupt = new CliInterrupt;
    return interrupt;
}

CliInterrupt::CliInterrupt()
{
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        // The read end does not block, so the loop stops once the pipe is empty; signals that
        // arrive close together may give one interrupted().
        while (::read(g_pipe[0], &byte, 1) > 0) { }
        Q_EMIT interrupted();
    });
    std::signal(SIGINT, &CliInterrupt::onSignal);
    std::signal(SIGTERM, &CliInterrupt::onSignal);
}

void CliInterrupt::onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
}
