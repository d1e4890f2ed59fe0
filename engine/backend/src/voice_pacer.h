#pragma once
// The operator's voice as one transmission. The window's microphone thread
// sends 250 ms blocks in real time; the modem keys on the first and
// releases whenever the sound card runs dry, which happens between two
// blocks whenever the next is a little late. So the first block is
// preceded by a short lead-in of silence (room for the blocks' jitter),
// silence fills in while a block is late, and a voice that stops without
// its end block (the window gone, its microphone closed) is ended after a
// while, so the transmitter never stays keyed on nothing.

#include <functional>
#include <string>

#include "bus/clock.h"

class EncoderMsg;

class voice_pacer {
public:
    static constexpr int sample_rate = 8000;
    static constexpr int lead_in_ms = 200;
    // Silence goes in when less than this is left to play.
    static constexpr int margin_ms = 60;
    static constexpr int filler_ms = 100;
    // Longer without a block, the voice has stopped.
    static constexpr int gap_limit_ms = 1500;
    // The silence that ends a voice that stopped without its end block.
    static constexpr int end_ms = 20;

    // `post` hands one transmit request (a serialized EncoderMsg) to the
    // modem.
    explicit voice_pacer(std::function<void(const std::string&)> post);

    // One block of the operator's voice (ENC_AUDIO), received at `now`.
    void block(const EncoderMsg& voice, bus::time_point now);
    // Fills in silence or ends the transmission when one of them is due.
    void tick(bus::time_point now);
    // When tick is next due; bus::no_deadline while no voice is on the air.
    bus::time_point due() const;
    // Ends a transmission still open (the host stops).
    void finish();

private:
    void post_silence(int ms, bool end);

    std::function<void(const std::string&)> post_;
    bool open_ = false;
    // When what was handed to the modem so far will have played out, had
    // the card started at once.
    bus::time_point queued_until_{};
    bus::time_point last_block_{};
};
