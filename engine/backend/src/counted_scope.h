#pragma once
// Counts a host thread inside an operation that stop must not cut off, for
// as long as the operation runs.
//
// The count goes up before the thread reads the running flag, so stop,
// which clears the flag before it reads the count, never misses a thread
// that is about to start such an operation: either stop sees the count, or
// the thread sees the cleared flag and does not start.

#include <atomic>

class counted_scope {
public:
    explicit counted_scope(std::atomic<int>& count) : count_(count) { ++count_; }
    ~counted_scope() { --count_; }
    counted_scope(const counted_scope&) = delete;
    counted_scope& operator=(const counted_scope&) = delete;

private:
    std::atomic<int>& count_;
};
