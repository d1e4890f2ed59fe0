#pragma once
// SIGTERM, SIGINT and SIGHUP end the program through its normal shut-down:
// a logout, a system shut-down or Ctrl+C in the starting terminal stop the
// engine and close its stores in order, as the tray's Quit does, instead
// of killing the process in the middle of a write.
//
// The handler only writes the signal's number to a pipe; the GUI thread
// reads it and quits the event loop, after which the program's shut-down
// runs. One instance, made on the GUI thread once the application object
// exists; its destructor puts the previous handlers back.

#include <csignal>

class QSocketNotifier;

class shutdown_signals {
public:
    shutdown_signals();
    ~shutdown_signals();

    shutdown_signals(const shutdown_signals&) = delete;
    shutdown_signals& operator=(const shutdown_signals&) = delete;

private:
    void quit_on_signal();

    int pipe_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
    struct sigaction previous_[3] = {};
};
