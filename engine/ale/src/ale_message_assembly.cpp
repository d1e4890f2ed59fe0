// ALE message assembly: turns the received words into decoded messages when
// a 141A transmission ends, and follows AQC-ALE transmissions word by word.

#include <algorithm>
#include <cstdio>
#include <utility>

#include "ale/ale_word.h"
#include "ale/mil_std_188_141a_decoder.h"
#include "aqc_words.h"
#include "bus/log.h"
#include "bus/timer.h"

namespace {

// A frequency as the activity lines show it: fixed notation, no decimals.
std::string frequency_text(double hz) {
    char text[64];
    // Rounds to whole hertz, so 7102000.4 becomes "7102000"; a value too long for the buffer is
    // cut to 63 characters rather than overrunning it.
    std::snprintf(text, sizeof text, "%.0f", hz);
    return text;
}

}  // namespace

// Translates what demod() reports into the caller's result. A 1 closes an AQC-ALE message, -1
// closes a 141A transmission or discards a refused AQC one, and -7 comes back as 7. aqc_refused_
// is cleared before demod() because follow_aqc_word() may set it during that call, and only this
// flag tells the two kinds of -1 apart.
int mil_std_188_141a_decoder::work(const float* samples, const double* tags, int n) {
    assembly_.time = 0;
    aqc_refused_ = false;
    const int result = demod(samples, tags, n);
    switch (result) {
    case 2:
    case 4:
        assembly_.frequency = detect_frequency;
        // The frequency is stored even when it is zero, but the caller then sees 0 instead of the
        // detection.
        return detect_frequency == 0 ? 0 : result;
    case -7:
        assembly_.frequency = detect_frequency;
        return 7;
    case 1:
        return close_aqc_transmission();
    case -1:
        return aqc_refused_ ? drop_refused_aqc_transmission() : close_transmission();
    default:
        return 0;
    }
}

int mil_std_188_141a_decoder::close_transmission() {
    if (assembly_.call_mode == 2) {
        // An AQC-ALE call that never completed.
        rx_word_buffer_.clear();
        reset_message();
        return 0;
    }
    // Both averages go into assembly_ before the loop, since make_record() copies them into each
    // record and clear_message_state() carries them over to the next one.
    compute_average_sinad();
    assembly_.ber = mean_word_disagreements();

    // Every pass either consumes words or drops the front one, so the loop
    // ends; a decoder that claims success without consuming anything ends
    // its repetition rather than spinning.
    while (!rx_word_buffer_.empty()) {
        const std::size_t size_before = rx_word_buffer_.size();

        for (;;) {
            const std::size_t size = rx_word_buffer_.size();
            if (!decode_ale_to_address() || rx_word_buffer_.size() == size) break;
        }
        for (;;) {
            const std::size_t size = rx_word_buffer_.size();
            // The results are summed rather than joined with ||, so each of these decoders gets
            // its turn in a pass even after an earlier one has succeeded.
            int handled = 0;
            handled += decode_ale_quick_id_address();
            handled += decode_ale_lqa_word();
            handled += decode_ale_freq_select_cmd();
            handled += decode_ale_one_minute_location_cmd();
            handled += decode_ale_sched_word();
            handled += decode_ale_version_cmd();
            bool again = handled != 0;
            // An AMD text may directly follow the caps command, so it is tried at once. Its result
            // does not matter here, because the caps command alone earns another pass.
            if (decode_ale_caps_cmd()) {
                decode_ale_amd_message();
                again = true;
            } else if (decode_ale_amd_message()) {
                again = true;
            }
            if (!again || rx_word_buffer_.size() == size) break;
        }
        decode_ale_from_address();

        if (rx_word_buffer_.size() == size_before) {
            rx_word_buffer_.pop_front();  // a word no decoder wants
            continue;
        }
        // Words were consumed but no sender is known yet. What has been gathered stays in
        // assembly_ for the next pass, and no record is made without a from address.
        if (assembly_.from_address.empty()) continue;
        // A sounding counts the words it took, its repetitions included.
        const bool sounding = assembly_.to_addresses.empty() && (call_type_ == ale::TWAS || call_type_ == ale::TIS);
        const auto words_taken = static_cast<std::int32_t>(size_before - rx_word_buffer_.size());
        // Only TWAS is folded into an earlier record with the same sender; repeated TIS calls get
        // records of their own. If the first TWAS sounding took 3 words and its repetition takes 3
        // more, one record remains with a count of 6.
        const auto repeated_sounding =
            call_type_ != ale::TWAS
                ? rx_messages.end()
                : std::find_if(rx_messages.begin(), rx_messages.end(), [this](const ale_message& m) {
                      return m.call_type == ale::TWAS && m.from_address == assembly_.from_address;
                  });
        if (repeated_sounding != rx_messages.end()) {
            if (sounding) repeated_sounding->sounding_word_count += words_taken;
            continue;
        }
        // The record must be taken before the state is cleared, as it is a copy of assembly_.
        rx_messages.push_back(make_record(false));
        if (sounding) rx_messages.back().sounding_word_count = words_taken;
        clear_message_state();
    }
    rx_word_buffer_.clear();
    // Without a single record the transmission counts as failed. rx_messages is not emptied here,
    // so the records stay available after the return.
    return rx_messages.empty() ? -1 : 1;
}

// reset_message() empties rx_texts along with everything else, so the lines are moved out first
// and put back afterwards.
int mil_std_188_141a_decoder::drop_refused_aqc_transmission() {
    aqc_refused_ = false;
    // Its activity lines say why; the modem logs them with the abort.
    std::deque<std::string> texts = std::move(rx_texts);
    rx_word_buffer_.clear();
    reset_message();
    rx_texts = std::move(texts);
    return -1;
}

// Adds exactly one record, whether or not the DTM decoded. assembly_ and rx_texts are left as they
// are; only the buffer, the preamble counts and the DTM progress are cleared.
int mil_std_188_141a_decoder::close_aqc_transmission() {
    compute_average_sinad();
    assembly_.ber = mean_word_disagreements();
    num_cmd_preambles_ = 0;
    num_to_preambles_ = 0;
    rx_word_buffer_.clear();
    // The saved DTM words and their FCS are dropped only once the block is acknowledged. With
    // nak_this set, or with neither flag set, they survive into the next transmission.
    if (assembly_.ack_this && !assembly_.nak_this) {
        dtm_saved_words_.clear();
        dtm_last_fcs_ = 0;
    }
    aqc_message_ = false;
    dtm_block_size_ = 0;
    dtm_fcs_present_ = false;
    rx_messages.push_back(make_record(true));
    return 1;
}

ale_message mil_std_188_141a_decoder::make_record(bool aqc) const {
    ale_message record = assembly_;
    record.call_type = call_type_;
    if (aqc) {
        // An AQC-ALE transmission carries none of the 141A commands.
        const ale_message fresh;
        // The values come from a default-constructed message, so they follow the defaults of
        // ale_message. A new field for a 141A command has to be added to this list, or stale data
        // would show up in AQC records.
        record.version_valid = fresh.version_valid;
        record.version_spare = fresh.version_spare;
        record.version_comps = fresh.version_comps;
        record.version_formats = fresh.version_formats;
        record.version_in_amd = fresh.version_in_amd;
        record.caps_query = fresh.caps_query;
        record.caps_valid = fresh.caps_valid;
        record.caps = fresh.caps;
        record.meetme_date_flag = fresh.meetme_date_flag;
        record.meetme_date = fresh.meetme_date;
        record.meetme_time_flag = fresh.meetme_time_flag;
        record.meetme_time = fresh.meetme_time;
        record.meetme_freq_flag = fresh.meetme_freq_flag;
        record.meetme_freq = fresh.meetme_freq;
        record.freq_select_valid = fresh.freq_select_valid;
        record.freq_select_hz = fresh.freq_select_hz;
        record.location_req = fresh.location_req;
        record.latitude = fresh.latitude;
        record.longitude = fresh.longitude;
        record.location_valid = fresh.location_valid;
        record.location_abn = fresh.location_abn;
        record.resp_wait_valid = fresh.resp_wait_valid;
        record.resp_wait_tc = fresh.resp_wait_tc;
    } else {
        // clear_message_state() deliberately keeps dtm_values, so a 141A record has to shed them
        // here.
        record.dtm_values = {};
    }
    std::int32_t seconds = 0;
    std::int32_t microseconds = 0;
    wall_clock_now(seconds, microseconds);
    // Whole seconds and the fraction are joined: 12 s and 250000 microseconds add up to 12.25.
    record.time = seconds + microseconds * 1e-6;
    return record;
}

std::int32_t mil_std_188_141a_decoder::mean_word_disagreements() const {
    // The fraction is dropped, so 7 disagreements over 2 words give 3; with no words counted the
    // result is 0 instead of a division by zero.
    return word_count_ > 0 ? disagreement_sum_ / word_count_ : 0;
}

// Starts the next message within the same transmission: the signal figures and the DTM data
// survive, the rest of assembly_ returns to its defaults. call_type_, the word counters and the
// queues are not touched.
void mil_std_188_141a_decoder::clear_message_state() {
    const ale_message kept = std::move(assembly_);
    assembly_ = ale_message{};
    assembly_.ber = kept.ber;
    assembly_.sinad = kept.sinad;
    assembly_.frequency = kept.frequency;
    assembly_.dtm_null = kept.dtm_null;
    assembly_.dtm_values = kept.dtm_values;
    dtm_block_size_ = 0;
    dtm_words_expected_ = 0;
    num_cmd_preambles_ = 0;
    num_to_preambles_ = 0;
    aqc_message_ = false;
    twas_tis_count_ = 0;
}

void mil_std_188_141a_decoder::reset_message() {
    clear_message_state();
    // Wipes the fields that clear_message_state() has just carried over. rx_word_buffer_ is not
    // emptied by this method; its callers here do that themselves.
    assembly_ = ale_message{};
    rx_texts.clear();
    word_count_ = 0;
    disagreement_sum_ = 0;
    rx_messages.clear();
    words_to_take_.clear();
    drop_sync();
}

void mil_std_188_141a_decoder::display_message_info() {
    for (const std::string& to : assembly_.to_addresses) {
        ULOG_DEBUG("TARGET: " << bus::escape_received(to));
    }
    ULOG_DEBUG("source: " << bus::escape_received(assembly_.from_address));
    ULOG_DEBUG("source type: " << assembly_.from_address_type);
    ULOG_DEBUG("message type: " << assembly_.message_type);
    ULOG_DEBUG("message: " << bus::escape_received(assembly_.message));
    ULOG_DEBUG("transaction code: " << assembly_.transaction_code);
    ULOG_DEBUG("inlink resource: " << assembly_.inlink_resource);
    ULOG_DEBUG("ack this: " << assembly_.ack_this);
    ULOG_DEBUG("nak this: " << assembly_.nak_this);
    ULOG_DEBUG("num_cmd_preambles_: " << num_cmd_preambles_);
    ULOG_DEBUG("num_to_preambles_: " << num_to_preambles_);
    ULOG_DEBUG("dtm_block_size_: " << dtm_block_size_);
    ULOG_DEBUG("got ack: " << assembly_.got_ack);
    ULOG_DEBUG("got nak: " << assembly_.got_nak);
    ULOG_DEBUG("im inlink: " << assembly_.in_link);
    ULOG_DEBUG("got link: " << assembly_.got_link);
    ULOG_DEBUG("got link terminate: " << assembly_.got_link_terminate);
    ULOG_DEBUG("ber: " << assembly_.ber);
}

void mil_std_188_141a_decoder::queue_text(std::string line) {
    constexpr std::size_t most = 4096;
    // Drops the oldest line when the queue is full, so the 4097th line pushes out the first and
    // memory stays bounded.
    if (rx_texts.size() >= most) rx_texts.pop_front();
    rx_texts.push_back(std::move(line));
}

void mil_std_188_141a_decoder::append_text(const std::string& text) {
    queue_text("[FRQ " + frequency_text(assembly_.frequency) + "][MIL-STD-188-141B ALE]: " + text);
}

void mil_std_188_141a_decoder::append_aqc_text(const std::string& text) {
    queue_text("[FRQ " + frequency_text(assembly_.frequency) + "][MIL-STD-188-141B AQC]: " + text);
}

// Run after every received word. While an AQC-ALE message is open it
// watches for the DTM header and the closing CRC word; otherwise it looks
// for the AQC-ALE addresses, whose INLINK transaction code says what the
// transmission is. A value ends demod() with it.
std::optional<int> mil_std_188_141a_decoder::follow_aqc_word(int result) {
    // Gives up the buffered words and closes the open message, but leaves assembly_ intact so that
    // a record can still be made from it.
    auto abandon = [this] {
        rx_word_buffer_.clear();
        aqc_message_ = false;
    };

    // The flag was set by an earlier word, once the addresses and transaction code were known.
    // Returning nullopt from here on means that more words are needed.
    if (aqc_message_) {
        if (assembly_.transaction_code == 6) {
            ULOG_DEBUG("AQC control messages not supported yet");
            abandon();
            return result;
        }
        if (assembly_.transaction_code != 1) {
            append_text("unknown transation code, aborting decode");
            abandon();
            return result;
        }
        // The word just received must already be in the buffer, since back() on an empty one is
        // undefined.
        const auto word = static_cast<std::uint32_t>(rx_word_buffer_.back());
        if (ale::type_of(word) != ale::CMD) return std::nullopt;
        const char command = ale::char_of(word, 0);

        // The first character shares its two low bits with the top of the 16-bit CRC, so four
        // characters can open this word: a CRC of 0xC123 gives '{', one of 0x0123 gives 'x'. The
        // count keeps an earlier command from being taken for the CRC: with two CMD words, the
        // first lowers it to 1 and the second may close the message.
        if (num_cmd_preambles_ <= 1 && command >= 'x' && command <= '{') {
            ULOG_DEBUG("got the terminating CRC...");
            append_text("AQC CRC FCS 0x" + ale::aqc::crc_text(static_cast<std::uint16_t>(word & 0xFFFF)));
            dtm_fcs_present_ = true;
            // The decoder runs only if a DTM header was seen. The text is built afterwards so that
            // it shows the message as the decoder left it.
            const bool decoded = assembly_.message_type == "DTM" && decode_aqc_dtm_message();
            const std::string text = "DTM " + bus::escape_received(assembly_.message);
            if (!decoded) {
                append_text(text + " (FCS ERROR)");
            } else {
                // A decoder that succeeds can still have set nak_this, which is reported apart
                // from an outright failure.
                append_text(text + (assembly_.nak_this ? " (FCS ERR)" : " (FCS OK)"));
            }
            abandon();
            return 1;
        }
        if (num_cmd_preambles_ >= 2) {
            if (command == 'd') {
                // Ten bits can hold 0 to 1023, but sizes above 351 end the message. Zero is
                // accepted: it marks a DTM NULL and still goes on as a DTM of size 0.
                const int size = static_cast<int>(word & 0x3FF);
                if (size > 351) {
                    ULOG_WARNING("invalid DTM block size: " << size);
                    dtm_block_size_ = 0;
                    dtm_words_expected_ = 0;
                    abandon();
                    return result;
                }
                if (size == 0) {
                    ULOG_DEBUG("Received DTM NULL");
                    assembly_.dtm_null = true;
                }
                ULOG_DEBUG("GOT DTM Command word, block size: " << size);
                dtm_block_size_ = size;
                dtm_words_expected_ = size;
                assembly_.message_type = "DTM";
                append_text("DTM block size: " + std::to_string(size));
            }
            // Counts down for each CMD word handled here, whether or not it was a DTM header, to
            // bring the CRC check above into reach.
            --num_cmd_preambles_;
        }
        return std::nullopt;
    }

    decode_aqc_to_address();
    decode_aqc_from_address();
    // Until the sender is known the words stay buffered and both address decoders are tried again
    // on the next word.
    if (assembly_.from_address.empty()) return std::nullopt;

    switch (call_type_) {
    case ale::TIS:
        ULOG_DEBUG("call_type_ is TIS");
        // Such a call is complete with its addresses. In other modes the words stay buffered for
        // close_transmission() to decode.
        if (assembly_.call_mode == 2) {
            ULOG_DEBUG("call_mode is AQC");
            rx_word_buffer_.clear();
            return 1;
        }
        break;
    case ale::TWAS:
        if (assembly_.call_mode == 2) {
            rx_word_buffer_.clear();
            return 1;
        }
        break;
    case ale::INLINK:
        ULOG_DEBUG("Receiving message with transaction code: 0x" << std::hex << assembly_.transaction_code);
        switch (assembly_.transaction_code) {
        case 1:
            ULOG_DEBUG("transaction code is MS141A, expecting to terminate with CRC");
            aqc_message_ = true;
            break;
        case 2:
            assembly_.got_ack = true;
            rx_word_buffer_.clear();
            return 1;
        case 3:
            assembly_.got_nak = true;
            rx_word_buffer_.clear();
            return 1;
        case 4:
            ULOG_DEBUG("Got Directed Link Termintion.");
            assembly_.got_link_terminate = true;
            rx_word_buffer_.clear();
            return 1;
        case 5:
            ULOG_DEBUG("operator ack/nak not implemented");
            rx_word_buffer_.clear();
            // Without this flag work() would treat the -1 as an ordinary end of transmission and
            // run the 141A decoders instead of discarding the call.
            aqc_refused_ = true;
            return -1;
        case 6:
            aqc_message_ = true;
            break;
        default:
            append_text("unknown transationcode, aborting decode");
            rx_word_buffer_.clear();
            aqc_refused_ = true;
            return -1;
        }
        break;
    default:
        break;
    }
    return std::nullopt;
}

// A DTM block whose words stopped coming: decode what arrived.
int mil_std_188_141a_decoder::finish_dtm_block() {
    // The decoder's verdict is ignored and no activity line is queued. The result is 1 either way,
    // the same value a message closed by its CRC gives.
    if (assembly_.message_type == "DTM") decode_aqc_dtm_message();
    rx_word_buffer_.clear();
    aqc_message_ = false;
    return 1;
}
