/*
 * Turns three termination signals into an ordinary quit of the Qt event loop. The signal handler
 * only writes a byte to a non-blocking pipe, and a socket notifier on the read end does the rest
 * where Qt calls are allowed. The handlers are installed last and removed first, so they run only
 * while the pipe exists.
 */
#include "shutdown_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <iostream>

namespace {

constexpr int handled[] = {SIGTERM, SIGINT, SIGHUP};

// Written by the handler, read by the GUI thread; one per process.
int signal_pipe_write = -1;

const char* name_of(int signal) {
    switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "signal";
    }
}

extern "C" void on_shutdown_signal(int signal) {
    // The interrupted code may be about to read errno, which write() can change.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe means a quit is already on its way.
    [[maybe_unused]] const ssize_t written = ::write(signal_pipe_write, &number, 1);
    errno = saved;
}

}  // namespace

shutdown_signals::shutdown_signals() {
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::cerr << "shutdown signals not handled: no pipe" << std::endl;
        pipe_[0] = pipe_[1] = -1;
        return;
    }
    signal_pipe_write = pipe_[1];
    notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read);
    QObject::connect(notifier_, &QSocketNotifier::activated, [this] { quit_on_signal(); });
    struct sigaction action {};
    action.sa_handler = on_shutdown_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(handled); ++i)
        ::sigaction(handled[i], &action, &previous_[i]);
}

shutdown_signals::~shutdown_signals() {
    // No pipe means the constructor stopped before installing handlers, so previous_ holds nothing
    // to restore.
    if (pipe_[0] < 0) return;
    for (std::size_t i = 0; i < std::size(handled); ++i)
        ::sigaction(handled[i], &previous_[i], nullptr);
    signal_pipe_write = -1;
    delete notifier_;
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

void shutdown_signals::quit_on_signal() {
    unsigned char number = 0;
    // The non-blocking read ends the loop once the pipe is empty; several queued signals are each
    // reported here.
    while (::read(pipe_[0], &number, 1) == 1) {
        std::cerr << name_of(number) << " received, shutting down" << std::endl;
    }
    QCoreApplication::quit();
}
