/*
 * Hands every caller the same mutex, unlocked; callers lock it themselves.
 */
#include "bus/fft_planner.h"

namespace bus {

std::mutex& fft_planner_lock() {
    static std::mutex lock;
    return lock;
}

}  // namespace bus
