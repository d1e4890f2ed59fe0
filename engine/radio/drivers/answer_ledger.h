#pragma once
// AnswerLedger: which write a radio's answer answers, for a radio that
// answers every awaited write once, in the order written, with nothing in
// the answer that names its command (Icom CI-V: an OK or NG frame, a PTT
// report).
//
// The driver notes each awaited write here before it goes out, with what it
// is owed (an acknowledgement for a command, a report for a query; a
// refusal may answer either) and the series it belongs to (one command and
// its retries, one keying or release and its retries, the PTT poll). The
// reader thread hands over each answer; the ledger gives it to the oldest
// write still owed an answer of its kind and takes the writes before that
// one as lost: the radio answers in order, so their answers can no longer
// come. An answer is thus never given to a write later than the one it
// answers, however late it comes, while that write is still owed here: a
// report owed to an earlier query cannot stand for the read-back of a later
// release or keying, and a late answer to a command still answers it.
//
// Only the answer window ends that: a write not answered within it is taken
// as lost (without that, one answer lost on the line would leave every later
// write an answer behind until an answer of the other kind settles it,
// which never comes for a set that only draws acknowledgements). The window
// is long where the radio can be asked for its state, so that order alone
// decides in practice, and the command's own answer window where it draws
// acknowledgements only. At most kMaxOwed writes are kept, the oldest going
// first.
//
// Threads: the radio controller's run thread notes, withdraws, takes and
// forgets; the reader thread puts. One mutex guards everything.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "bus/clock.h"

namespace drivers {

class AnswerLedger {
public:
    enum class Owed { acknowledgement, report };

    struct Answer {
        uint64_t write = 0;   // the write it was given to
        uint64_t series = 0;  // that write's series
        int code = 0;
        // Every write still owed an answer of its kind after the one it was
        // given to belongs to the same series: it answers the series,
        // whichever of its writes it answers (an acknowledgement that
        // another command may have drawn counts for none).
        bool seriesCertain = false;
    };

    static constexpr std::size_t kMaxOwed = 64;

    // How long after its write an answer may still come.
    explicit AnswerLedger(int windowMs) : windowMs_(windowMs) {}
    void setAnswerWindow(int windowMs);

    // A write about to go out, owed `owed`, in `series`: its number.
    uint64_t note(Owed owed, uint64_t series);
    // The write never went out.
    void withdraw(uint64_t write);

    // The reader's answer: 1 an acknowledgement, below 0 a refusal, 8 or 9
    // a PTT report. An answer no write is owed is dropped, and so is one
    // given to a forgotten series.
    void put(int code);

    // The next answer given to a write of `series` that has not been taken,
    // waiting until `deadline` of the engine clock at most.
    std::optional<Answer> take(uint64_t series, bus::time_point deadline);
    // Whether a write of `series` is still owed an answer.
    bool owes(uint64_t series);
    // The series' answers not taken yet are dropped, and its writes still
    // owed will give none to it.
    void forget(uint64_t series);
    // Nothing is owed any more (the port was opened anew).
    void reset();

private:
    struct Entry {
        uint64_t write;
        uint64_t series;
        Owed owed;
        bus::time_point written;
        bool forgotten = false;
    };
    static bool fits(Owed owed, int code);
    void dropLate();

    std::mutex lock_;
    std::condition_variable signal_;
    std::deque<Entry> owed_;
    std::deque<Answer> answered_;
    uint64_t writes_ = 0;
    int windowMs_;
};

}  // namespace drivers
