// linkcontroller: the arithmetic of the ALE call procedures. ANYCALL and
// NETCALL response slots and waits (MIL-STD-188-141B, appendix A: slots
// counted in ALE word periods of 392/3 ms), the random sounding interval,
// the clock, and the preamble timing of every transmission.
#include <climits>
#include <cmath>

#include "bus/clock.h"
#include "bus/log.h"
#include "encodermsg.pb.h"
#include "linkcontroller/linkcontroller.h"

namespace {

constexpr double kWordMs = 130.66666666666666;

// A count of ALE words in whole milliseconds, halves away from zero.
int words_to_ms(int words) { return static_cast<int>(std::round(words * kWordMs)); }

// The address characters that whole three-character words carry.
int rounded_up_length(const std::string& address) {
    return static_cast<int>((address.size() + 2) / 3 * 3);
}

int clamp_to_int(int64_t v) {
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

}  // namespace

int64_t linkcontroller::now_us() const { return bus::now_us(); }

int64_t linkcontroller::next_sounding_interval() {
    const int64_t span = sounding_interval_max_ms_ - sounding_interval_min_ms_;
    if (span <= 0) return sounding_interval_min_ms_;
    return sounding_interval_min_ms_ + int64_t{hooks_.random()} % span;
}

int linkcontroller::ale_sounding_network_sounding_timer_stop() {
    if (sounding_network_ == nullptr) return -1;
    sounding_network_->sounding_timer.stop();
    return 0;
}

void linkcontroller::anycall_slot_time(int slot, bool lqa, int& slot_offset_ms, int& slot0_ms) {
    const int width = lqa ? 23 : 20;
    if (lqa) ULOG_INFO("ANYCALL response slots will accomodate LQA");
    slot0_ms = lqa ? 3005 : 2613;
    ULOG_INFO("ANYCALL T_slot_0_ms = " << slot0_ms);
    slot_offset_ms = words_to_ms(slot * width);
}

void linkcontroller::anycall_response_wait_time(int& ms) { ms = words_to_ms(340); }

void linkcontroller::anycall_response_wait_time(bool lqa, int& ms) {
    // Seventeen slots of 20 words, or of 23 when they carry LQA.
    ms = words_to_ms(lqa ? 17 * 23 : 17 * 20);
}

void linkcontroller::anycall_ack_wait_time(bool lqa, int& ms) {
    ms = clamp_to_int(int64_t{words_to_ms(lqa ? 397 : 346)} + call_ack_timeout_ms_);
}

void linkcontroller::netcall_response_wait_time(const std::string& net_address, int& ms) {
    int sum = 0;
    int counted = 0;
    for (const ulmar::AleNet& net : ale_nets_) {
        if (net.address != net_address) continue;
        for (const std::string& member : net.members) {
            // An empty slot ends the members that answer.
            if (member.empty()) break;
            sum += rounded_up_length(member);
            ++counted;
        }
        break;
    }
    const int c = counted + 2;
    const int ta = rounded_up_length(transaction_address_);
    ms = words_to_ms(sum + ta + c * (2 * ta + 5));
    ULOG_INFO("NETCALL Reponse Wait time: " << ms);
}

void linkcontroller::netcall_wait_for_timeslot_time(const std::string& net_address,
                                                    const std::string& caller_address, int& slot,
                                                    int& slot_wait_ms, int& slot0_ms) {
    int sum = 0;
    bool found = false;
    for (const ulmar::AleNet& net : ale_nets_) {
        if (net.address != net_address) continue;
        int position = 0;
        for (const std::string& member : net.members) {
            ++position;
            if (member.empty()) continue;
            if (member == transaction_address_) {
                slot = position;
                found = true;
                break;
            }
            sum += rounded_up_length(member);
        }
        break;
    }
    if (!found) {
        ULOG_ERROR_AT(577, "NET config problem, didn't find my call in member list for this net!");
        slot = 1;
        sum = 0;
    }
    const int ta_caller = rounded_up_length(caller_address);
    ULOG_INFO("NETCALL: Ta_caller = " << ta_caller);
    slot_wait_ms = words_to_ms(sum + ta_caller + (2 * ta_caller + 5) * slot);
    slot0_ms = words_to_ms(ta_caller);
    ULOG_INFO("NETCALL Slot: " << slot);
    ULOG_INFO("NETCALL Slot 0 time: " << slot0_ms);
    ULOG_INFO("NETCALL Slot Wait time: " << slot_wait_ms);
}

void linkcontroller::netcall_ack_wait_time(const std::string& net_address, int& ms) {
    netcall_response_wait_time(net_address, ms);
    ms += words_to_ms(6);
    ULOG_INFO("NETCALL Wait for ACK time: " << ms);
}

void linkcontroller::apply_preamble_timing(EncoderMsg& msg, bool tune) {
    const int32_t p = tx_tune_preamble.load();
    // The tune preamble goes out once per frequency, and on every TUNE.
    const bool with_tune =
        p == 0 ? tune : (tune || (msg.tune_time() == 0 && !tuned_on_frequency_.load()));
    if (with_tune) {
        msg.set_tune_time(p == 0 ? 5000 : p);
        msg.set_vox_time(0);
        if (p != 0) msg.set_silence_time(tx_tune_gap.load());
        // The modem plays the tune preamble only ahead of these bursts;
        // after any other the frequency is still untuned.
        const bool played = msg.type() == ENC_MIL_STD_188_141A_ALE ||
                            msg.type() == ENC_MIL_STD_188_141A_AQC ||
                            (msg.type() == ENC_CW && msg.subtype() == EncoderMsg::TUNE);
        if (played) tuned_on_frequency_ = true;
    } else {
        msg.set_vox_time(vox_preamble.load());
    }
    if (msg.silence_time() == 0) msg.set_silence_time(silence_preamble.load());
    // An AQC-ALE answer goes out as soon as the burst it answers is
    // decoded, while the other station still holds PTT through that burst's
    // silent tail and then has to turn its transceiver round: an answer
    // keyed at once lost its first word, the address, and the handshake
    // with it.
    if (msg.type() == ENC_MIL_STD_188_141A_AQC && !with_tune &&
        msg.silence_time() < aqc_turnaround_ms)
        msg.set_silence_time(aqc_turnaround_ms);
}
