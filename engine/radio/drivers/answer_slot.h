#pragma once
// AnswerSlot: how a driver's reader thread hands the radio's answer to the
// command waiting for it on the radio controller's thread (the serial CAT
// driver, the Micom-3).
//
// The slot holds the last answer put since it was emptied, so an answer
// that arrives before the wait begins is not lost. It also counts the
// writes whose answers are still owed: an answer carries no mark of the
// write it answers, and a command that must be confirmed by its own answer
// (a keying, a release) first lets the owed ones arrive.

#include <condition_variable>
#include <mutex>
#include <optional>

#include "bus/clock.h"

namespace drivers {

class AnswerSlot {
public:
    // Empties the slot: an older answer is none to what is written next.
    void clear();
    // The reader's answer; it pays one answer owed.
    void put(int code);
    // The answer put since the slot was last emptied, or nothing when none
    // comes within `ms` of the engine clock. Empties the slot either way.
    std::optional<int> take(int ms);

    // One more write whose answer is owed; it may come up to `lateMs`
    // after the write.
    void owe(int lateMs);
    // The last write owed an answer but never went out.
    void forgive();
    // Waits until every owed answer has come or the last of them can no
    // longer come, then forgets the owed ones and empties the slot: how many
    // never came.
    int settleOwed();
    // The same, waiting at most `maxMs`: nothing when owed answers may
    // still come after that (they stay owed), else how many never came.
    std::optional<int> settleOwed(int maxMs);

private:
    std::mutex lock_;
    std::condition_variable signal_;
    std::optional<int> answer_;
    int owed_ = 0;
    bus::time_point owedUntil_{};
};

}  // namespace drivers
