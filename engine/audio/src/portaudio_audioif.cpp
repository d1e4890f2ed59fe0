#include "audio/portaudio_audioif.h"

#include "audio/portaudio_devices.h"
#include "bus/log.h"
#include "bus/registry.h"
#include "controlmsg.pb.h"

namespace {

// Set on the watchdog's thread while it tries again to reopen a card that
// could not be reopened at once: each attempt would repeat the device list
// and the same three error lines, which the log already holds.
thread_local bool quiet_reopen = false;
// Set on the watchdog's thread while it reopens the card after an error:
// the card is said to be good once the reopened stream has run, not when
// it merely opened (a stream that opens and never runs is the same fault).
thread_local bool reopening = false;

// The device list of one direction. The log lines carry the signature and
// line numbers of the public operation that asked for it.
struct list_texts {
    const char* count_error;
    int count_line;
    int number_line;
    int message_line;
    const char* count_info;
};

std::list<std::string> list_devices(bool output, const std::string& signature,
                                    const list_texts& texts) {
    std::list<std::string> names;
    const int count = Pa_GetDeviceCount();
    if (count < 0) {
        if (quiet_reopen) return names;
        using bus::log_level;
        bus::post_log_line(log_level::error, signature, texts.count_line,
                           texts.count_error + std::to_string(count));
        bus::post_log_line(log_level::error, signature, texts.number_line,
                           "Error number: " + std::to_string(count));
        bus::post_log_line(log_level::error, signature, texts.message_line,
                           std::string("Error message: ") + Pa_GetErrorText(count));
        return names;
    }
    const bool report = !quiet_reopen;
    if (report)
        bus::post_log_line(bus::log_level::info, signature, 0,
                           texts.count_info + std::to_string(count));
    for (int index = 0; index < count; ++index) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
        const char* name = info && info->name ? info->name : "";
        const int channels = info ? (output ? info->maxOutputChannels : info->maxInputChannels) : 0;
        if (channels != 0) {
            names.emplace_back(name);
            if (report)
                bus::post_log_line(bus::log_level::info, signature, 0,
                                   output ? "Found output \"" + std::string(name) + "\""
                                          : "Input " + std::string(name));
        } else {
            if (report && output && bus::debug_enabled())
                bus::post_log_line(bus::log_level::debug, signature, 209,
                                   "Device " + std::string(name) + " not output, skipped");
            names.emplace_back(output ? "NO" : "NI");
        }
    }
    return names;
}

// The lists with portaudio_stream_lock held: the audio service terminates
// and initialises PortAudio again under it, and a list read meanwhile
// would be empty or read device records being freed.
std::list<std::string> sink_devices(const std::string& signature) {
    static constexpr list_texts texts{"ERROR: Pa_GetDeviceCount returned ", 195, 217, 218,
                                      "Number of sink devices = "};
    return list_devices(true, signature, texts);
}

std::list<std::string> source_devices(const std::string& signature) {
    static constexpr list_texts texts{"Pa_GetDeviceCount returned ", 157, 180, 181,
                                      "Number of source devices = "};
    return list_devices(false, signature, texts);
}

}  // namespace

portaudio_audioif::portaudio_audioif() : audioif(false) {
    watchdog_thread = std::thread(&portaudio_audioif::timer_work, this);
}

portaudio_audioif::~portaudio_audioif() {
    // The service threads and the watchdog (which reopens the card after
    // an error) call the device operations: they go first.
    if (running.load()) stop();
    running = false;
    if (watchdog_thread.joinable()) watchdog_thread.join();
    if (device_open.load()) {
        shut_streams();
        device_open = false;
    }
}

std::list<std::string> portaudio_audioif::get_output_devices() {
    const std::string signature = bus::log_signature(__PRETTY_FUNCTION__);
    std::lock_guard<std::mutex> stream_guard(mailbox::portaudio_stream_lock);
    return sink_devices(signature);
}

std::list<std::string> portaudio_audioif::get_input_devices() {
    const std::string signature = bus::log_signature(__PRETTY_FUNCTION__);
    std::lock_guard<std::mutex> stream_guard(mailbox::portaudio_stream_lock);
    return source_devices(signature);
}

int portaudio_audioif::open_device() {
    std::lock_guard<std::mutex> stream_guard(mailbox::portaudio_stream_lock);
    std::lock_guard<std::mutex> device_guard(device_mutex);
    if (device_open.load()) return 0;
    if (output_device == "--" || input_device == "--") {
        ULOG_INFO("No valid audio devices set yet.");
        return 0;
    }

    const bool report = !quiet_reopen;
    const std::string signature = bus::log_signature(__PRETTY_FUNCTION__);
    PaError error = paNoError;
    bool started = false;
    do {
        bool exact = false;
        const int output_index = audio::find_device(sink_devices(signature), output_device, exact);
        if (output_index >= 0 && report) {
            if (exact)
                ULOG_DEBUG_AT(279, "found the device index (" << output_index << ") for "
                                                              << output_device);
            else
                ULOG_DEBUG_AT(284, "found the device index (" << output_index << ") for "
                                                              << output_device);
        }
        if (report) ULOG_INFO("Sink device number = " << output_index);
        if (output_index < 0) {
            if (report) ULOG_ERROR_AT(295, "No such output device: " << output_device);
            break;
        }

        const int input_index = audio::find_device(source_devices(signature), input_device, exact);
        if (report) ULOG_INFO("Source device number = " << input_index);
        if (input_index < 0) {
            if (report) ULOG_ERROR_AT(321, "No such input device. " << input_device);
            break;
        }

        empty_ring();

        PaStreamParameters input{};
        input.device = input_index;
        input.channelCount = 1;
        input.sampleFormat = paFloat32;
        input.suggestedLatency = 0.1;
        input.hostApiSpecificStreamInfo = nullptr;
        PaStreamParameters output = input;
        output.device = output_index;

        error = audio::start_stream(output_stream, nullptr, &output, sample_rate, frames_per_buffer,
                                    &portaudio_audioif::output_callback, this);
        if (error != paNoError) break;
        error = audio::start_stream(input_stream, &input, nullptr, sample_rate, frames_per_buffer,
                                    &portaudio_audioif::input_callback, this);
        if (error != paNoError) {
            shut_streams();
            break;
        }
        started = true;
    } while (false);

    closed_by_request = false;
    if (!started) {
        if (report) {
            ULOG_ERROR_AT(378, "audioif: An error occured while using the portaudio stream");
            ULOG_ERROR_AT(379, "Error number: " << error);
            ULOG_ERROR_AT(380, "Error message: " << Pa_GetErrorText(error));
        }
        return -1;
    }
    device_open = true;
    reopen_wanted = false;
    if (!reopening) {
        AudioControlMsg good;
        good.set_type(AUDIO_IF_GOOD);
        mailbox::sink_event_stub.post(good.SerializeAsString());
    }
    callback_watchdog.start(watchdog_ms);
    wake_service_loops();
    return 0;
}

void portaudio_audioif::close_device() {
    std::lock_guard<std::mutex> stream_guard(mailbox::portaudio_stream_lock);
    std::lock_guard<std::mutex> device_guard(device_mutex);
    if (!device_open.load()) return;
    ULOG_DEBUG_AT(232, "DEVICE NOW CLOSED");
    callback_watchdog.stop();
    shut_streams();
    device_open = false;
    // A run of the callbacks just before the stop says nothing about the
    // next streams.
    output_seen = false;
    input_seen = false;
}

void portaudio_audioif::shut_streams() {
    for (PaStream** stream : {&output_stream, &input_stream}) {
        if (!*stream) continue;
        Pa_StopStream(*stream);
        Pa_CloseStream(*stream);
        *stream = nullptr;
    }
}

int portaudio_audioif::output_callback(const void*, void* output, unsigned long frames,
                                       const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags,
                                       void* user_data) {
    auto* self = static_cast<portaudio_audioif*>(user_data);
    self->output_seen.store(true, std::memory_order_relaxed);
    self->exchange_samples(nullptr, static_cast<float*>(output), frames);
    return paContinue;
}

int portaudio_audioif::input_callback(const void* input, void*, unsigned long frames,
                                      const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags,
                                      void* user_data) {
    auto* self = static_cast<portaudio_audioif*>(user_data);
    self->input_seen.store(true, std::memory_order_relaxed);
    self->exchange_samples(static_cast<const float*>(input), nullptr, frames);
    return paContinue;
}

void portaudio_audioif::timer_work() {
    // The timer is not stopped here: it starts stopped, and this thread may
    // first run after open_device has started it for a stream that then
    // never calls back, which would leave that stall unseen for good.
    for (;;) {
        // Without a stream there is no callback to watch: sleep until one
        // is opened, unless a stream lost to an error is to be reopened.
        const uint64_t woken = services_woken();
        const bool watching = device_open.load() || reopen_wanted.load();
        if (!(watching ? pause_while_running(10) : sleep_until_woken(woken))) break;
        watchdog_passes.fetch_add(1);
        if (closed_by_request.load()) {
            // The operator's close: the card stays closed until asked.
            reopen_wanted = false;
            continue;
        }
        if (!device_open.load()) {
            if (reopen_wanted.load() && reopen_timer.is_expired()) reopen_after_error(false);
            continue;
        }
        if (output_seen.load() && input_seen.load()) {
            output_seen = false;
            input_seen = false;
            {
                // Under the device lock, so that a close in between cannot
                // be followed by a restart of the timer for a stream that
                // is gone.
                std::lock_guard<std::mutex> guard(device_mutex);
                if (device_open.load()) callback_watchdog.start(watchdog_ms);
            }
            if (recovering_) report_recovered();
            continue;
        }
        if (!callback_watchdog.is_expired()) continue;
        callback_watchdog.stop();
        ULOG_DEBUG_AT(106, "PA callback timeout!");
        // Qualified calls: this thread outlives the destructors of
        // subclasses.
        portaudio_audioif::close_device();
        {
            // What is still queued can never play: left in the ring, the
            // monitor would take it for a new transmission once this one
            // is reported complete. Under the state lock, so that the
            // monitor cannot report a start after the check below.
            std::lock_guard<std::mutex> guard(state_mutex);
            std::lock_guard<std::mutex> ring_guard(sink_mutex);
            sink_write = sink_read;
            if (tx_active.load()) {
                // The transmission cannot play out: report it complete so
                // the modem releases PTT.
                underrun_reported = true;
                transmission_ended = true;
                tx_complete_pending = true;
                ended_transmission = transmission_number;
            }
        }
        wake_service_loops();
        // A stream reopened after an error that stalls before it ever ran
        // is the same fault: the operator has been told.
        const bool told = recovering_;
        if (!told) {
            AudioControlMsg error;
            error.set_type(AUDIO_IF_ERROR);
            post_sink_event(error);
        }
        recovering_ = true;
        reopen_wanted = true;
        reopen_after_error(!told);
    }
}

void portaudio_audioif::reopen_after_error(bool first) {
    if (!running.load()) return;
    // A failed first attempt is logged like any failed open; the attempts
    // after it only when they succeed.
    quiet_reopen = !first;
    reopening = true;
    portaudio_audioif::open_device();
    quiet_reopen = false;
    reopening = false;
    if (device_open.load()) {
        ULOG_INFO("sound card reopened after an error");
        return;
    }
    if (first)
        ULOG_WARNING("sound card could not be reopened: trying again every "
                     << reopen_retry_ms / 1000 << " s");
    reopen_timer.start(reopen_retry_ms);
}

void portaudio_audioif::report_recovered() {
    recovering_ = false;
    ULOG_INFO("sound card working again");
    AudioControlMsg good;
    good.set_type(AUDIO_IF_GOOD);
    const std::string text = good.SerializeAsString();
    mailbox::sink_event_stub.post(text);
    // The link controller stopped scanning on the error: it may go on.
    mailbox::sink_event_sc.post(text);
}
