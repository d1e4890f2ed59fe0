#pragma once
// The engine's log lines on their way to the window: the receive path's
// threads add them, the GUI thread takes them in one batch per turn of its
// event loop. At most `capacity` lines wait; past that the oldest go and
// are counted, so however fast lines come (a local program reconnecting in
// a loop writes several per connection) the memory they hold is bounded and
// the GUI thread is never buried under one queued call per line.

#include <QString>
#include <QStringList>

#include <cstddef>
#include <deque>
#include <mutex>

class log_backlog {
public:
    static constexpr std::size_t capacity = 1000;

    // Adds a line. True when no batch was pending: the caller then arranges
    // one take on the GUI thread.
    bool add(QString line);
    // Everything waiting, oldest first, and how many lines were dropped
    // before them since the last take.
    QStringList take(std::size_t& skipped);

private:
    std::mutex lock_;
    std::deque<QString> lines_;
    std::size_t skipped_ = 0;
    bool take_pending_ = false;
};
