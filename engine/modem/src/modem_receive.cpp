// The receive thread, its log drains and 110A delivery, and the
// transmit-monitor thread.
//
// Each 30 ms block (1440 samples at 48 kHz, one frequency tag per sample)
// goes whole to the 110A receiver, and decimated by 6 to the display and,
// in 10 ms chunks, to the selective-call and ALE decoders. Each chunk raises
// at most one event.

#include <cmath>
#include <complex>
#include <cstring>
#include <iomanip>
#include <locale>
#include <sstream>
#include <vector>

#include "audio/dataif.h"
#include "bus/clock.h"
#include "bus/console.h"
#include "bus/log.h"
#include "bus/registry.h"
#include "bus/wire_text.h"
#include "decodermsg.pb.h"
#include "messagetype.pb.h"
#include "modem/modem.h"
#include "modemstatmsg.pb.h"
#include "ms110a/mil_std_188_110a_decoder.h"
#include "frequency_text.h"
#include "rational_resampler.h"
#include "rawdatamsg.pb.h"

namespace ulmar {

namespace {

constexpr int block_samples = 1440;              // 30 ms at 48 kHz
constexpr int decimation = 6;                    // 48 kHz to 8 kHz
constexpr int chunk_samples = 80;                // 10 ms at 8 kHz
// A full block leaves 1440 / 6 = 240 samples, fewer than this, so post_display sends it as one
// message.
constexpr std::size_t display_samples = 368;     // one display piece
// Each point is a complex pair of floats, so a full piece of 184 points carries 368 floats, as
// many as a full display piece.
constexpr std::size_t constellation_points = 184;
// Tied to tx_monitor_samples: 368 samples at 8000 a second last 46 ms, so each tick takes what one
// period holds. Change the two together.
constexpr int32_t tx_monitor_period_us = 46000;
constexpr std::size_t tx_monitor_samples = 368;  // 46 ms at 8 kHz
// These three go into the net_type field of DecoderMsg, which tells a reader which decoder, or
// which ALE variant, an event came from.
constexpr int selcall_source = 4;
constexpr int aqc_source = 5;
constexpr int ale_source = 6;

// Seconds as a double from the bus clock's microseconds: 1500000 becomes 1.5.
double event_time() { return static_cast<double>(bus::now_us()) * 1e-6; }

// Gives the word for the log line; deliver_selcall puts the number itself in the message. Several
// kinds share a word, so the text cannot be turned back into a kind.
const char* selcall_name(int kind) {
    switch (kind) {
    case 102:
    case 116: return "PAGE";
    case 120:
    case 124: return "CALL";
    case 121: return "GPS RESPONSE";
    case 122: return "EMERGENCY";
    case 123:
    case 127: return "TEST";
    case 125: return "GPS REQUEST";
    case 126: return "ACK";
    default: return "UKWN";
    }
}

// Degrees from four two-digit groups d1d2 d3d4 d5d6 d7d8: d1 d2 d3 degrees
// and d4 d5 . d6 d7 d8 minutes.
double position_degrees(const int* groups) {
    int digits[8];
    for (int i = 0; i < 4; ++i) {
        // A negative group counts as 00 and a large one keeps its last two digits (127 gives 27),
        // so both digits below stay within 0 to 9.
        const int g = groups[i] < 0 ? 0 : groups[i] % 100;
        digits[2 * i] = g / 10;
        digits[2 * i + 1] = g % 10;
    }
    // Groups 04 51 23 45 split into 0 4 5, then 1 2 and 3 4 5: 45 degrees and 12.345 minutes, so
    // 45 + 12.345 / 60 = 45.20575. The result is never negative; deliver_selcall applies the sign.
    const double degrees = digits[0] * 100 + digits[1] * 10 + digits[2];
    const double minutes =
        digits[3] * 10 + digits[4] + digits[5] * 0.1 + digits[6] * 0.01 + digits[7] * 0.001;
    return degrees + minutes / 60.0;
}

}  // namespace

// Reduces the two decoders' results for one chunk to a single event, or 0 when there is nothing to
// report. The order of the tests is the priority: finished messages, then aborts, then call
// detection, channel detection and the call sample. With a selective-call result of 3 and an ALE
// result of 1, the ALE message is reported.
int modem::receive_event(int selcall_result, int ale_result) {
    if (ale_result == 1) return DEC_MIL_STD_188_141A_ALE;
    if (selcall_result == 1) return DEC_CCIR_493_4;
    // Among the aborts the selective-call decoder comes first, the reverse of the finished
    // messages above.
    if (selcall_result == -1) return DEC_CCIR_DECODER_ABORT_EVENT;
    if (ale_result == -1) return DEC_ALE_DECODER_ABORT_EVENT;
    if (selcall_result == 3 || selcall_result == 5 || ale_result == 2) {
        return DEC_DECODER_CALL_DETECT_EVENT;
    }
    if (ale_result == 4 || selcall_result == 2) return DEC_DECODER_CHAN_DETECT_EVENT;
    if (ale_result == 7) return DEC_DECODER_CALL_SAMPLE;
    return 0;
}

// Runs until running_ clears or the source returns a negative count, and returns at once when
// there is no source. The decimator lives outside the loop because its filter has to carry over
// from one block to the next; a new one for each block would put a break in the signal every 30
// ms. The receivers and the display posting all run on this thread, so a slow step delays the next
// read.
void modem::decoder_work() {
    if (!dataif_) return;
    // The bandwidth is a share of the 48 kHz input: 0.085 passes the
    // signalling tones (up to about 2.6 kHz) flat and, with the longer
    // filter, keeps what lies between 5.3 and 24 kHz at least 40 dB down,
    // where it would fold onto them at 8 kHz. A passband of 8 kHz let the
    // noise from 4 to 8 kHz fold in, 2.6 dB off every weak signal.
    rational_resampler decimator(1, decimation, 0.085f, false, 32);
    std::vector<float> samples(block_samples);
    std::vector<double> tags(block_samples);
    std::vector<float> narrow(block_samples / decimation);
    std::vector<double> narrow_tags(block_samples / decimation);
    while (running_) {
        // Goes in as the room in the buffers and comes back as the number of samples read, so it
        // has to be set again before each read.
        int count = block_samples;
        bool muted = false;
        dataif_->read(samples.data(), tags.data(), &count, &muted);
        // A negative count ends the thread, while zero only goes round again, testing running_ on
        // the way.
        if (count < 0) break;
        if (count == 0) continue;
        // Keeps the loops below inside the buffers even if the count comes back larger than the
        // room offered.
        count = std::min(count, block_samples);
        // A non-finite sample would stay in the filters for good.
        for (int i = 0; i < count; ++i) {
            if (!std::isfinite(samples[i])) samples[i] = 0.0f;
            if (!std::isfinite(tags[i])) tags[i] = 0.0;
        }
        // Fed before decimation, since this receiver takes the 48 kHz samples. The flags are read
        // for each block, so a change of ms110aEnable acts from the next block on.
        if (ms110a_enable_ && ms110_decoder_ && !scanning_) receive_ms110a(samples.data(), count);
        const int n = count / decimation;
        if (n > 0) {
            // The count passed here is in output samples: 240 for a full block of 1440.
            decimator.run(samples.data(), static_cast<unsigned>(n), narrow.data());
            // Each output sample takes the tag of the first of its six input samples, so output 2
            // gets tag 12. Picking rather than averaging matters at a retune, where a mean would
            // be a frequency that was never tuned.
            for (int i = 0; i < n; ++i) narrow_tags[i] = tags[i * decimation];
        }
        if (logical_channel_ == 0) post_display(narrow.data(), static_cast<std::size_t>(n));
        for (int at = 0; at < n; at += chunk_samples) {
            // A full block makes three chunks of 80. The minimum covers a short read: 200 samples
            // give chunks of 80, 80 and 40.
            decode_chunk(narrow.data() + at, narrow_tags.data() + at, std::min(chunk_samples, n - at));
        }
    }
}

// Sends the samples as raw float bytes in pieces of at most 368, so 500 samples would go as 368
// and 132. The loop tests at its end, so one message is posted even when n is 0.
void modem::post_display(const float* samples, std::size_t n) {
    const std::string id = bus::to_wire_text(my_call());
    std::size_t at = 0;
    do {
        const std::size_t piece = std::min(display_samples, n - at);
        RawDataMsg msg;
        msg.set_id(id);
        // While the transmit monitor has samples, tx_monitor_work posts those instead, and the
        // message from here carries only the id. Without this test the received and transmitted
        // samples would mix on the display.
        if (tx_monitor_empty_) {
            msg.set_type(RAW_SOURCE_DATA);
            msg.set_samples(samples + at, piece * sizeof(float));
        }
        post_rawdatamsg(msg);
        at += piece;
    } while (at < n);
}

// Runs one chunk through the decoders and acts on the single event that receive_event picks.
// Aborts and detections are posted from here in msg; a finished message goes to
// deliver_ale_messages or deliver_selcall, which build their own, and msg is then unused.
void modem::decode_chunk(const float* samples, const double* tags, int n) {
    int selcall = 0;
    // With selective calling switched off the result stays 0, which receive_event takes as nothing
    // to report.
    if (selcall_enable_) selcall = ccir_decoder_.work(samples, tags, n);
    const int ale = ale_decoder_.work(samples, tags, n);
    const int event = receive_event(selcall, ale);

    DecoderMsg msg;
    msg.set_type(static_cast<MessageType>(event));
    msg.set_channel(static_cast<int32_t>(logical_channel_));
    switch (event) {
    case DEC_MIL_STD_188_141A_ALE:
        deliver_ale_messages();
        break;
    case DEC_CCIR_493_4:
        deliver_selcall();
        break;
    case DEC_CCIR_DECODER_ABORT_EVENT:
        // Drained first, so that the decoder's own lines stand before the abort line in the log.
        drain_ccir_decoder_log();
        bus::post_plain_log_line(frequency_prefix(ccir_decoder_.frequency_tag()) +
                                 "[CCIR 493-4 SELCALL]: ERROR DETECTED, DECODER ABORT");
        post_decodermsg(msg);
        break;
    case DEC_ALE_DECODER_ABORT_EVENT:
        drain_ale_decoder_log();
        // Reset only after the drain, so that the lines queued for the aborted message go out
        // first.
        ale_decoder_.reset_message();
        post_decodermsg(msg);
        break;
    case DEC_DECODER_CALL_DETECT_EVENT:
    case DEC_DECODER_CHAN_DETECT_EVENT:
    case DEC_DECODER_CALL_SAMPLE: {
        // The event does not say which decoder raised it, so the ALE result is tested along with
        // it. If both detect a call in one chunk (3 and 2), ALE gets the credit. With 3 and 4 the
        // event is a call detection, the ALE result does not match it, and the selective-call
        // decoder is named.
        const bool by_ale = (event == DEC_DECODER_CALL_DETECT_EVENT && ale == 2) ||
                            (event == DEC_DECODER_CHAN_DETECT_EVENT && ale == 4) ||
                            event == DEC_DECODER_CALL_SAMPLE;
        if (by_ale) {
            msg.set_frequency(ale_decoder_.assembly_.frequency);
            // The decoder does not stamp its events: the time they were seen.
            msg.set_rx_time(event_time());
            msg.set_net_type(ale_source);
        } else {
            msg.set_frequency(ccir_decoder_.frequency_tag());
            msg.set_rx_time(ccir_decoder_.receive_time());
            msg.set_net_type(selcall_source);
        }
        if (event == DEC_DECODER_CALL_DETECT_EVENT) {
            if (!by_ale) {
                // A call detection from this decoder is result 3 or 5, so DOT stands for 5.
                msg.set_call_type(selcall == 3 ? "SYNC" : "DOT");
            } else {
                // Word type 2 is the one case that sends the address characters too; the others
                // send the call type alone.
                switch (ale_decoder_.last_word_type()) {
                case 2: {
                    msg.set_call_type("TO");
                    std::string chars;
                    ale_decoder_.last_word_chars(chars);
                    msg.set_call_address(bus::to_wire_text(chars));
                    break;
                }
                case 3: msg.set_call_type("TWS"); break;
                case 5: msg.set_call_type("TIS"); break;
                default: msg.set_call_type("UNK");
                }
            }
        }
        if (event == DEC_DECODER_CALL_SAMPLE) {
            msg.add_to_address(bus::to_wire_text(ale_decoder_.scan_call_address));
        }
        post_decodermsg(msg);
        if (by_ale && event == DEC_DECODER_CALL_DETECT_EVENT) drain_ale_decoder_log();
        break;
    }
    default:
        break;
    }
    // Reached for each chunk, with or without an event, so that lines queued without one do not
    // pile up. After a branch that has already drained, these find nothing new to write.
    drain_ale_decoder_log();
    drain_ccir_decoder_log();
}

// Turns the finished call into one DecoderMsg and one log line. Empty addresses and empty page
// text leave their fields unset. The log gets the received text through escape_received.
void modem::deliver_selcall() {
    const ccir493_4_call& call = ccir_decoder_.call();
    const double frequency = ccir_decoder_.frequency_tag();
    DecoderMsg msg;
    msg.set_type(DEC_CCIR_493_4);
    if (!call.destination_address.empty()) {
        msg.add_to_address(bus::to_wire_text(call.destination_address));
    }
    if (!call.source_address.empty()) msg.set_from_address(bus::to_wire_text(call.source_address));
    if (!call.page_text.empty()) msg.set_message(call.page_text);
    msg.set_call_kind(call.kind);
    // Constants, the same for each selective call; a reader cannot take them as measurements.
    msg.set_ber(30);
    msg.set_sinad(30);
    msg.set_category(call.category);
    msg.set_eos(call.closing);
    msg.set_frequency(frequency);
    msg.set_id(bus::to_wire_text(my_call()));
    msg.set_net_type(selcall_source);
    msg.set_rx_time(ccir_decoder_.receive_time());
    msg.set_channel(static_cast<int32_t>(logical_channel_));
    std::string position;
    // These kinds are the ones selcall_name logs as GPS RESPONSE and EMERGENCY. For other kinds
    // the position fields stay unset and nothing follows the page text in the log.
    if (call.kind == 121 || call.kind == 122) {
        const int flags = call.position_status < 0 ? 0 : call.position_status;
        // Eight two-digit groups: the first four are the latitude, the last four the longitude.
        double latitude = position_degrees(&call.position_values[0]);
        double longitude = position_degrees(&call.position_values[4]);
        // The digits carry no sign. Bit 0 keeps the latitude positive and bit 1 the longitude, so
        // a status of 1 gives a positive latitude and a negative longitude.
        if (!(flags & 1)) latitude = -latitude;
        if (!(flags & 2)) longitude = -longitude;
        msg.set_latitude(latitude);
        msg.set_longitude(longitude);
        msg.set_gps_status(flags);
        std::ostringstream text;
        // Keeps a point as the decimal mark whatever the process locale.
        text.imbue(std::locale::classic());
        // Nine significant digits, not nine decimals. The hex switch comes after both coordinates
        // and acts on the flags alone.
        text << "LOCATION: " << std::setprecision(9) << latitude << ", " << longitude << " ("
             << std::hex << flags << ")";
        position = text.str();
    }
    post_decodermsg(msg);
    bus::post_plain_log_line(frequency_prefix(frequency) + "[CCIR 493-4 SELCALL]: " +
                             selcall_name(call.kind) + ": TO [" +
                             bus::escape_received(call.destination_address) + "] De [" +
                             bus::escape_received(call.source_address) + "] " +
                             bus::escape_received(call.page_text) + " " + position);
}

void modem::deliver_ale_messages() {
    drain_ale_decoder_log();
    // A copy, so the loop does not depend on the decoder's own list. The decoder is reset only
    // after the last record has been posted and logged.
    const std::vector<ale_message> records = ale_decoder_.rx_messages;
    const std::string id = bus::to_wire_text(my_call());
    for (const ale_message& r : records) {
        // Call mode 2 marks an AQC record. It changes the type, the net type and the log tag and
        // adds the resource type; the other fields are filled the same way for both.
        const bool aqc = r.call_mode == 2;
        DecoderMsg msg;
        msg.set_type(aqc ? DEC_MIL_STD_188_141A_AQC : DEC_MIL_STD_188_141A_ALE);
        msg.set_net_type(aqc ? aqc_source : ale_source);
        if (aqc) msg.set_resource_type(r.inlink_resource);
        for (const std::string& to : r.to_addresses) msg.add_to_address(bus::to_wire_text(to));
        if (!r.from_address.empty()) msg.set_from_address(bus::to_wire_text(r.from_address));
        msg.set_from_address_type(bus::to_wire_text(r.from_address_type));
        if (!r.message.empty()) msg.set_message(r.message);
        // The kind that selcall_name shows as CALL, set on each ALE record whatever it holds.
        msg.set_call_kind(120);
        msg.set_ber(r.ber);
        msg.set_sinad(r.sinad);
        msg.set_frequency(r.frequency);
        msg.set_id(id);
        msg.set_got_ack(r.got_ack);
        msg.set_got_nak(r.got_nak);
        msg.set_inlink(r.in_link);
        msg.set_link_terminate(r.got_link_terminate);
        // The two flags become two exclusive fields: nak_this chooses between them, and with
        // ack_this false both are false.
        msg.set_ack_wanted(r.ack_this && !r.nak_this);
        msg.set_nak_wanted(r.ack_this && r.nak_this);
        // The values below are copied even when this is false, so a reader has to test it first.
        // The frequency, wait and location fields further down follow the same pattern.
        msg.set_lqa_report(r.lqa_valid);
        msg.set_lqa_ber(r.lqa_ber);
        msg.set_lqa_sinad(r.lqa_sinad);
        msg.set_lqa_ka1(r.lqa_ka1 != 0);
        msg.set_word_count(r.sounding_word_count);
        msg.set_transaction_code(r.dtm_null);
        msg.set_dtm_flag(r.dtm_values[0] != 0);
        msg.set_dtm_sequence(r.dtm_values[1] != 0);
        msg.set_rx_time(r.time);
        msg.set_version_request(r.version_valid);
        msg.set_version_comps(r.version_comps);
        msg.set_version_formats(r.version_formats);
        msg.set_caps_request(r.caps_query);
        msg.set_version_in_amd(r.version_in_amd);
        msg.set_caps_report(r.caps_valid);
        if (r.caps_valid) {
            // Asking for the mutable part creates it in the message, so it is done only for a
            // valid report; otherwise the message has no caps at all.
            Caps* c = msg.mutable_caps();
            c->set_scan_rate(r.caps.scan_rate);
            c->set_chans_scanned(r.caps.chans_scanned);
            c->set_max_tune_time(r.caps.max_tune_time);
            c->set_turnaround_time(r.caps.turnaround_time);
            c->set_activity_timeout(r.caps.activity_timeout);
            c->set_listen_time(r.caps.listen_time);
            c->set_polling(r.caps.polling);
            c->set_lp_levels(r.caps.lp_levels);
            c->set_lp_time(r.caps.lp_time);
            c->set_ale_protos(r.caps.ale_protos);
            c->set_alqa(r.caps.alqa);
            c->set_orderwire(r.caps.orderwire);
            c->set_sched(r.caps.sched);
        }
        msg.set_freq_select(r.freq_select_valid);
        msg.set_freq_select_hz(r.freq_select_hz);
        msg.set_respond_and_wait(r.resp_wait_valid);
        msg.set_respond_and_wait_ms(r.resp_wait_tc);
        msg.set_location_report(r.location_valid);
        msg.set_location_request(r.location_req);
        msg.set_location_lat(r.latitude);
        msg.set_location_lon(r.longitude);
        msg.set_location_airborne(r.location_abn);
        msg.set_channel(static_cast<int32_t>(logical_channel_));
        post_decodermsg(msg);

        std::ostringstream line;
        line.imbue(std::locale::classic());
        line << frequency_prefix(r.frequency) << "[MIL-STD-188-141B " << (aqc ? "AQC" : "ALE")
             << "]: ";
        if (!r.to_addresses.empty()) {
            line << " TO [";
            // Each address is followed by a space, so A and B are logged as "TO [A B ]".
            for (const std::string& to : r.to_addresses) line << bus::escape_received(to) << " ";
            line << "] ";
        }
        line << bus::escape_received(r.from_address_type) << " ["
             << bus::escape_received(r.from_address) << "] " << bus::escape_received(r.message)
             << " BER " << r.ber << " SINAD " << r.sinad;
        bus::post_plain_log_line(line.str());
    }
    ale_decoder_.reset_message();
}

// Feeds one block to the receiver and passes on its bytes, status records and symbols. Bytes
// collect in ms110_rx_bytes_ across calls until they are delivered. They are appended before the
// status loop so that the buffered count includes them, and the loop runs before delivery because
// it may find the end of the message.
void modem::receive_ms110a(const float* samples, int count) {
    std::vector<uint8_t> bytes;
    std::vector<ms110a_rx_status> status;
    std::vector<std::complex<float>> symbols;
    const int ended = ms110_decoder_->work(ms110a_data_mode_, samples, static_cast<unsigned>(count),
                                           bytes, status, symbols);
    ms110_rx_bytes_.append(bytes.begin(), bytes.end());
    // The end can come from this result or from a status record below. Only a record can report
    // the matched pattern, so an end known from the result alone trims nothing.
    bool eom = ended == 1;
    bool pattern = false;
    for (const ms110a_rx_status& s : status) {
        ULOG_DEBUG("[MODEM-RX] BER: " << s.ber << " FER: " << s.fer << " state: " << s.status);
        ModemStatMsg stat;
        // A state other than IDLE and RECEIVE is reported as an error; its text still goes out in
        // the state field.
        stat.set_type(s.status == "IDLE"      ? MODEM_STAT_IDLE
                      : s.status == "RECEIVE" ? MODEM_STAT_RECEIVE
                                              : MODEM_STAT_ERROR);
        stat.set_ber(s.ber);
        stat.set_bit_errors(static_cast<int64_t>(s.bit_errors));
        stat.set_total_bits(static_cast<int64_t>(s.total_bits));
        stat.set_total_syms(s.total_syms);
        stat.set_rate_code(static_cast<int32_t>(s.rate_index));
        stat.set_long_interleave(s.long_interleave != 0);
        stat.set_state(s.status);
        stat.set_no_dcd(s.eom);
        stat.set_fer(s.fer);
        post_data_modem_event(stat);

        DecoderMsg quality;
        quality.set_type(MS110_STAT_QUALITY);
        quality.set_ms110_ber(s.ber);
        quality.set_ms110_fer(s.fer);
        quality.set_ms110_state(bus::to_wire_text(s.state));
        quality.set_ms110_mode(bus::to_wire_text(s.mode));
        // Only the low 32 bits of the counters fit, so 4294967297 goes out as 1.
        quality.set_ms110_total_syms(static_cast<int32_t>(s.total_syms & 0xFFFFFFFF));
        quality.set_ms110_total_bits(static_cast<int32_t>(s.total_bits & 0xFFFFFFFF));
        quality.set_ms110_bit_errors(static_cast<int32_t>(s.bit_errors & 0xFFFFFFFF));
        quality.set_ms110_bytes_buffered(static_cast<int32_t>(ms110_rx_bytes_.size()));
        post_decodermsg_stub(quality);
        if (s.eom) {
            eom = true;
            pattern = s.eom_pattern;
        }
    }
    const bool stanag = server_protocol() == "STANAG-5066";
    if (!bytes.empty()) {
        ULOG_DEBUG("MS110: RX buffer " << ms110_rx_bytes_.size());
        // A STANAG 5066 client gets the data as it comes, less the newest
        // three bytes, which may yet turn out to open the end pattern.
        if (stanag && !eom && ms110_rx_bytes_.size() > 3) {
            // With 10 bytes held, 7 go out and 3 stay; 5 more make 8, of which 5 go out. In the
            // block that ends the message this step is skipped, and the rest goes out below after
            // any trimming. For other protocols everything waits for the end.
            const std::size_t ready = ms110_rx_bytes_.size() - 3;
            deliver_data_modem_bytes(ms110_rx_bytes_.substr(0, ready));
            ms110_rx_bytes_.erase(0, ready);
        }
    }
    if (eom) {
        ULOG_DEBUG("MS110: >>>> EOM <<<<");
        const std::size_t before = ms110_rx_bytes_.size();
        // Only the matched end pattern is trimmed (the receiver has then
        // delivered its first three bytes, shaped by the data mode, last):
        // data that ended any other way is delivered whole.
        if (pattern && before >= 3) ms110_rx_bytes_.resize(before - 3);
        ULOG_DEBUG("[MODEM-RX] EOM detected: " << ms110_rx_bytes_.size() << " bytes (pre-trim "
                                               << before << ")");
        ULOG_DEBUG("[MODEM-RX] delivering decoded msg to server mailbox");
        // Posted even if trimming has left nothing, so the end of a message still reaches the
        // server.
        deliver_data_modem_bytes(ms110_rx_bytes_);
        ms110_rx_bytes_.clear();
        // Reports idle and no carrier as soon as the message ends, without waiting for an IDLE
        // record.
        ModemStatMsg idle;
        idle.set_type(MODEM_STAT_IDLE);
        idle.set_no_dcd(true);
        post_data_modem_event(idle);
    }
    // 400 symbols go out as 184, 184 and 32. Without symbols nothing is posted, unlike in
    // post_display.
    for (std::size_t at = 0; at < symbols.size(); at += constellation_points) {
        const std::size_t piece = std::min(constellation_points, symbols.size() - at);
        RawDataMsg points;
        points.set_type(CONSTELLATION_DATA);
        // The standard lays out a complex float as two floats, real part first, so the bytes can
        // be sent as interleaved pairs.
        points.set_samples(reinterpret_cast<const char*>(symbols.data() + at),
                           piece * sizeof(std::complex<float>));
        post_constelldatamsg(points);
    }
}

void modem::deliver_data_modem_bytes(const std::string& bytes) {
    DecoderMsg msg;
    msg.set_type(DEC_MIL_STD_188_110);
    msg.set_message(bytes);
    deliver_data_modem_decodermsg(msg);
}

// Serialises the message into the data server's mailbox. Without a server it is dropped, not held,
// and the caller is not told: receive_ms110a removes the bytes from its buffer either way.
void modem::deliver_data_modem_decodermsg(const DecoderMsg& msg) {
    if (!has_data_server()) {
        bus::console_out()
            << "[MODEM-RX] WARNING: deliver_data_modem_decodermsg: no server, msg DROPPED";
        return;
    }
    ULOG_DEBUG("[MODEM-RX] deliver_data_modem_decodermsg: " << msg.message().size()
                                                            << " bytes to mailbox");
    mailbox::data_modem_server_decodermsg.post(msg.SerializeAsString());
}

// Writes the queued lines oldest first and leaves the queue empty.
void modem::drain_ale_decoder_log() {
    while (!ale_decoder_.rx_texts.empty()) {
        bus::post_plain_log_line(ale_decoder_.rx_texts.front());
        ale_decoder_.rx_texts.pop_front();
    }
}

void modem::drain_ccir_decoder_log() {
    while (!ccir_decoder_.log_queue.empty()) {
        bus::post_plain_log_line(ccir_decoder_.log_queue.front());
        ccir_decoder_.log_queue.pop_front();
    }
}

// Every 46 ms takes what the transmitter has queued for monitoring and posts it for display. It
// also keeps tx_monitor_empty_, by which post_display on the receive thread decides whether to
// send received samples.
void modem::tx_monitor_work() {
    tx_monitor_timer_.start(tx_monitor_period_us);
    std::vector<float> samples(tx_monitor_samples);
    while (running_) {
        const int64_t left_us = tx_monitor_timer_.remaining();
        if (left_us > 0) {
            std::unique_lock<std::mutex> lock(wake_lock_);
            // Tested again under the lock: a stop made while holding wake_lock_ cannot then slip
            // in between the test and the wait and leave the thread asleep for the rest of the
            // period.
            if (!running_) break;
            bus::clock().wait_until(wake_, lock, bus::now() + std::chrono::microseconds(left_us));
            // The time left is measured again after each wake, so an early or spurious one does
            // not shorten the period.
            continue;
        }
        tx_monitor_timer_.advance();
        std::size_t n = tx_monitor_samples;
        // The count goes in as the room and comes back as the number of samples taken, which may
        // be fewer.
        tx_monitor_pop(samples.data(), n);
        if (n == 0) {
            // Nothing to show: post_display may send received samples again, from its next piece
            // on.
            tx_monitor_empty_ = true;
            continue;
        }
        tx_monitor_empty_ = false;
        RawDataMsg msg;
        msg.set_type(RAW_SINK_DATA);
        msg.set_samples(samples.data(), n * sizeof(float));
        post_rawdatamsg(msg);
    }
}

}  // namespace ulmar
