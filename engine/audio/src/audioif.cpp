#include "audio/audioif.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

#include "audio_gain.h"
#include "bus/clock.h"
#include "bus/console.h"
#include "bus/log.h"
#include "bus/registry.h"
#include "bus/request.h"
#include "controlmsg.pb.h"
#include "radio/radio_events.h"
#include "settingsdbctrlmsg.pb.h"

namespace {

// The frequency tag handed to the reader: whole hertz, truncated toward zero
// to a signed 32-bit number. A tag outside that range (or not a number at
// all) is clamped rather than converted into undefined behaviour.
double whole_hertz(double tag) {
    if (std::isnan(tag)) return 0.0;
    constexpr double lo = std::numeric_limits<int32_t>::min();
    constexpr double hi = std::numeric_limits<int32_t>::max();
    if (tag <= lo) return lo;
    if (tag >= hi) return hi;
    return static_cast<double>(static_cast<int32_t>(tag));
}

// A stored level percentage as a float, read like std::stof reads it
// (leading blanks, an optional sign, the longest number that fits; trailing
// text ignored) but independent of the locale. Text that is not a number,
// a number a float cannot hold (1e99) and infinities or NaN are refused.
bool parse_level(const std::string& text, float& out) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p != end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
    if (p != end && *p == '+') ++p;
    float value = 0.0f;
    const auto [stop, ec] = std::from_chars(p, end, value);
    if (ec != std::errc() || stop == p || !std::isfinite(value)) return false;
    out = value;
    return true;
}

bool ignored_cat_event(int32_t type) {
    return type == ERR || type == 3 || (type >= PTT && type <= CYCLE_ABORT) ||
           type == HW_CALL_DETECT || type == RADIO_IF_ERROR || type == RADIO_IF_WARN;
}

}  // namespace

audioif::audioif(bool passive_) : sink_ring(ring_slots), passive(passive_) {
    if (passive) return;
    control_thread = std::thread(&audioif::control, this);
    monitor_thread = std::thread(&audioif::monitor, this);
    cat_events_thread = std::thread(&audioif::cat_events, this);
}

audioif::~audioif() { stop_services(); }

// ---------------------------------------------------------------- samples

int audioif::read(float* samples, double* tags, int* count, bool* muted) {
    const int wanted = *count;
    if (wanted < 0 || static_cast<std::size_t>(wanted) > source_capacity) {
        // Such a read could never be served; waiting for it would hang the
        // reader for good.
        ULOG_ERROR("read of " << wanted << " samples refused: the receive queue holds at most "
                              << source_capacity);
        *count = -1;
        return 0;
    }
    std::unique_lock<std::mutex> lock(source_mutex);
    for (;;) {
        if (source_queue.size() >= static_cast<std::size_t>(wanted)) {
            for (int i = 0; i < wanted; ++i) {
                const source_entry& entry = source_queue.front();
                samples[i] = entry.sample * effective_source_level.load();
                tags[i] = whole_hertz(entry.tag);
                source_queue.pop_front();
                if (!running.load()) {
                    *count = -1;
                    return 0;
                }
            }
            *muted = effective_source_level.load() == 0.0f;
            return 0;
        }
        // Every batch of new samples starts a fresh second.
        const bus::time_point deadline = bus::now() + std::chrono::seconds(1);
        while (!source_ready && bus::now() < deadline)
            bus::clock().wait_until(source_cond, lock, deadline);
        if (!source_ready) {
            *count = 0;
            return 0;
        }
        source_ready = false;
        if (!running.load()) {
            *count = -1;
            return 0;
        }
    }
}

int audioif::write(const float* samples, std::size_t count, bool eom) {
    return queue_samples(samples, count, eom, false);
}

int audioif::write_continuing(const float* samples, std::size_t count, bool eom) {
    return queue_samples(samples, count, eom, true);
}

int audioif::queue_samples(const float* samples, std::size_t count, bool eom, bool continuing) {
    if (!device_open.load()) return refuse_write();
    if (count == 0) {
        underrun_reported = false;
        return 0;
    }
    const float level = sink_level.load();
    std::size_t done = 0;
    while (done < count) {
        {
            std::unique_lock<std::mutex> lock(sink_mutex);
            // An abort refuses the rest of the request it cut short, this
            // write and the ones after it, until the next request starts.
            if (tx_abort.load()) return aborted;
            // Only the first batch of a plain write may start a
            // transmission. A write that waited for room may find the one
            // it joined (or started) played out meanwhile: the modem
            // unkeys on that end, so nothing more may be queued behind it.
            if ((continuing || done > 0) && transmission_ended) return played_out;
            const int32_t room = (sink_read - sink_write - 1 + sink_size) % sink_size;
            if (room > 0) {
                // Queued in one step, so that a card taking samples
                // meanwhile never finds the ring empty inside the write
                // and reports the transmission's end early.
                const std::size_t n =
                    std::min<std::size_t>(count - done, static_cast<std::size_t>(room));
                if (!continuing && done == 0 && next_transmission_number != 0) {
                    transmission_number = next_transmission_number;
                    next_transmission_number = 0;
                }
                for (std::size_t i = 0; i < n; ++i) {
                    const std::size_t at = done + i;
                    sink_ring[sink_write] = sink_entry{samples[at] * level, eom && at + 1 == count};
                    sink_write = sink_write + 1 == sink_size ? 0 : sink_write + 1;
                }
                transmission_ended = false;
                const bool first = done == 0;
                done += n;
                lock.unlock();
                // The monitor sleeps until a transmission begins.
                if (first && !tx_active.load()) wake_service_loops();
                continue;
            }
        }
        // Nothing drains a closed device: waiting on would hang the
        // encoder with the transmitter keyed.
        if (!device_open.load()) return refuse_write();
        // A back-off while the sound card catches up, not a time-out:
        // real time, so that it also passes under a test clock.
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    underrun_reported = false;
    return static_cast<int>(count);
}

void audioif::number_transmission(uint64_t number) {
    std::lock_guard<std::mutex> guard(sink_mutex);
    next_transmission_number = number;
}

void audioif::mark_data_transmission(uint64_t number) {
    std::lock_guard<std::mutex> guard(sink_mutex);
    data_transmission_number = number;
}

void audioif::start_request() { tx_abort = false; }

void audioif::abort_request() { abort_transmission(); }

int audioif::refuse_write() {
    uint64_t number;
    {
        std::lock_guard<std::mutex> guard(sink_mutex);
        sink_write = sink_read;
        transmission_ended = true;
        number = transmission_number;
    }
    underrun_reported = true;
    report_played_out(number, true);
    return -1;
}

void audioif::empty_ring() {
    std::lock_guard<std::mutex> guard(sink_mutex);
    sink_write = sink_read;
}

bool audioif::get_sink_sample(float* sample, bool* eom) {
    std::lock_guard<std::mutex> guard(sink_mutex);
    if (sink_read == sink_write) {
        *sample = 0.0f;
        *eom = false;
        return false;
    }
    *sample = sink_ring[sink_read].sample;
    *eom = sink_ring[sink_read].eom;
    sink_read = sink_read + 1 == sink_size ? 0 : sink_read + 1;
    return true;
}

unsigned audioif::queue_source(const float* samples, double tag, unsigned count) {
    unsigned dropped = 0;
    {
        std::lock_guard<std::mutex> guard(source_mutex);
        for (unsigned i = 0; i < count; ++i) {
            if (source_queue.size() < source_capacity)
                source_queue.push_back(source_entry{tag, samples[i]});
            else
                ++dropped;
        }
        source_ready = true;
    }
    source_cond.notify_one();
    return dropped;
}

int audioif::put_source_samples(const float* samples, double tag, unsigned count) {
    const unsigned dropped = queue_source(samples, tag, count);
    // A reader that falls behind loses samples at the card's rate: a line
    // for each only while debug is on (the console counts the repeats).
    if (dropped > 0 && (bus::debug_enabled() || bus::extra_debug_enabled())) {
        const std::string line = ">>> dumped! buf is " + std::to_string(source_capacity);
        for (unsigned i = 0; i < dropped; ++i)
            bus::write_console_notice(line, false, bus::console_stream::standard_output);
    }
    return 0;
}

void audioif::put_input_samples(const float* input, unsigned count) {
    queue_source(input, frequency_tag.load(), count);
}

void audioif::set_underrun() {
    uint64_t number;
    {
        // Samples queued since (a driver reporting the end of a message
        // while the next, written to continue it, is already queued) are
        // still to play under the same PTT: the transmission ends with
        // theirs, which the driver reports in turn. An end already
        // reported (an abort, a PTT error) is not reported again: a second
        // TX_COMPLETE would unkey the next burst.
        std::lock_guard<std::mutex> guard(sink_mutex);
        if (sink_read != sink_write || transmission_ended) return;
        transmission_ended = true;
        number = transmission_number;
    }
    report_played_out(number);
}

void audioif::report_played_out(uint64_t number, bool refused) {
    {
        std::lock_guard<std::mutex> guard(state_mutex);
        tx_complete_pending = true;
        ended_transmission = number;
        // Ends reported together: a refusal among them is not hidden.
        ended_refused = ended_refused || refused;
    }
    wake_service_loops();
}

void audioif::exchange_samples(const float* input, float* output, unsigned long frames) {
    // Qualified calls: the stream thread never reads the object's vtable,
    // which changes while an owner's destructor chain runs.
    if (output) {
        // The ring found empty and the end reported in one step, so that a
        // write_continuing sees either samples still playing or the end.
        bool ended = false;
        uint64_t number = 0;
        {
            std::lock_guard<std::mutex> guard(sink_mutex);
            for (unsigned long i = 0; i < frames; ++i) {
                if (sink_read == sink_write) {
                    output[i] = 0.0f;
                    if (!underrun_reported.exchange(true) && !transmission_ended) {
                        transmission_ended = true;
                        ended = true;
                        number = transmission_number;
                    }
                    continue;
                }
                output[i] = sink_ring[sink_read].sample;
                sink_read = sink_read + 1 == sink_size ? 0 : sink_read + 1;
            }
        }
        if (ended) report_played_out(number);
    }
    if (input) put_input_samples(input, static_cast<unsigned>(frames));
}

// ---------------------------------------------------------------- events

void audioif::post_sink_event(AudioControlMsg& msg) {
    const std::string text = msg.SerializeAsString();
    mailbox::sink_event_modem.post(text);
    mailbox::sink_event_stub.post(text);
    mailbox::sink_event_sc.post(text);
}

void audioif::post_tx_event(int type, uint64_t transmission, bool refused, bool aborted) {
    AudioControlMsg msg;
    msg.set_type(static_cast<MessageType>(type));
    if (transmission != 0) {
        msg.set_transmission(transmission);
        std::lock_guard<std::mutex> guard(sink_mutex);
        if (transmission == data_transmission_number) msg.set_data(true);
    }
    if (refused) msg.set_refused(true);
    if (aborted) msg.set_aborted(true);
    post_sink_event(msg);
}

void audioif::abort_transmission() {
    {
        std::lock_guard<std::mutex> guard(state_mutex);
        bool dropped;
        {
            std::lock_guard<std::mutex> ring_guard(sink_mutex);
            // The host aborts the card, then the modem aborts at the card
            // too: a second end report would unkey the modem's next burst
            // and move the link controller on by one more step.
            if (tx_abort.exchange(true)) return;
            dropped = sink_write != sink_read;
            sink_write = sink_read;
            transmission_ended = true;
            ended_transmission = transmission_number;
        }
        tx_complete_pending = true;
        ended_aborted = ended_aborted || dropped;
    }
    wake_service_loops();
}

void audioif::monitor() {
    while (running.load()) {
        const uint64_t woken = services_woken();
        bool idle;
        {
            std::lock_guard<std::mutex> guard(state_mutex);
            if (tx_complete_pending) {
                effective_source_level = source_level.load();
                post_tx_event(TX_COMPLETE, ended_transmission, ended_refused, ended_aborted);
                tx_complete_pending = false;
                ended_refused = false;
                ended_aborted = false;
                tx_active = false;
            } else {
                bool queued;
                uint64_t starting;
                {
                    std::lock_guard<std::mutex> ring_guard(sink_mutex);
                    queued = sink_read != sink_write;
                    starting = transmission_number;
                }
                if (queued && !tx_active.load()) {
                    tx_active = true;
                    effective_source_level = 0.0f;
                    post_tx_event(TX_ACTIVE, starting);
                }
            }
            std::lock_guard<std::mutex> ring_guard(sink_mutex);
            idle = !tx_active.load() && !tx_complete_pending && sink_read == sink_write;
        }
        if (idle)
            sleep_until_woken(woken);
        else
            pause_while_running(10);
    }
}

void audioif::cat_events() {
    while (running.load()) {
        mailbox::cat_events_ai.wait();
        if (!running.load()) return;
        while (!mailbox::cat_events_ai.empty()) {
            std::string text;
            mailbox::cat_events_ai.get(text);
            RadioEventMsgB event;
            if (!event.deserialize_json(text)) {
                ULOG_ERROR_AT(377, "failed to deserialize_json");
                continue;
            }
            if (event.type == CHANNEL) {
                frequency_tag = event.get_frequency();
            } else if (event.type == PTT_ERROR) {
                // The radio could not key: the request in hand is cut
                // short like an abort (what was to be sent is thrown away,
                // its further writes refused) before TX_COMPLETE has the
                // modem release PTT, so nothing queued plays unkeyed.
                abort_transmission();
            } else if (!ignored_cat_event(event.type)) {
                ULOG_ERROR_AT(413, "unhandled cat event " << event.type);
            }
        }
    }
}

// ---------------------------------------------------------------- control

void audioif::control() {
    // Qualified: the subclass may still be under construction here.
    audioif::load_config();
    for (;;) {
        if (!running.load()) return;
        mailbox::audio_ctrl_req.wait();
        if (!running.load()) {
            ULOG_DEBUG_AT(285, "control exiting...");
            return;
        }
        while (!mailbox::audio_ctrl_req.empty()) {
            std::string text;
            mailbox::audio_ctrl_req.get(text);
            AudioControlMsg msg;
            if (!msg.ParseFromString(text)) msg.Clear();
            switch (msg.type()) {
                case SINK_GET_DEVICES:
                    for (const std::string& name : get_output_devices()) msg.add_devices(name);
                    msg.set_type(DEVICE_LIST);
                    break;
                case SOURCE_GET_DEVICES:
                    for (const std::string& name : get_input_devices()) msg.add_devices(name);
                    msg.set_type(DEVICE_LIST);
                    break;
                case SHUTDOWN:
                    close_device();
                    running = false;
                    msg.set_type(OK);
                    break;
                case SET_OUTPUT_LEVEL:
                    if (!audio_internal::usable_gain(msg.level())) {
                        ULOG_ERROR("SET_OUTPUT_LEVEL refused: invalid level " << msg.level());
                        msg.set_type(ERR);
                        break;
                    }
                    sink_level = msg.level();
                    msg.set_type(OK);
                    break;
                case SET_INPUT_LEVEL:
                    if (!audio_internal::usable_gain(msg.level())) {
                        ULOG_ERROR("SET_INPUT_LEVEL refused: invalid level " << msg.level());
                        msg.set_type(ERR);
                        break;
                    }
                    source_level = msg.level();
                    effective_source_level = msg.level();
                    msg.set_type(OK);
                    break;
                case STREAM_CLOSE_DEVICE:
                    close_device();
                    closed_by_request = true;
                    msg.set_type(OK);
                    break;
                case STREAM_OPEN_DEVICE: {
                    close_device();
                    const int loaded = load_config();
                    open_device();
                    msg.set_type(loaded == 0 ? OK : ERR);
                    break;
                }
                case SINK_TX_ABORT:
                    abort_transmission();
                    msg.set_type(OK);
                    break;
                default:
                    ULOG_WARNING_AT(350, "unhandled control message type " << msg.type());
                    msg.set_type(ERR);
                    break;
            }
            mailbox::audio_ctrl_rep.post(msg.SerializeAsString());
        }
    }
}

// ---------------------------------------------------------------- settings

int audioif::get_setting(const std::string& key, std::string& value) {
    SettingsDbCtrlMsg request;
    request.set_type(GET_SETTING);
    request.set_config_name(key);
    bus::reply reply;
    // Once stopping, a request would wait for a wake-up that was already
    // spent.
    if (running.load())
        reply = bus::request(mailbox::settingsdb_ctrl_lock, mailbox::settingsdb_ctrl_req,
                             mailbox::settingsdb_ctrl_rep, request.SerializeAsString(), running);
    SettingsDbCtrlMsg answer;
    int type = EMPTY;
    if (reply && answer.ParseFromString(reply.message)) type = answer.type();
    if (type == OK) {
        value = answer.config_value();
        return 0;
    }
    ULOG_ERROR_AT(516, "ERROR: unexpected response: " << type << ", failed to load " << key);
    return -1;
}

float audioif::load_level(const std::string& signature, const char* key, int missing_line,
                          const char* level_text, int debug_line, int invalid_line) {
    std::string text;
    if (get_setting(key, text) != 0) {
        bus::post_log_line(bus::log_level::error, signature, missing_line,
                           std::string(key) + " not set, using 0");
        text = "0.0";
    }
    float percent = 0.0f;
    if (!parse_level(text, percent)) {
        bus::post_log_line(bus::log_level::error, signature, invalid_line,
                           std::string("Invalid ") + key + " config value: stof");
        return 0.0f;
    }
    const float level = percent / 100.0f;
    if (bus::debug_enabled()) {
        std::ostringstream line;
        line << level_text << level;
        bus::post_log_line(bus::log_level::debug, signature, debug_line, line.str());
    }
    return level;
}

std::string audioif::load_device_name(const std::string& signature, const char* key,
                                      int missing_line) {
    std::string name;
    if (get_setting(key, name) != 0) {
        bus::post_log_line(bus::log_level::error, signature, missing_line,
                           std::string(key) + " not set, using Default");
        name = "Default";
    }
    return name;
}

int audioif::load_config() {
    const std::string signature = bus::log_signature(__PRETTY_FUNCTION__);

    std::string name = load_device_name(signature, "audioOutputDevice", 229);
    {
        // open_device reads the names under this lock on another thread.
        std::lock_guard<std::mutex> guard(device_mutex);
        output_device = name;
    }
    sink_level = load_level(signature, "audioOutputLevel", 234, "Sink level set to ", 240, 242);

    name = load_device_name(signature, "audioInputDevice", 247);
    {
        std::lock_guard<std::mutex> guard(device_mutex);
        input_device = name;
    }
    const float level =
        load_level(signature, "audioInputLevel", 252, "Source level set to ", 259, 261);
    source_level = level;
    effective_source_level = level;
    return 0;
}

// ---------------------------------------------------------------- lifecycle

bool audioif::pause_while_running(int ms) {
    // The fixed pause of a polling loop: real time, so that a test holding
    // the engine clock still does not freeze the service threads.
    std::unique_lock<std::mutex> lock(pause_mutex_);
    pause_cond_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !running.load(); });
    return running.load();
}

uint64_t audioif::services_woken() {
    std::lock_guard<std::mutex> guard(pause_mutex_);
    return service_wakes_;
}

bool audioif::sleep_until_woken(uint64_t seen) {
    std::unique_lock<std::mutex> lock(pause_mutex_);
    pause_cond_.wait(lock, [&] { return service_wakes_ != seen || !running.load(); });
    return running.load();
}

void audioif::wake_service_loops() {
    {
        std::lock_guard<std::mutex> guard(pause_mutex_);
        ++service_wakes_;
    }
    pause_cond_.notify_all();
}

void audioif::stop() {
    running = false;
    close_device();
    stop_services();
}

void audioif::stop_services() {
    running = false;
    {
        std::lock_guard<std::mutex> guard(source_mutex);
        source_ready = true;
    }
    source_cond.notify_all();
    {
        std::lock_guard<std::mutex> guard(pause_mutex_);
    }
    pause_cond_.notify_all();
    if (passive) return;
    mailbox::cat_events_ai.notify();
    if (monitor_thread.joinable()) monitor_thread.join();
    mailbox::audio_ctrl_req.notify();
    // The control thread may be waiting for a setting.
    mailbox::settingsdb_ctrl_rep.notify();
    if (control_thread.joinable()) control_thread.join();
    if (cat_events_thread.joinable()) cat_events_thread.join();
}
