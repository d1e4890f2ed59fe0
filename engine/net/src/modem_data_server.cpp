/*
 * Stands between a client and the modem's mailboxes. Client bytes gather in a transmit buffer
 * until a send posts them to the encoder as one transmission, while decoded bytes gather in a
 * receive buffer until they are taken for delivery. Modem status events become text lines or
 * STANAG-5066 event messages and keep modem_state_ (0 idle, 1 sending, 2 receiving) up to date.
 * buffer_lock_ covers both buffers, the receive generation and the booked air time; speed_lock_
 * covers the current speed. Settings, link queries and aborts are request and reply exchanges,
 * made here without holding either lock.
 */
#include "net/modem_data_server.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <iostream>

#include "bus/log.h"
#include "console.h"
#include "bus/registry.h"
#include "bus/request.h"
#include "controlmsg.pb.h"
#include "decoderctrlmsg.pb.h"
#include "decodermsg.pb.h"
#include "encoderctrlmsg.pb.h"
#include "encodermsg.pb.h"
#include "linkcontrollerctrlmsg.pb.h"
#include "messagetype.pb.h"
#include "modemdataservereventmsg.pb.h"
#include "modemstatmsg.pb.h"
#include "settingsdbctrlmsg.pb.h"

namespace {

// The match is exact and case-sensitive; any other text, the empty one included, gives 1.
int protocol_from_text(const std::string& text) {
    if (text == "AF-DM") return 0;
    if (text == "STANAG-5066") return 2;
    return 1;
}

// One 110A transmission: the transmitter set up afresh at `speed` (empty:
// the modem's own), the data, then the end-of-message pattern.
void post_transmission(const std::string& data, const std::string& speed) {
    EncoderMsg msg;
    msg.set_ms110a_speed(speed);
    msg.set_type(ENC_MIL_STD_188_110);
    msg.set_subtype(EncoderMsg::MIL_STD_188_110A);
    // Start and end of message are both set because each post is a complete transmission, not a
    // piece of a longer one.
    msg.set_eom(true);
    msg.set_som(true);
    msg.set_data(data);
    mailbox::encodermsg.post(msg.SerializeAsString());
}

}  // namespace

ModemDataServer::ModemDataServer(const std::string& listen_address, int port,
                                 const std::string& protocol, const std::string& position_id)
    : listen_address_(listen_address),
      port_(port),
      protocol_(protocol_from_text(protocol)),
      ms_dmt_(protocol_ == ms_dmt),
      position_id_(position_id) {}

ModemDataServer::~ModemDataServer() = default;

void ModemDataServer::SetMdMode(bool md) {
    md_mode_ = md;
    if (md) {
        ULOG_INFO("ModemDataServer: MD ON: TX will follow RX rate: ");
    } else {
        ULOG_INFO("ModemDataServer: MD OFF: TX will NOT follow RX rate: ");
    }
}

void ModemDataServer::SetSpeed(const std::string& speed) {
    std::lock_guard<std::mutex> lock(speed_lock_);
    // A repeated report of the same speed returns here, so speed_changed_ is raised only by a real
    // change.
    if (speed == current_speed_) return;
    current_speed_ = speed;
    speed_changed_ = true;
}

void ModemDataServer::SetSpeedFromRx(const std::string& speed) {
    if (!md_mode_) return;
    SetSpeed(speed);
}

// ---- Speed names ----

void ModemDataServer::RateCodeToName(bool long_form, int rate_code, bool long_interleave,
                                     std::string& name) {
    struct names {
        const char* short_s;
        const char* short_l;
        const char* long_s;
        const char* long_l;
    };
    // The rate code is the index. Codes 1 and 2 share their names, as do 3 and 8, so
    // RateNameToCode cannot restore every code: 8 becomes "1200S", which reads back as 3. 4800 is
    // uncoded and has the same name for both interleaver settings.
    static const names table[] = {
        {"4800U", "4800U", "4800 BPS UNCODED", "4800 BPS UNCODED"},
        {"2400S", "2400L", "2400 BSP SHORT", "2400 BSP LONG"},
        {"2400S", "2400L", "2400 BSP SHORT", "2400 BSP LONG"},
        {"1200S", "1200L", "1200 BPS SHORT", "1200 BPS LONG"},
        {"600S", "600L", "600 BPS SHORT", "600 BPS LONG"},
        {"300S", "300L", "300 BPS SHORT", "300 BPS LONG"},
        {"150S", "150L", "150 BPS SHORT", "150 BPS LONG"},
        {"75S", "75L", "75 BPS SHORT", "75 BPS LONG"},
        {"1200S", "1200L", "1200 BPS SHORT", "1200 BPS LONG"},
    };
    // `name` stays untouched for a bad code. Callers pass an empty string and test whether it is
    // still empty.
    if (rate_code < 0 || rate_code > 8) {
        net_console::err("invalid rate received: " + std::to_string(rate_code) + "\n");
        return;
    }
    const names& n = table[rate_code];
    if (long_form) {
        name = long_interleave ? n.long_l : n.long_s;
    } else {
        name = long_interleave ? n.short_l : n.short_s;
    }
}

// Splits a short name into rate and interleaver. "1200l" becomes "1200L": the final L sets
// long_interleave, and the digits before it give 1200 and so code 3.
void ModemDataServer::RateNameToCode(const std::string& name, int& rate_code,
                                     bool& long_interleave) {
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    long_interleave = !upper.empty() && upper.back() == 'L';
    // 9 stands for an unknown rate and remains the result for a text that is too short, has no
    // leading digits or names an unlisted rate.
    rate_code = 9;
    if (upper.size() < 2) return;
    const char* first = upper.data();
    // The end pointer leaves out the last character, the interleaver letter. The size check above
    // ensures that something is left to parse.
    const char* last = upper.data() + upper.size() - 1;
    long long bps = 0;
    const auto [end, error] = std::from_chars(first, last, bps);
    if (error != std::errc() || end == first) return;
    switch (bps) {
    case 75:
        rate_code = 7;
        break;
    case 150:
        rate_code = 6;
        break;
    case 300:
        rate_code = 5;
        break;
    case 600:
        rate_code = 4;
        break;
    case 1200:
        rate_code = 3;
        break;
    case 2400:
        rate_code = 2;
        break;
    case 4800:
        rate_code = 0;
        // 4800 has no long form, so even "4800L" ends with the flag cleared.
        long_interleave = false;
        break;
    default:
        break;
    }
}

// The order must match the name table in RateCodeToName. Codes outside it, such as 9, give 0,
// which callers treat as unknown.
int ModemDataServer::RateCodeToBps(int rate_code) {
    static const int bps[] = {4800, 2400, 2400, 1200, 600, 300, 150, 75, 1200};
    if (rate_code < 0 || rate_code > 8) return 0;
    return bps[rate_code];
}

// ---- Engine requests ----

namespace {

// One settings request on its pair. True when the store answered OK; `reply`
// then holds the answer. Otherwise the ERROR line names the type the
// exchange ended with: the request's own when no answer was taken.
bool settings_request(const SettingsDbCtrlMsg& request, SettingsDbCtrlMsg& reply,
                      const std::atomic<bool>& running) {
    const bus::reply answer =
        bus::request(mailbox::settingsdb_ctrl_lock, mailbox::settingsdb_ctrl_req,
                     mailbox::settingsdb_ctrl_rep, request.SerializeAsString(), running);
    int type = request.type();
    if (answer && reply.ParseFromString(answer.message)) type = reply.type();
    if (type == OK) return true;
    ULOG_ERROR("unexpected response: " << type << ", failed to load " << request.config_name());
    return false;
}

}  // namespace

// Changes the stored value only. current_speed_ follows later, through refresh_current_speed or a
// status event.
int ModemDataServer::update_setting(const std::string& name, const std::string& value) {
    SettingsDbCtrlMsg msg;
    msg.set_type(MOD_SETTING);
    msg.set_config_name(name);
    msg.set_config_value(value);
    SettingsDbCtrlMsg reply;
    return settings_request(msg, reply, running_) ? 0 : -1;
}

// `value` is written only on success, so a caller's preset survives a failure. An empty stored
// value counts as a failure too.
int ModemDataServer::get_setting(const std::string& name, std::string& value) {
    SettingsDbCtrlMsg msg;
    msg.set_type(GET_SETTING);
    msg.set_config_name(name);
    SettingsDbCtrlMsg reply;
    if (!settings_request(msg, reply, running_)) return -1;
    // The store answers OK without a value for a name it does not hold.
    if (reply.config_value().empty()) {
        ULOG_ERROR("setting " << name << " is not set");
        return -1;
    }
    value = reply.config_value();
    return 0;
}

// `answer` is written only when the controller replied OK; on -1 it keeps what the caller put
// there, so the return value must be checked first.
int ModemDataServer::lc_query(int type, bool& answer) {
    LinkControllerCtrlMsg msg;
    msg.set_type(static_cast<MessageType>(type));
    const bus::reply result = bus::request(mailbox::sc_ctrl_lock, mailbox::sc_ctrl_req,
                                           *mailbox::sc_ctrl_rep, msg.SerializeAsString(),
                                           running_);
    if (!result) {
        ULOG_ERROR("LC Control message failed");
        return -1;
    }
    LinkControllerCtrlMsg reply;
    if (!reply.ParseFromString(result.message)) {
        ULOG_ERROR("FAILED TO PARSE LC control msg response");
        return -1;
    }
    if (reply.type() != OK) {
        ULOG_ERROR("LC Control message failed");
        return -1;
    }
    answer = reply.value();
    return 0;
}

int ModemDataServer::LcCheckIdle(bool& idle) { return lc_query(LC_GET_IS_IDLE, idle); }

int ModemDataServer::LcCheckLinked(bool& linked) { return lc_query(LC_GET_IS_LINKED, linked); }

// Stops the audio output, the encoder and the decoder, in that order. The replies are ignored, so
// an abort that goes unanswered does not keep the later ones from being sent. Each exchange may
// wait for its reply, so call this without buffer_lock_.
void ModemDataServer::ResetModem() {
    AudioControlMsg audio;
    audio.set_type(SINK_TX_ABORT);
    bus::request(mailbox::audio_ctrl_lock, mailbox::audio_ctrl_req, mailbox::audio_ctrl_rep,
                 audio.SerializeAsString(), running_);
    EncoderCtrlMsg encoder;
    encoder.set_type(ENC_TX_ABORT);
    bus::request(mailbox::encoder_ctrl_lock, mailbox::encoder_ctrl_req,
                 mailbox::encoder_ctrl_rep, encoder.SerializeAsString(), running_);
    DecoderCtrlMsg decoder;
    decoder.set_type(DEC_RX_ABORT);
    bus::request(mailbox::decoder_ctrl_lock, mailbox::decoder_ctrl_req,
                 mailbox::decoder_ctrl_rep, decoder.SerializeAsString(), running_);
}

// ---- Transmit path ----

int ModemDataServer::SendBuffer() {
    // The store's speed, not the modem's: a client's rate command just
    // before its send is stored, but may not have reached the transmitter.
    std::string speed;
    // Asked before the lock is taken, so that a slow store does not hold up whoever needs the
    // buffers. If the lookup fails, `speed` stays empty and the transmission uses the modem's own.
    get_setting("ms110aSpeedTx", speed);
    std::lock_guard<std::mutex> lock(buffer_lock_);
    ULOG_DEBUG("SendBuffer() called with " << tx_buffer_.size() << " bytes");
    if (tx_buffer_.empty()) {
        ULOG_ERROR("nothing was buffered to send!");
        return -1;
    }
    post_transmission(tx_buffer_, speed);
    // Posting and clearing share one lock, so bytes that a client appends meanwhile wait for the
    // next send and are not wiped unsent.
    tx_buffer_.clear();
    return 0;
}

// Posts the data directly and leaves tx_buffer_ alone, so text a client has buffered is neither
// sent nor lost by it.
int ModemDataServer::SendBufferImmediate(const std::string& data) {
    if (data.empty()) {
        ULOG_ERROR("SendBufferImmediate called with empty data");
        return -1;
    }
    net_console::out("[S5066-TX] SendBufferImmediate: queuing " + std::to_string(data.size()) +
                     " bytes for encoder\n");
    std::string speed;
    get_setting("ms110aSpeedTx", speed);
    post_transmission(data, speed);
    return 0;
}

bool ModemDataServer::AppendClientData(const char* data, std::size_t length) {
    std::lock_guard<std::mutex> lock(buffer_lock_);
    // Written as a subtraction so that a huge length cannot overflow a sum. It cannot wrap because
    // this check keeps the buffer within its limit. A piece is taken whole or refused whole.
    if (length > buffer_limit - tx_buffer_.size()) return false;
    net_console::out("From client: " + std::to_string(length) + " bytes\n");
    tx_buffer_.append(data, length);
    return true;
}

void ModemDataServer::current_rate(int& rate_code, bool& long_interleave) {
    std::string speed;
    {
        std::lock_guard<std::mutex> lock(speed_lock_);
        // Only the copy needs the lock; the parsing then works on the copy.
        speed = current_speed_;
    }
    RateNameToCode(speed, rate_code, long_interleave);
}

// Books air time for a frame of `length` bytes, or returns false when the queue is too long. It
// posts nothing itself. At 1200S a frame of 1500 bytes is 12000 bits, so 10 s of data plus 1.2 s
// of overhead book 11.2 s.
bool ModemDataServer::AdmitStanagFrame(std::size_t length) {
    int rate_code = 9;
    bool long_interleave = false;
    current_rate(rate_code, long_interleave);
    // A speed that is not known counts as the slowest.
    const int bps = RateCodeToBps(rate_code) > 0 ? RateCodeToBps(rate_code) : 75;
    // The preamble and the interleaver's flush come with every frame.
    const double overhead_s = long_interleave ? 9.6 : 1.2;
    const auto air_time = std::chrono::duration_cast<bus::sys_clock::duration>(
        std::chrono::duration<double>(static_cast<double>(length) * 8.0 / bps + overhead_s));
    const bus::time_point now = bus::now();
    std::lock_guard<std::mutex> lock(buffer_lock_);
    // A booking that has run out counts as an idle transmitter, and the new one starts now instead
    // of in the past.
    const bool idle = stanag_air_until_ <= now;
    const bus::time_point start = idle ? now : stanag_air_until_;
    // The limit applies to the whole backlog, this frame included. An idle transmitter takes a
    // frame of any length; otherwise one that alone exceeds the limit could never go out.
    if (!idle && start + air_time - now > stanag_queue_limit) return false;
    stanag_air_until_ = start + air_time;
    return true;
}

// Empties the receive buffer into the result. The caller keeps the generation and hands it back to
// ReturnUndelivered with whatever it could not deliver.
std::string ModemDataServer::TakeDecoded(std::uint64_t& generation) {
    std::string taken;
    std::lock_guard<std::mutex> lock(buffer_lock_);
    taken.swap(rx_buffer_);
    generation = rx_generation_;
    return taken;
}

void ModemDataServer::ReturnUndelivered(const std::string& data, std::uint64_t generation) {
    std::lock_guard<std::mutex> lock(buffer_lock_);
    // A changed generation means the receive buffer was reset while the bytes were out, so they
    // belong to a finished session and are dropped.
    if (generation != rx_generation_ || data.empty()) return;
    const std::size_t room = buffer_limit - std::min(buffer_limit, rx_buffer_.size());
    if (data.size() > room) {
        ULOG_ERROR("receive buffer full, dropped " << data.size() - room << " decoded bytes");
    }
    // These bytes are older than what was decoded since, so they go in front. When room is short
    // their beginning is kept and their tail is lost.
    rx_buffer_.insert(0, data, 0, std::min(room, data.size()));
}

// With `both` false the decoded bytes survive and only the transmit side is emptied.
void ModemDataServer::reset_buffers(bool both) {
    {
        std::lock_guard<std::mutex> lock(buffer_lock_);
        tx_buffer_.clear();
        if (both) {
            rx_buffer_.clear();
            // Makes bytes that TakeDecoded handed out earlier unreturnable, so they cannot
            // reappear after the reset.
            ++rx_generation_;
        }
        // The aborts take what was queued off the air.
        stanag_air_until_ = {};
    }
    // Runs after the lock is released, because it waits for three exchanges.
    ResetModem();
}

// Clears what the leaving client left behind without aborting the modem. Decoded bytes are dropped
// only when the data connection ended; the end of another connection leaves them to be taken.
void ModemDataServer::end_of_client(bool data_connection) {
    std::size_t unsent = 0;
    std::size_t undelivered = 0;
    {
        std::lock_guard<std::mutex> lock(buffer_lock_);
        unsent = tx_buffer_.size();
        tx_buffer_.clear();
        if (data_connection) {
            undelivered = rx_buffer_.size();
            rx_buffer_.clear();
            ++rx_generation_;
        }
        // The frames the client queued stay queued and go out after it:
        // their air time still counts against the next client.
    }
    if (unsent > 0 || undelivered > 0) {
        ULOG_INFO("client gone: dropped " << unsent << " bytes it had not sent and "
                                          << undelivered << " decoded bytes it had not taken");
    }
}

// If the store gives no speed, the last known one stays.
void ModemDataServer::refresh_current_speed() {
    std::string stored;
    if (get_setting("ms110aSpeedTx", stored) != 0) return;
    std::lock_guard<std::mutex> lock(speed_lock_);
    // Assigned directly and not through SetSpeed, so catching up with the store does not raise
    // speed_changed_.
    current_speed_ = stored;
}

// ---- Receive and status path ----

void ModemDataServer::DecoderMsgWork() {
    std::string bytes;
    // Drains the mailbox in one call. A message that cannot be used is skipped and does not stop
    // the ones behind it.
    while (!mailbox::data_modem_server_decodermsg.empty()) {
        bytes.clear();
        mailbox::data_modem_server_decodermsg.get(bytes);
        DecoderMsg msg;
        if (!msg.ParseFromString(bytes)) {
            ULOG_ERROR("failed to parse decoded data message");
            continue;
        }
        if (msg.type() != DEC_MIL_STD_188_110) {
            ULOG_ERROR("received unhandled message type " << msg.type());
            continue;
        }
        const std::string& data = msg.message();
        net_console::out("[S5066-DECODER] DecoderMsgWork: fetched decoded msg, " +
                         std::to_string(data.size()) + " bytes\n");
        if (data.empty()) {
            net_console::out("[S5066-DECODER] DecoderMsgWork: skipping 0-byte EOM marker\n");
            continue;
        }
        std::lock_guard<std::mutex> lock(buffer_lock_);
        // Cannot wrap, since each path that adds to rx_buffer_ caps it at the limit. When a
        // message does not fit, its first `room` bytes are kept.
        const std::size_t room = buffer_limit - rx_buffer_.size();
        if (data.size() > room) {
            ULOG_ERROR("receive buffer full, dropped " << data.size() - room
                                                       << " decoded bytes");
        }
        rx_buffer_.append(data, 0, std::min(room, data.size()));
    }
}

// Handles at most one event per call. `line` is left as it was when there is nothing to tell the
// client, so the caller should pass it in empty.
void ModemDataServer::DataModemEventsWork(std::string& line) {
    if (mailbox::data_modem_events.empty()) return;
    std::string bytes;
    mailbox::data_modem_events.get(bytes);
    ModemStatMsg event;
    if (!event.ParseFromString(bytes)) {
        ULOG_ERROR("failed to parse modem status event");
        return;
    }
    std::string short_name;
    std::string long_name;
    switch (event.type()) {
    case MODEM_STAT_ERROR:
        line = ms_dmt_ ? "STATUS:ERROR" : "ERROR";
        modem_state_ = 0;
        break;
    case MODEM_STAT_SENDING:
        // Repeated sending events are reported once, until another event changes the state.
        if (modem_state_ == 1) break;
        line = ms_dmt_ ? "STATUS:TX:SENDING" : "SENDING";
        modem_state_ = 1;
        RateCodeToName(false, event.rate_code(), event.long_interleave(), short_name);
        // A transmission of an unknown rate leaves the speed as it is.
        if (!short_name.empty()) SetSpeed(short_name);
        break;
    case MODEM_STAT_RECEIVE:
        modem_state_ = 2;
        // The rate is announced once per reception. Code 9 means it is not known yet, so the flag
        // stays down and a later event with a real code is announced.
        if (rate_reported_ || event.rate_code() == 9) break;
        RateCodeToName(true, event.rate_code(), event.long_interleave(), long_name);
        RateCodeToName(false, event.rate_code(), event.long_interleave(), short_name);
        line = (ms_dmt_ ? "STATUS:RX:" : "DCD IND RX ") + long_name;
        ULOG_DEBUG("*** got RX autobaud rate " << long_name);
        if (md_mode_ && !short_name.empty()) {
            // The store is updated as well because SendBuffer takes its speed from there.
            update_setting("ms110aSpeedTx", short_name);
            SetSpeedFromRx(short_name);
        }
        rate_reported_ = true;
        break;
    case MODEM_STAT_IDLE:
        if (modem_state_ == 0) break;
        if (ms_dmt_) {
            line = event.no_dcd() ? "STATUS:RX:NO DCD" : "STATUS:IDLE";
        } else {
            line = "IDLE";
        }
        modem_state_ = 0;
        ULOG_DEBUG("resetting rate flag");
        rate_reported_ = false;
        break;
    case MODEM_STAT_PTT_ON:
        // Keying alone does not change modem_state_; only the sending event moves it to 1.
        line = ms_dmt_ ? "STATUS:TX:TRANSMIT" : "TRANSMIT";
        break;
    case MODEM_STAT_PTT_OFF:
        if (modem_state_ != 0) line = ms_dmt_ ? "STATUS:TX:IDLE" : "IDLE";
        modem_state_ = 0;
        break;
    default:
        ULOG_ERROR("Unknown modem status event type " << event.type());
        break;
    }
}

// The same events for a STANAG-5066 client. `out` receives a serialised message, or stays
// untouched when the event carries no news.
void ModemDataServer::DataModemEventsWorkStanag5066(std::string& out) {
    if (mailbox::data_modem_events.empty()) return;
    std::string bytes;
    mailbox::data_modem_events.get(bytes);
    ModemStatMsg status;
    if (!status.ParseFromString(bytes)) {
        ULOG_ERROR("failed to parse modem status event");
        return;
    }
    ModemDataServerEventMsg event;
    bool filled = false;
    // The captured `filled` marks the event as worth sending. An unknown rate goes out as 0, since
    // RateCodeToBps gives 0 for code 9.
    auto rate_fields = [&](ModemDataServerModemState state) {
        event.set_type(GET_MODEM_STATE);
        event.set_modem_state(state);
        event.set_data_rate(RateCodeToBps(status.rate_code()));
        event.set_long_interleave(status.long_interleave());
        filled = true;
    };
    auto speed_from_rx = [&]() {
        // 9: the receiver has not read the rate yet.
        if (status.rate_code() == 9) return;
        std::string short_name;
        RateCodeToName(false, status.rate_code(), status.long_interleave(), short_name);
        if (!short_name.empty()) SetSpeedFromRx(short_name);
    };
    switch (status.type()) {
    case MODEM_STAT_ERROR:
        event.set_type(GET_MODEM_STATE);
        event.set_modem_state(MODEM_IDLE);
        filled = true;
        modem_state_ = 0;
        break;
    case MODEM_STAT_SENDING:
        if (modem_state_ == 1) break;
        rate_fields(MODEM_TRANSMIT);
        modem_state_ = 1;
        {
            std::string short_name;
            RateCodeToName(false, status.rate_code(), status.long_interleave(), short_name);
            if (!short_name.empty()) SetSpeed(short_name);
        }
        break;
    case MODEM_STAT_RECEIVE:
        // Unlike the text protocols, the start of a reception is reported even before its rate is
        // known.
        if (modem_state_ != 2) {
            rate_fields(MODEM_RECEIVE);
            modem_state_ = 2;
            speed_from_rx();
        }
        // The second report follows once the rate is read. With codes 9, 9, 3 the first event
        // sends rate 0, the second sends nothing and the third sends 1200. If the first event
        // already has a rate, both blocks fill the same message and only one goes out.
        if (!rate_reported_ && status.rate_code() != 9) {
            rate_fields(MODEM_RECEIVE);
            modem_state_ = 2;
            speed_from_rx();
            rate_reported_ = true;
        }
        break;
    case MODEM_STAT_IDLE:
        if (modem_state_ == 0) break;
        event.set_type(GET_MODEM_STATE);
        event.set_modem_state(MODEM_IDLE);
        event.set_no_dcd(status.no_dcd());
        filled = true;
        modem_state_ = 0;
        rate_reported_ = false;
        break;
    case MODEM_STAT_PTT_ON:
        event.set_type(GET_MODEM_STATE);
        event.set_modem_state(MODEM_TRANSMIT);
        filled = true;
        break;
    case MODEM_STAT_PTT_OFF:
        // An idle modem is not reported idle again.
        if (modem_state_ != 0) {
            event.set_type(GET_MODEM_STATE);
            event.set_modem_state(MODEM_IDLE);
            filled = true;
        }
        modem_state_ = 0;
        break;
    default:
        ULOG_ERROR("Unknown modem status event type " << status.type());
        break;
    }
    // Reception figures only accompany a state report. They do not set `filled`, so figures alone
    // send nothing.
    if (status.ber() > 0 || status.fer() > 0 || status.bit_errors() > 0) {
        event.set_ber(status.ber());
        event.set_fer(status.fer());
        event.set_bit_errors(status.bit_errors());
        event.set_total_bits(status.total_bits());
        event.set_total_syms(status.total_syms());
    }
    if (!filled) return;
    event.set_waveform(WAVEFORM_110A);
    out = event.SerializeAsString();
}
