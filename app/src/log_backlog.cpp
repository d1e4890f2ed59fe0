/*
 * Both methods work under one mutex: add() returns true only when no take is pending, and take()
 * empties the queue and clears that flag in the same locked step, so the next line asks for a new
 * take.
 */
#include "log_backlog.h"

bool log_backlog::add(QString line) {
    std::lock_guard<std::mutex> guard(lock_);
    if (lines_.size() == capacity) {
        lines_.pop_front();
        ++skipped_;
    }
    lines_.push_back(std::move(line));
    const bool first = !take_pending_;
    take_pending_ = true;
    return first;
}

QStringList log_backlog::take(std::size_t& skipped) {
    std::lock_guard<std::mutex> guard(lock_);
    QStringList lines;
    lines.reserve(static_cast<int>(lines_.size()));
    for (QString& line : lines_) lines.append(std::move(line));
    lines_.clear();
    skipped = skipped_;
    skipped_ = 0;
    take_pending_ = false;
    return lines;
}
