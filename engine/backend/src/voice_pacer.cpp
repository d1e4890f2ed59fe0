/*
 * Tracks when the audio handed over so far will have played out and adds silence before it runs
 * dry. A block opens or extends the transmission; the caller runs tick at the time due gives,
 * until an end block, the gap limit or finish closes it. Nothing here locks, so calls must not
 * overlap.
 */
#include "voice_pacer.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "bus/log.h"
#include "encodermsg.pb.h"

namespace {

std::chrono::milliseconds length_of(const EncoderMsg& voice) {
    // A 250 ms block is 2000 floats; a remainder below one millisecond is dropped.
    const auto samples = static_cast<int64_t>(voice.data().size() / sizeof(float));
    return std::chrono::milliseconds(samples * 1000 / voice_pacer::sample_rate);
}

std::string silence_bytes(int ms) {
    const std::vector<float> zeros(static_cast<std::size_t>(ms) * voice_pacer::sample_rate / 1000,
                                   0.0f);
    return std::string(reinterpret_cast<const char*>(zeros.data()), zeros.size() * sizeof(float));
}

}  // namespace

voice_pacer::voice_pacer(std::function<void(const std::string&)> post) : post_(std::move(post)) {}

void voice_pacer::block(const EncoderMsg& voice, bus::time_point now) {
    if (!open_ && voice.eom()) {
        // A voice of one block: there is nothing to keep going.
        post_(voice.SerializeAsString());
        return;
    }
    auto length = length_of(voice);
    if (!open_) {
        open_ = true;
        queued_until_ = now;
        EncoderMsg first = voice;
        first.set_data(silence_bytes(lead_in_ms) + voice.data());
        length += std::chrono::milliseconds(lead_in_ms);
        post_(first.SerializeAsString());
    } else {
        post_(voice.SerializeAsString());
    }
    // A first 250 ms block at time 0 gives 200 + 250 = 450 ms. Once the queue has run dry,
    // counting restarts from now.
    queued_until_ = std::max(queued_until_, now) + length;
    last_block_ = now;
    if (voice.eom()) open_ = false;
}

void voice_pacer::tick(bus::time_point now) {
    if (!open_) return;
    // Filler does not move last_block_, so silence cannot hold the transmission open.
    if (now - last_block_ >= std::chrono::milliseconds(gap_limit_ms)) {
        ULOG_WARNING("the operator's voice stopped without its end: transmission ended");
        finish();
        return;
    }
    // With audio queued until 450 ms, filler goes in at 390 and moves the end to 550.
    if (queued_until_ - now > std::chrono::milliseconds(margin_ms)) return;
    post_silence(filler_ms, false);
    queued_until_ = std::max(queued_until_, now) + std::chrono::milliseconds(filler_ms);
}

bus::time_point voice_pacer::due() const {
    if (!open_) return bus::no_deadline;
    return std::min(queued_until_ - std::chrono::milliseconds(margin_ms),
                    last_block_ + std::chrono::milliseconds(gap_limit_ms));
}

void voice_pacer::finish() {
    // After an end block or an earlier finish, no second end is posted.
    if (!open_) return;
    open_ = false;
    post_silence(end_ms, true);
}

void voice_pacer::post_silence(int ms, bool end) {
    EncoderMsg silence;
    silence.set_type(ENC_AUDIO);
    silence.set_eom(end);
    silence.set_data(silence_bytes(ms));
    post_(silence.SerializeAsString());
}
