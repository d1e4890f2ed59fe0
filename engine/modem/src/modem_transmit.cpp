// The transmit thread: EncoderMsg requests from `encodermsg` become keyed
// 48 kHz audio on the sound card.
//
// Signalling (selective calls, Morse, tune tones, ALE and AQC-ALE) is made
// at 8 kHz in blocks of one second and interpolated by 6; the 110A
// transmitter makes 48 kHz itself. Every signalling request ends with a
// 200 ms silent tail carrying the end mark, after which the sound card
// reports TX_COMPLETE and the control loop unkeys. A request that stops
// early (refused by the card, aborted, its encoder failed) releases the key
// here, at once.

#include <algorithm>
#include <charconv>
#include <complex>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <locale>
#include <new>
#include <optional>
#include <sstream>
#include <vector>

#include "ale/capabilities.h"
#include "audio/dataif.h"
#include "bus/console.h"
#include "bus/log.h"
#include "bus/registry.h"
#include "encodermsg.pb.h"
#include "messagetype.pb.h"
#include "modem/modem.h"
#include "modemstatmsg.pb.h"
#include "ms110a/mil_std_188_110a_encoder.h"
#include "frequency_text.h"
#include "rational_resampler.h"
#include "speed_names.h"

namespace ulmar {

namespace {

constexpr unsigned block_samples = 8000;  // one second at 8 kHz
constexpr unsigned rate_ratio = 6;        // 8 kHz to 48 kHz
constexpr unsigned tail_samples = 9600;   // 200 ms at 48 kHz
constexpr int ale_word_ms = 392;
constexpr int aqc_address_ms = 2 * ale_word_ms;
// The link controller gives up on a transmission after this long.
constexpr int longest_burst_ms = 60000;
// Data bytes handed to the 110A transmitter at a time.
constexpr std::size_t ms110a_chunk_bytes = 64;

// The smallest count c with c x slot >= duration (0 for no duration).
int slots_for(int duration_ms, int slot_ms) {
    if (duration_ms <= 0 || slot_ms <= 0) return 0;
    return static_cast<int>((static_cast<int64_t>(duration_ms) + slot_ms - 1) / slot_ms);
}

// A selective-call address: decimal digits that fit an unsigned int.
std::optional<unsigned> decimal_address(const std::string& text) {
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) {
            return c >= '0' && c <= '9';
        })) {
        return std::nullopt;
    }
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A tune or silence block of `ms_left` milliseconds: a whole second while
// more than one is left, else the rest (computed in single precision and
// truncated).
unsigned take_second(int32_t& ms_left) {
    if (ms_left > 1000) {
        ms_left -= 1000;
        return block_samples;
    }
    const auto n = static_cast<unsigned>(static_cast<float>(ms_left) / 1000.0f * block_samples);
    ms_left = 0;
    return n;
}

}  // namespace

// The transmit thread's working state: kept from one request to the next
// so that the interpolator's filter runs on without a click while one
// keyed transmission goes on (interpolate starts it afresh for the next).
struct modem::transmit_state {
    rational_resampler interpolator{rate_ratio, 1, 0.5f, true};
    rational_resampler monitor_decimator{1, rate_ratio, 0.5f, true};
    std::vector<float> block = std::vector<float>(block_samples);
    std::vector<float> output = std::vector<float>(block_samples * rate_ratio);
    // The 110A path's working buffers, reused from block to block.
    std::vector<std::complex<float>> modulated;
    std::vector<float> audio;
    std::vector<float> monitor;
    float monitor_carry[rate_ratio] = {};
    std::size_t monitor_carry_n = 0;
    // The request in hand was cut short by the sound card's abort.
    bool cut_by_card = false;
    // The request in hand is a 110A message: cut short, it ends as failed.
    bool data_request = false;
    // The 110A message in hand: its speed, fixed at its start.
    int32_t ms110a_rate = 4;
    bool ms110a_long = true;

    // The 110A buffers are sized by the largest interleaver block so far
    // (megabytes at long interleave and low speed): they go back once the
    // request is done rather than stay with the thread for its life.
    void release_ms110a_buffers() {
        std::vector<std::complex<float>>().swap(modulated);
        std::vector<float>().swap(audio);
        std::vector<float>().swap(monitor);
    }
};

void modem::encoder_work() {
    transmit_state tx;
    while (true) {
        mailbox::encodermsg.wait();
        if (!running_) return;
        std::string entry;
        while (running_ && take_request(entry)) {
            tx.cut_by_card = false;
            tx.data_request = false;
            transmit(entry, tx);
            end_request(tx.cut_by_card);
            tx.release_ms110a_buffers();
        }
    }
}

bool modem::drop_queue_after_abort() {
    if (!tx_abort_) return false;
    int discarded = 0;
    while (!mailbox::encodermsg.empty()) {
        std::string entry;
        mailbox::encodermsg.get(entry);
        ++discarded;
    }
    bus::console_out_printf("[MODEM-ENC] ABORT: discarded %d queued encoder messages\n", discarded);
    tx_abort_ = false;
    return true;
}

bool modem::take_request(std::string& entry) {
    if (drop_queue_after_abort()) return false;
    // Taken and begun in one step: an abort that comes after the request
    // left the queue is that request's, never a flag that it outlives.
    std::lock_guard<std::mutex> lock(abort_mutex_);
    if (tx_abort_ || mailbox::encodermsg.empty()) return false;
    entry.clear();
    mailbox::encodermsg.get(entry);
    ++requests_;
    request_active_ = true;
    return true;
}

void modem::end_request(bool cut_by_card) {
    std::lock_guard<std::mutex> lock(abort_mutex_);
    request_active_ = false;
    if (abort_for_ == requests_) {
        // Its abort came, whichever way the request left.
        abort_for_ = 0;
    } else if (cut_by_card) {
        cut_by_card_ = requests_;
    } else if (cut_by_card_ != 0 && cut_by_card_ < requests_) {
        // The card's abort without one of the modem (a PTT error) is not
        // kept beyond the request after it.
        cut_by_card_ = 0;
    }
}

bool modem::abort_requested() {
    std::lock_guard<std::mutex> lock(abort_mutex_);
    return request_active_ && abort_for_ == requests_;
}

void modem::transmit(const std::string& entry, transmit_state& tx) {
    EncoderMsg msg;
    // A damaged entry goes on with whatever was read; the gates and the
    // builders refuse what does not make sense.
    msg.ParseFromString(entry);
    if (!dataif_) return;
    dataif_->start_request();
    const int type = msg.type();
    ULOG_DEBUG("[MODEM-ENC] fetched encoder msg: type=" << type << ", data=" << msg.data().size()
                                                       << " bytes, som=" << msg.som()
                                                       << ", eom=" << msg.eom());
    if (type == ENC_MIL_STD_188_110 && user_scan_mode_ && !linked_) {
        ULOG_ERROR("MS110 modem not enabled during scan mode");
        post_modem_status(MODEM_STAT_ERROR);
        return;
    }
    if (scanning_) {
        ULOG_ERROR("attempt to send message " << type << " while scanning");
        // A data client waits for its message's fate: it is told.
        if (type == ENC_MIL_STD_188_110) post_modem_status(MODEM_STAT_ERROR);
        return;
    }
    switch (type) {
    case ENC_CCIR_493_4_OPEN:
    case ENC_CCIR_493_4_CODAN:
    case ENC_CCIR_493_4_ICOM:
    case ENC_CCIR_493_4_VERTEX:
    case ENC_CCIR_493_4_QUENDAR:
        if (ccir493_4_encoder* source = build_selcall(msg)) play(msg, source, tx);
        return;
    case ENC_CW:
        if (msg.subtype() == EncoderMsg::TUNE) {
            play(msg, nullptr, tx);
        } else if (cw_tone_.encode_cw(msg.cw_wpm(), msg.from_address().c_str()) == 0) {
            play(msg, &cw_tone_, tx);
        } else {
            ULOG_DEBUG("failed to encode message!");
        }
        return;
    case ENC_MIL_STD_188_141A_ALE:
    case ENC_MIL_STD_188_141A_AQC:
        if (build_ale(msg)) play(msg, nullptr, tx);
        return;
    case ENC_AUDIO:
        play_audio(msg, tx);
        return;
    case ENC_AUDIO_DV:
        ULOG_DEBUG("ERROR: invalid message type!");
        return;
    case ENC_MIL_STD_188_110:
        send_ms110a(msg, tx);
        return;
    default:
        ULOG_DEBUG("ERROR: unknown type received!");
    }
}

ccir493_4_encoder* modem::build_selcall(const EncoderMsg& msg) {
    const int type = msg.type();
    const int subtype = msg.subtype();
    if (subtype == EncoderMsg::CCIR_493_4_SELECTIVE_REVERTIVE) {
        return selective_revertive_tone_.encode_selective_revertive() == 0
                   ? &selective_revertive_tone_
                   : nullptr;
    }
    if (subtype == EncoderMsg::CCIR_493_4_TEST_REVERTIVE) {
        return test_revertive_tone_.encode_test_revertive() == 0 ? &test_revertive_tone_ : nullptr;
    }
    const unsigned dots = static_cast<unsigned>(std::max(0, msg.preamble_len()));
    const std::string to = msg.to_address_size() > 0 ? msg.to_address(0) : std::string();
    const std::string& from = msg.from_address();
    const std::string& text = msg.message();

    int result = 0;
    if (type == ENC_CCIR_493_4_QUENDAR) {
        switch (subtype) {
        case EncoderMsg::CCIR_493_4_SELECTIVE:
            result = ccir_encoder_.encode_quendar_selcall(dots, to.c_str(), from.c_str());
            break;
        case EncoderMsg::CCIR_493_4_TEST:
            result = ccir_encoder_.encode_quendar_testcall(dots, to.c_str(), from.c_str());
            break;
        case EncoderMsg::CCIR_493_4_PAGE:
            result = ccir_encoder_.encode_quendar_pagecall(dots, to.c_str(), from.c_str(),
                                                           text.c_str(), true);
            break;
        case EncoderMsg::CCIR_493_4_PAGE_ACK:
            result = ccir_encoder_.encode_quendar_pagecall_ack(dots, to.c_str(), from.c_str());
            break;
        default:
            ULOG_DEBUG("unknown quendar subtype received!!" << subtype);
            return nullptr;
        }
    } else {
        const bool vertex = type == ENC_CCIR_493_4_VERTEX;
        const bool known =
            vertex ? (subtype == EncoderMsg::CCIR_493_4_SELECTIVE ||
                      subtype == EncoderMsg::CCIR_493_4_TEST)
                   : (subtype == EncoderMsg::CCIR_493_4_SELECTIVE ||
                      subtype == EncoderMsg::CCIR_493_4_TEST ||
                      subtype == EncoderMsg::CCIR_493_4_PAGE ||
                      subtype == EncoderMsg::CCIR_493_4_LOCATION_REQUEST ||
                      subtype == EncoderMsg::CCIR_493_4_LOCATION_RESPONSE ||
                      subtype == EncoderMsg::CCIR_493_4_EMERGENCY_LOCATION);
        if (!known) {
            if (vertex) {
                ULOG_DEBUG("unknown vertex subtype received!!");
            } else {
                ULOG_DEBUG("unknown selcall subtype received!!" << subtype);
            }
            return nullptr;
        }
        const std::optional<unsigned> to_id = decimal_address(to);
        const std::optional<unsigned> from_id = decimal_address(from);
        if (!to_id || !from_id) {
            ULOG_ERROR("selective call dropped: addresses must be decimal numbers, TO ["
                       << bus::escape_received(to) << "] FROM [" << bus::escape_received(from)
                       << "]");
            return nullptr;
        }
        switch (subtype) {
        case EncoderMsg::CCIR_493_4_SELECTIVE:
            result = vertex ? ccir_encoder_.encode_vx_selcall(dots, *to_id, *from_id)
                            : ccir_encoder_.encode_selcall(dots, *to_id, *from_id);
            break;
        case EncoderMsg::CCIR_493_4_TEST:
            result = vertex ? ccir_encoder_.encode_vx_testcall(dots, *to_id, *from_id)
                            : ccir_encoder_.encode_testcall(dots, *to_id, *from_id);
            break;
        case EncoderMsg::CCIR_493_4_PAGE:
            result = ccir_encoder_.encode_open_pagecall(dots, *to_id, *from_id, text.data(),
                                                        text.size());
            break;
        case EncoderMsg::CCIR_493_4_LOCATION_REQUEST:
            result = ccir_encoder_.encode_gpsreq(dots, *to_id, *from_id);
            break;
        case EncoderMsg::CCIR_493_4_LOCATION_RESPONSE:
            result = ccir_encoder_.encode_gpsloc(dots, *to_id, *from_id, msg.latitude(),
                                                 msg.longitude(),
                                                 static_cast<unsigned>(msg.gps_status()));
            break;
        default:  // emergency with position
            result = ccir_encoder_.encode_open_emergency_gps(
                dots, *to_id, *from_id, msg.latitude(), msg.longitude(),
                static_cast<unsigned char>(msg.gps_status() & 0xFF));
        }
    }
    if (result != 0) {
        ULOG_DEBUG("failed to encode message!");
        return nullptr;
    }
    return &ccir_encoder_;
}

bool modem::build_ale(const EncoderMsg& msg) {
    const int subtype = msg.subtype();
    const std::string to = msg.to_address_size() > 0 ? msg.to_address(0) : std::string();
    const std::string& from = msg.from_address();
    const std::string& text = msg.message();
    const int term = msg.from_word_type();
    int result = 0;

    if (msg.type() == ENC_MIL_STD_188_141A_ALE) {
        const int n = slots_for(msg.preamble_len(), ale_word_ms);
        switch (subtype) {
        case EncoderMsg::MIL_STD_188_141A_CALL:
        case EncoderMsg::MIL_STD_188_141A_AMD:
            if (subtype == EncoderMsg::MIL_STD_188_141A_AMD || !text.empty()) {
                result = ale_encoder_.encode_ale_amd_message(
                    n, term, to, from, text, msg.lqa_ber(), msg.lqa_sinad(), msg.lqa_report(),
                    msg.version_request(), msg.version_comps(), msg.version_formats(),
                    msg.caps_request(), msg.freq_select(), msg.freq_select_hz(),
                    msg.location_report(), msg.location_request(), msg.location_lat(),
                    msg.location_lon(), msg.location_airborne(), msg.respond_and_wait(),
                    msg.respond_and_wait_tc());
            } else {
                result = ale_encoder_.encode_ale_call_probe(
                    n, term, to, from, msg.lqa_ber(), msg.lqa_sinad(), msg.lqa_report(),
                    msg.version_request(), static_cast<char>(msg.version_comps()),
                    static_cast<char>(msg.version_formats()), msg.caps_request(),
                    msg.freq_select(), msg.freq_select_hz(), msg.location_report(),
                    msg.location_request(), msg.location_lat(), msg.location_lon(),
                    msg.location_airborne(), msg.respond_and_wait(), msg.respond_and_wait_tc());
            }
            break;
        case EncoderMsg::MIL_STD_188_141A_RESPONSE:
        case EncoderMsg::MIL_STD_188_141A_ACK: {
            const std::vector<std::string> all(msg.to_address().begin(), msg.to_address().end());
            const Caps& c = msg.caps();
            capabilities caps;
            caps.scan_rate = c.scan_rate();
            caps.chans_scanned = c.chans_scanned();
            caps.max_tune_time = c.max_tune_time();
            caps.turnaround_time = c.turnaround_time();
            caps.activity_timeout = c.activity_timeout();
            caps.listen_time = c.listen_time();
            caps.polling = c.polling();
            caps.lp_levels = c.lp_levels();
            caps.lp_time = c.lp_time();
            caps.ale_protos = c.ale_protos();
            caps.alqa = c.alqa();
            caps.orderwire = c.orderwire();
            caps.sched = c.sched();
            result = ale_encoder_.encode_ale_response_or_ack(
                term, all, from, msg.lqa_ber(), msg.lqa_sinad(), msg.lqa_report(),
                msg.caps_request(), msg.caps_response(), caps, msg.version_request(),
                static_cast<char>(msg.version_comps()), static_cast<char>(msg.version_formats()),
                msg.version_response(), msg.version_str(), msg.freq_select(),
                msg.freq_select_hz(), msg.location_report(), msg.location_request(),
                msg.location_lat(), msg.location_lon(), msg.location_airborne(),
                msg.respond_and_wait(), msg.respond_and_wait_tc());
            break;
        }
        case EncoderMsg::MIL_STD_188_141A_LEAVE_LINK:
            result = ale_encoder_.encode_ale_leave_link(to, from);
            break;
        case EncoderMsg::MIL_STD_188_141A_SOUND: {
            const int words = static_cast<int>((from.size() + 2) / 3);
            const int word_span = ale_word_ms * words;
            // An empty address has no span: it is sent once.
            int repeats = slots_for(msg.preamble_len(), word_span);
            if (word_span > 0 && repeats > longest_burst_ms / word_span) {
                ULOG_ERROR("sounding of " << repeats << " repeats cut to "
                                          << longest_burst_ms / word_span);
                repeats = longest_burst_ms / word_span;
            }
            result = ale_encoder_.encode_ale_sounding(term, repeats, from);
            break;
        }
        default:
            ULOG_DEBUG("ERROR: unknown ale subtype received!!");
            return false;
        }
    } else {
        int m = slots_for(msg.preamble_len(), aqc_address_ms);
        switch (subtype) {
        case EncoderMsg::MIL_STD_188_141A_CALL:
            // The call repeats the called address m + 1 times.
            if (m > longest_burst_ms / aqc_address_ms - 1) {
                ULOG_ERROR("AQC call of " << m << " scanning addresses cut to "
                                          << longest_burst_ms / aqc_address_ms - 1);
                m = longest_burst_ms / aqc_address_ms - 1;
            }
            result = ale_encoder_.encode_aqc_call_probe(m, term, to, from, msg.resource_type());
            break;
        case EncoderMsg::MIL_STD_188_141A_RESPONSE:
            result = ale_encoder_.encode_aqc_call_response(term, to, from, msg.lqa_ber(),
                                                           msg.lqa_sinad());
            break;
        case EncoderMsg::MIL_STD_188_141A_ACK:
            result = ale_encoder_.encode_aqc_ack(term, from, msg.lqa_ber(), msg.lqa_sinad());
            break;
        case EncoderMsg::MIL_STD_188_141A_INLINK_ACK:
            result = ale_encoder_.encode_aqc_inlink_ack(from);
            break;
        case EncoderMsg::MIL_STD_188_141A_INLINK_NAK:
            result = ale_encoder_.encode_aqc_inlink_nak(from);
            break;
        case EncoderMsg::MIL_STD_188_141A_LEAVE_LINK:
            result = ale_encoder_.encode_aqc_inlink_leave_link(from);
            break;
        case EncoderMsg::MIL_STD_188_141A_DTM:
            result = ale_encoder_.encode_aqc_dtm_message(
                from, text, static_cast<unsigned>(msg.dtm_block()), msg.dtm_zero_length(),
                msg.dtm_arq(), msg.dtm_tis());
            break;
        case EncoderMsg::MIL_STD_188_141A_SOUND:
            result = ale_encoder_.encode_aqc_sounding(m, from);
            break;
        default:
            ULOG_DEBUG("ERROR: unknown aqc subtype received!!" << subtype);
            return false;
        }
    }
    if (result != 0) {
        ULOG_DEBUG("failed to encode message!");
        return false;
    }
    return true;
}

bool modem::wait_for_key_of_own_kind(std::unique_lock<std::mutex>& lock, bool data) {
    // The link controller's watchdog counts its own burst from its keying,
    // and a data client's message is timed by its own key: a burst that
    // joined a message's key would be charged to neither.
    for (;;) {
        const uint64_t seen = key_events_.load();
        if (!running_ || abort_requested()) return false;
        if (!(ptt_active_ && !release_failed_ && key_on_card_ && key_carries_110a_ != data)) {
            return true;
        }
        lock.unlock();
        {
            std::unique_lock<std::mutex> wait(key_wait_mutex_);
            key_event_.wait(wait, [&] { return key_events_.load() != seen; });
        }
        lock.lock();
    }
}

modem::keyed_write_result modem::keyed_write(const float* samples, std::size_t n, bool eom,
                                             bool tune, bool data,
                                             const std::function<void(bool)>& before_write) {
    for (;;) {
        uint64_t number;
        bool continuing;
        bool keyed_now = false;
        {
            std::unique_lock<std::mutex> lock(ptt_mutex_);
            if (!wait_for_key_of_own_kind(lock, data)) return keyed_write_result::cancelled;
            const bool keyed = ptt_active_ && !release_failed_;
            // A key with nothing of its own on the card yet: this write
            // starts its transmission.
            continuing = keyed && key_on_card_;
            if (!keyed) {
                if (!key_transmitter(tune, data)) return keyed_write_result::not_keyed;
                keyed_now = true;
            }
            if (!continuing) key_carries_110a_ = data;
            number = keyed_transmission_;
        }
        if (keyed_now && abort_requested()) {
            // The abort came while the radio keyed: its release may follow
            // at once, so nothing is written under this key.
            release_transmission(number, data ? 0 : MODEM_STAT_PTT_OFF);
            return keyed_write_result::cancelled;
        }
        if (before_write) before_write(keyed_now);
        int written;
        if (continuing) {
            written = dataif_->write_continuing(samples, n, eom);
        } else {
            dataif_->number_transmission(number);
            if (data) dataif_->mark_data_transmission(number);
            written = dataif_->write(samples, n, eom);
        }
        if (written == dataif::played_out) {
            // The card has played out what was keyed (a fresh write too,
            // when it had to wait for room): that transmission is over, its
            // end report may come late or, for a key whose samples never
            // reached the card, not at all. Its key goes now, and the
            // samples are written again under a fresh one.
            release_transmission(number, MODEM_STAT_PTT_OFF);
            continue;
        }
        if (written == dataif::aborted) return keyed_write_result::aborted;
        if (written < 0 || static_cast<std::size_t>(written) != n) {
            return keyed_write_result::refused;
        }
        if (!continuing) {
            std::lock_guard<std::mutex> lock(ptt_mutex_);
            if (ptt_active_ && keyed_transmission_ == number) key_on_card_ = true;
        }
        return keyed_write_result::written;
    }
}

void modem::interpolate(const float* samples, unsigned n, transmit_state& tx) {
    bool continuing;
    {
        std::lock_guard<std::mutex> lock(ptt_mutex_);
        continuing = ptt_active_ && !release_failed_ && key_on_card_;
    }
    // The filter still holds the last 1.5 ms of the transmission before,
    // which would otherwise open this one.
    if (!continuing) tx.interpolator.reset();
    tx.interpolator.run(samples, n, tx.output.data());
}

modem::keyed_write_result modem::send_block(const float* samples, unsigned n, bool tune,
                                            transmit_state& tx) {
    interpolate(samples, n, tx);
    const keyed_write_result result =
        keyed_write(tx.output.data(), static_cast<std::size_t>(n) * rate_ratio, false, tune, false);
    if (result == keyed_write_result::written) tx_monitor_push(samples, n);
    return result;
}

void modem::release_transmission(uint64_t number, int status) {
    std::lock_guard<std::mutex> lock(ptt_mutex_);
    if (!ptt_active_ || (number != 0 && keyed_transmission_ != number)) return;
    const bool unkeyed = catctrl_ptt_off() == 0;
    note_release(unkeyed, keyed_transmission_);
    if (!unkeyed) {
        ULOG_ERROR("FATAL: PTT OFF FAILED!");
        post_modem_status(MODEM_STAT_ERROR);
        return;
    }
    if (status != 0) post_modem_status(status);
}

void modem::cut_short(cut_reason why, bool on_card, transmit_state& tx) {
    const int released = tx.data_request ? MODEM_STAT_ERROR : MODEM_STAT_PTT_OFF;
    switch (why) {
    case cut_reason::refused:
        ULOG_ERROR("sound card refused the transmission: releasing PTT");
        release_transmission(0, 0);
        post_modem_status(MODEM_STAT_ERROR);
        return;
    case cut_reason::card_aborted:
        tx.cut_by_card = true;
        ULOG_INFO("transmit request aborted");
        release_transmission(0, released);
        return;
    case cut_reason::aborted:
        ULOG_INFO("transmit request aborted");
        break;
    case cut_reason::failed:
        break;
    }
    if (!on_card) {
        // Nothing of it reached the card: a key still up belongs to the
        // transmission before, which ends as it would have.
        if (why == cut_reason::failed || tx.data_request) post_modem_status(MODEM_STAT_ERROR);
        return;
    }
    // What it queued must not play on after the key is released.
    dataif_->abort_request();
    release_transmission(0, why == cut_reason::aborted ? released : 0);
    if (why == cut_reason::failed) post_modem_status(MODEM_STAT_ERROR);
}

bool modem::ended_by_card(keyed_write_result result, transmit_state& tx) {
    if (result == keyed_write_result::refused) {
        cut_short(cut_reason::refused, true, tx);
    } else if (result == keyed_write_result::aborted) {
        cut_short(cut_reason::card_aborted, true, tx);
    } else {
        return false;
    }
    return true;
}

modem::keyed_write_result modem::write_tail(bool wrote, transmit_state& tx) {
    std::fill_n(tx.output.data(), tail_samples, 0.0f);
    uint64_t playing = 0;
    {
        // Not even the silent tail joins a transmission of the other kind:
        // its end report would stand for this request's end.
        std::unique_lock<std::mutex> lock(ptt_mutex_);
        if (!wait_for_key_of_own_kind(lock, tx.data_request)) return keyed_write_result::cancelled;
        if (ptt_active_ && !release_failed_ && key_on_card_) playing = keyed_transmission_;
    }
    if (playing != 0) {
        const int written = dataif_->write_continuing(tx.output.data(), tail_samples, true);
        if (written == dataif::aborted) return keyed_write_result::aborted;
        if (written != dataif::played_out) {
            return written >= 0 ? keyed_write_result::written : keyed_write_result::refused;
        }
        // Already played out: its end is reported (and a tail written
        // after it would go out unkeyed). The key goes now.
        release_transmission(playing, MODEM_STAT_PTT_OFF);
        if (wrote) return keyed_write_result::written;
    } else if (wrote) {
        // The key of this request's samples went already (its PTT off was
        // refused): their end is reported without a tail.
        return keyed_write_result::written;
    }
    // Nothing of this request went out: its tail alone, unkeyed, so that
    // the end of the request is reported all the same.
    uint64_t number;
    {
        std::lock_guard<std::mutex> lock(ptt_mutex_);
        number = ++transmissions_;
    }
    dataif_->number_transmission(number);
    const int written = dataif_->write(tx.output.data(), tail_samples, true);
    if (written == dataif::aborted) return keyed_write_result::aborted;
    return written >= 0 ? keyed_write_result::written : keyed_write_result::refused;
}

void modem::play(const EncoderMsg& msg, ccir493_4_encoder* source, transmit_state& tx) {
    const bool ale = msg.type() == ENC_MIL_STD_188_141A_ALE || msg.type() == ENC_MIL_STD_188_141A_AQC;
    const bool tune_only = msg.type() == ENC_CW && msg.subtype() == EncoderMsg::TUNE;
    int32_t tune_ms = (ale || tune_only) ? msg.tune_time() : 0;
    int32_t vox_ms = ale ? msg.vox_time() : 0;
    int32_t silence_ms = ale ? msg.silence_time() : 0;
    bool tune = false;
    bool wrote = false;  // samples of this request are on the card
    float* block = tx.block.data();

    while (true) {
        if (abort_requested()) {
            cut_short(cut_reason::aborted, wrote, tx);
            drain_encoder_log();
            return;
        }
        unsigned n = 0;
        if (tune_ms > 0) {
            n = take_second(tune_ms);
            tune_tone_.encode_test_tone(block, n);
            tune = true;
            vox_ms = 0;  // no VOX tone after a tune
        } else if (silence_ms > 0) {
            n = take_second(silence_ms);
            std::fill_n(block, n, 0.0f);
        } else if (vox_ms > 0) {
            // A VOX tone is never longer than one second.
            n = std::min(block_samples, static_cast<unsigned>(static_cast<float>(vox_ms) /
                                                              1000.0f * block_samples));
            vox_ms = 0;
            tune_tone_.encode_test_tone(block, n);
        } else if (ale) {
            n = static_cast<unsigned>(std::max(0, ale_encoder_.work(block, block_samples)));
        } else if (source) {
            n = static_cast<unsigned>(std::max(0, source->work(block, block_samples)));
        }
        if (n == 0) break;
        const keyed_write_result sent = send_block(block, n, tune, tx);
        if (sent == keyed_write_result::cancelled) {
            cut_short(cut_reason::aborted, wrote, tx);
            drain_encoder_log();
            return;
        }
        if (ended_by_card(sent, tx)) {
            drain_encoder_log();
            return;
        }
        // Not keyed: this block is lost, keying is tried again for the next.
        wrote = wrote || sent == keyed_write_result::written;
    }
    const keyed_write_result tail = write_tail(wrote, tx);
    if (tail == keyed_write_result::cancelled) {
        cut_short(cut_reason::aborted, wrote, tx);
    } else {
        ended_by_card(tail, tx);
    }
    drain_encoder_log();
}

void modem::play_audio(const EncoderMsg& msg, transmit_state& tx) {
    const std::string& data = msg.data();
    const std::size_t total = data.size() / sizeof(float);
    if (total == 0) {
        // Less than one sample: nothing to key for. A key without samples
        // would have no end report to release it.
        if (!data.empty()) ULOG_DEBUG("raw audio of " << data.size() << " bytes holds no sample");
        return;
    }
    bool wrote = false;
    for (std::size_t done = 0; done < total;) {
        if (abort_requested()) {
            cut_short(cut_reason::aborted, wrote, tx);
            return;
        }
        const unsigned n = static_cast<unsigned>(std::min<std::size_t>(block_samples, total - done));
        std::memcpy(tx.block.data(), data.data() + done * sizeof(float), n * sizeof(float));
        done += n;
        interpolate(tx.block.data(), n, tx);
        const bool last = done == total;
        const keyed_write_result sent =
            keyed_write(tx.output.data(), static_cast<std::size_t>(n) * rate_ratio,
                        last && msg.eom(), false, false);
        if (sent == keyed_write_result::cancelled) {
            cut_short(cut_reason::aborted, wrote, tx);
            return;
        }
        if (sent == keyed_write_result::not_keyed || ended_by_card(sent, tx)) return;
        wrote = true;
        tx_monitor_push(tx.block.data(), n);
    }
}

void modem::send_ms110a(const EncoderMsg& msg, transmit_state& tx) {
    tx.data_request = true;
    if (!ms110a_enable_ || !ms110_encoder_) {
        ULOG_ERROR("MS110 modem is not enabled");
        post_modem_status(MODEM_STAT_ERROR);
        return;
    }
    if (msg.som()) {
        // A message goes at the speed its client chose with it: the
        // setting's change may still be on its way to this thread (a
        // 1200L message sent at the 75 bit/s before it held the
        // transmitter keyed for minutes).
        tx.ms110a_rate = ms110a_tx_rate_;
        tx.ms110a_long = ms110a_tx_long_;
        const std::optional<speed_name> own = find_speed(msg.ms110a_speed());
        if (own && own->rate_index != 0) {
            tx.ms110a_rate = own->rate_index;
            tx.ms110a_long = own->long_interleave;
        } else if (!msg.ms110a_speed().empty()) {
            ULOG_ERROR("INVALID MODEM SPEED " << bus::escape_received(msg.ms110a_speed())
                                              << " in a message: sent at the set speed");
        }
    }
    const int32_t rate = tx.ms110a_rate;
    const bool long_interleave = tx.ms110a_long;
    if (msg.som()) {
        // The transmitter's filters and carrier keep their state across
        // init; a fresh one starts the message without the last burst's
        // filter tail. Only this thread uses it.
        ms110_encoder_ = std::make_unique<mil_std_188_110a_encoder>();
        ULOG_DEBUG("[MODEM-ENC] calling ms110_encoder_->init()");
        ms110_encoder_->init(ms110a_data_mode_, rate, long_interleave, true, true);
        ULOG_DEBUG("[MODEM-ENC] ms110_encoder_->init() done");
    }
    ULOG_DEBUG("[MODEM-ENC] calling ms110_encoder_->run(eom=" << msg.eom() << ", "
                                                               << msg.data().size() << " bytes)");
    bool keyed = false;
    try {
        if (!stream_ms110a(msg, rate, long_interleave, keyed, tx)) return;
    } catch (const std::bad_alloc&) {
        // The message is lost; the modem goes on with the next request.
        ULOG_ERROR("MS110 message dropped: out of memory");
        cut_short(cut_reason::failed, keyed, tx);
        return;
    }
    ULOG_DEBUG("[MODEM-ENC] audio push done, flushing silence");
    // The message's own key is up: its tail never waits.
    if (ended_by_card(write_tail(true, tx), tx)) return;
    ULOG_DEBUG("[MODEM-ENC] AUDIO PUSHED TO SINK");
}

bool modem::stream_ms110a(const EncoderMsg& msg, int32_t rate, bool long_interleave, bool& keyed,
                          transmit_state& tx) {
    const std::string& data = msg.data();
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    bool announced = false;
    const auto before_write = [&](bool keyed_now) {
        if (keyed_now) {
            ULOG_DEBUG("[MODEM-ENC] catctrl_ptt_on() done");
            post_modem_status(MODEM_STAT_PTT_ON);
        }
        if (announced) return;
        announced = true;
        ULOG_INFO("MIL-STD-188-110: sending " << data.size() << " bytes");
        ModemStatMsg sending;
        sending.set_type(MODEM_STAT_SENDING);
        sending.set_rate_code(rate);
        sending.set_long_interleave(long_interleave);
        post_data_modem_event(sending);
    };
    tx.monitor_carry_n = 0;
    std::size_t offset = 0;
    std::size_t produced = 0;
    do {
        // A chunk at a time, so that the audio held at once does not grow
        // with the message: the transmitter hands out whole interleaver
        // blocks, and the sound card's write paces the loop.
        if (abort_requested()) {
            cut_short(cut_reason::aborted, keyed, tx);
            return false;
        }
        const std::size_t n = std::min(ms110a_chunk_bytes, data.size() - offset);
        const bool last = offset + n == data.size();
        tx.modulated.clear();
        const int result = ms110_encoder_->run(last && msg.eom(), bytes + offset,
                                               static_cast<int>(n), tx.modulated);
        offset += n;
        if (result != 0) {
            ULOG_ERROR("MS110 encoder run() failed with " << result);
            cut_short(cut_reason::failed, keyed, tx);
            return false;
        }
        if (tx.modulated.empty()) continue;
        tx.audio.resize(tx.modulated.size());
        std::transform(tx.modulated.begin(), tx.modulated.end(), tx.audio.begin(),
                       [](const std::complex<float>& s) { return s.real(); });
        if (!ptt_active_ && !keyed) ULOG_DEBUG("[MODEM-ENC] PTT is off, calling catctrl_ptt_on()");
        ULOG_DEBUG("[MODEM-ENC] pushing " << tx.audio.size() << " samples to audio sink");
        const keyed_write_result sent = keyed_write(tx.audio.data(), tx.audio.size(),
                                                    last && msg.eom(), false, true, before_write);
        switch (sent) {
        case keyed_write_result::cancelled:
            cut_short(cut_reason::aborted, keyed, tx);
            return false;
        case keyed_write_result::not_keyed:
            ULOG_ERROR("PTT on failed for MS110 modem");
            post_modem_status(MODEM_STAT_ERROR);
            return false;
        case keyed_write_result::refused:
        case keyed_write_result::aborted:
            bus::console_out_printf("*** MODEM BUFFER WAS ABORTED ***\n");
            ended_by_card(sent, tx);
            return false;
        case keyed_write_result::written:
            break;
        }
        keyed = true;
        produced += tx.audio.size();
        push_ms110a_monitor(tx);
    } while (offset < data.size());
    if (produced == 0) {
        ULOG_WARNING("MS110 encoder produced no data");
        return false;
    }
    return true;
}

void modem::push_ms110a_monitor(transmit_state& tx) {
    // The 8 kHz copy: six 48 kHz samples make one, across the blocks of a
    // message.
    const float* in = tx.audio.data();
    std::size_t left = tx.audio.size();
    while (tx.monitor_carry_n > 0 && tx.monitor_carry_n < rate_ratio && left > 0) {
        tx.monitor_carry[tx.monitor_carry_n++] = *in++;
        --left;
    }
    if (tx.monitor_carry_n == rate_ratio) {
        float one = 0.0f;
        tx.monitor_decimator.run(tx.monitor_carry, 1, &one);
        tx_monitor_push(&one, 1);
        tx.monitor_carry_n = 0;
    }
    const std::size_t whole = left / rate_ratio;
    if (whole > 0) {
        tx.monitor.resize(whole);
        tx.monitor_decimator.run(in, static_cast<unsigned>(whole), tx.monitor.data());
        tx_monitor_push(tx.monitor.data(), whole);
    }
    for (std::size_t i = whole * rate_ratio; i < left; ++i) tx.monitor_carry[tx.monitor_carry_n++] = in[i];
}

void modem::drain_encoder_log() {
    const std::string prefix = frequency_prefix(frequency_);
    for (std::deque<std::string>* lines : {&ccir_encoder_.log_queue, &ale_encoder_.tx_texts}) {
        while (!lines->empty()) {
            // Message text typed by the operator may hold line ends.
            bus::post_plain_log_line(prefix + bus::escape_received(lines->front()));
            lines->pop_front();
        }
    }
}

}  // namespace ulmar
