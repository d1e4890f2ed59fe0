#pragma once
// dataif: the sample interface between the modem and the sound card.
//
// The modem reads blocks of received samples through it (its decoder
// thread) and writes transmit samples into it (its encoder thread). The
// code on the far side, the sound-card stream or a radio driver that moves
// its own samples, drains the transmit side with get_sink_sample and fills
// the receive side with put_source_samples.
//
// The engine's implementation is audioif (audio/audioif.h); this header
// holds only the contract so that users need nothing else.

#include <cstddef>
#include <cstdint>

class dataif {
public:
    virtual ~dataif() = default;

    // Received samples. On entry *count is the number of samples wanted;
    // on return it is that number when they were delivered, 0 when no new
    // sample arrived for one second while fewer were queued, and -1 when the
    // interface is stopping (or the request can never be served). Each
    // sample comes with its frequency tag: the radio frequency in hertz at
    // capture time as a whole number. *muted is written only when samples
    // are delivered: true while a transmission mutes the receive side.
    virtual int read(float* samples, double* tags, int* count, bool* muted) = 0;

    // Transmit samples; eom marks the last sample of the write as the end
    // of a message. Returns count when all were queued, 0 for a count of 0,
    // -1 when the device is not open, `aborted` (below) when the request
    // was aborted (see start_request). Blocks while the transmit queue is
    // full; a write that waited for room and finds what it queued so far
    // played out meanwhile stops with `played_out` (below), the rest
    // unwritten.
    virtual int write(const float* samples, std::size_t count, bool eom) = 0;

    // What write_continuing returns, writing nothing, once the far side
    // has reported everything written before as played out.
    static constexpr int played_out = -2;

    // What a write of a request cut short by an abort returns, writing
    // nothing: unlike -1 it is no fault of the device.
    static constexpr int aborted = -3;

    // The number of the transmission that the next write starts (or joins,
    // while the one before still plays). The far side's end report of that
    // transmission (TX_COMPLETE) carries it, so that the writer can tell
    // the end of what it keyed from a late report of an earlier
    // transmission. 0 leaves the number as it was; an interface that does
    // not number its reports ignores it.
    virtual void number_transmission(uint64_t) {}

    // The transmission numbered `number` carries a 110A data message: its
    // start and end reports say so, so that the link controller tells the
    // end of a message from the end of its own burst. An interface that
    // does not number its reports ignores it.
    virtual void mark_data_transmission(uint64_t) {}

    // The writer starts its next transmit request. An abort (or a PTT
    // error) refuses every write of the request it cut short, one keyed
    // afresh included, until then.
    virtual void start_request() {}

    // The writer gives up the request it is writing (an abort it saw after
    // it had keyed and written): what it queued is dropped unplayed, the
    // end of the transmission is reported, and further writes are refused
    // until start_request. Without it the written audio played on after
    // the abort's own end report had unkeyed the transmitter.
    virtual void abort_request() {}

    // Like write, but only while the transmission written before is still
    // playing. Once the far side has reported it played out (set_underrun,
    // so TX_COMPLETE is on its way to the modem, which will unkey), nothing
    // is written and the result is `played_out`: the caller must key
    // again before its samples reach the air. The check and each sample are
    // one step on the far side's queue: a write that finds the end reported
    // partway stops there with `played_out`, its first samples played under
    // the old key (the caller writes them all again once keyed). An
    // interface that cannot tell writes as write does.
    virtual int write_continuing(const float* samples, std::size_t count, bool eom) {
        return write(samples, count, eom);
    }

    // Takes the oldest transmit sample and its end-of-message mark; false,
    // with 0 and false, when none is queued.
    virtual bool get_sink_sample(float* sample, bool* eom) = 0;

    // Queues received samples, all with the given frequency tag (hertz).
    // Returns 0.
    virtual int put_source_samples(const float* samples, double tag, unsigned count) = 0;

    // Marks the current transmission as played out, unless samples written
    // to continue it are still queued: then it ends with theirs.
    virtual void set_underrun() = 0;

protected:
    dataif() = default;
    dataif(const dataif&) = default;
    dataif& operator=(const dataif&) = default;
};
