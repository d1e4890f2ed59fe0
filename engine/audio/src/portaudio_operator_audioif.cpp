/*
 * Runs an operator's sound card as two one-channel float PortAudio streams, one for playback and
 * one for capture, which share this object. open_device turns the chosen names into device
 * indexes, empties the ring and starts both streams; from then on PortAudio's callbacks pull
 * output samples and push microphone samples. Each callback also sets a flag that the watchdog
 * thread reads to notice a stall, which it logs. Opening, closing and listing hold
 * portaudio_stream_lock, and where device_mutex is needed too it is taken second.
 */
#include "audio/portaudio_operator_audioif.h"

#include <cstdio>

#include "audio/portaudio_devices.h"
#include "bus/console.h"
#include "bus/log.h"
#include "bus/registry.h"

namespace {

// One entry per device index: the name, or the placeholder for a device
// without channels in this direction. Written on standard error as listed.
std::list<std::string> list_devices(bool output) {
    std::list<std::string> names;
    const int count = Pa_GetDeviceCount();
    if (count < 0) {
        bus::console_err_printf("ERROR: Pa_GetDeviceCount returned %d\n", count);
        bus::console_err_printf("Error number: %d\n", count);
        bus::console_err_printf("Error message: %s\n", Pa_GetErrorText(count));
        return names;
    }
    for (int index = 0; index < count; ++index) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
        const int channels = info ? (output ? info->maxOutputChannels : info->maxInputChannels) : 0;
        if (channels == 0) {
            // The placeholder keeps each name at its PortAudio index: with a microphone at 0 and a
            // speaker at 1 the output list is "NO", speaker, so a match gives 1. A null info also
            // ends here, so the name below is read from a valid record.
            names.emplace_back(output ? "NO" : "NI");
            continue;
        }
        names.emplace_back(info->name ? info->name : "");
        bus::console_err() << (output ? "Output " : "Input ") << names.back();
    }
    return names;
}

// What differs between the output and input lookups in open_device: the messages, and the number
// printed after the signature when a device is found.
struct direction {
    bool output;
    int found_line;
    const char* no_default;
    const char* missing;
};

constexpr direction output_direction{true, 233, "Error: No default output device.\n",
                                     "Error: No such output device: "};
constexpr direction input_direction{false, 276, "Error: No default input device.\n",
                                    "Error: No such input device. "};

double default_low_latency(int index, bool output) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
    if (!info) return 0.0;
    return output ? info->defaultLowOutputLatency : info->defaultLowInputLatency;
}

}  // namespace

portaudio_operator_audioif::portaudio_operator_audioif()
    : portaudio_operator_audioif(std::chrono::seconds(1)) {}

portaudio_operator_audioif::portaudio_operator_audioif(std::chrono::milliseconds watchdog_pass)
    : watchdog_pass_(watchdog_pass) {
    // watchdog_pass_ is set before the thread starts, since timer_work reads it in its first wait.
    watchdog_thread = std::thread(&portaudio_operator_audioif::timer_work, this);
    start_control();
}

portaudio_operator_audioif::~portaudio_operator_audioif() {
    // The control thread calls the device operations: it goes first.
    stop_control();
    {
        std::lock_guard<std::mutex> stream_guard(mailbox::portaudio_stream_lock);
        std::lock_guard<std::mutex> device_guard(device_mutex);
        shut_stream();
        output_open = false;
    }
    {
        // Empty, but needed: once this lock is got, a watchdog that had just read running as true
        // is already waiting, so the notify below reaches it. Without it the join could last a
        // whole watchdog pass longer.
        std::lock_guard<std::mutex> guard(pause_mutex_);
    }
    pause_cond_.notify_all();
    if (watchdog_thread.joinable()) watchdog_thread.join();
}

// Under portaudio_stream_lock: the audio service terminates and initialises
// PortAudio again under it (the audio settings page asks for that as it
// opens), and a list read meanwhile would be empty or read freed records.
std::list<std::string> portaudio_operator_audioif::get_input_devices() {
    std::lock_guard<std::mutex> stream_guard(mailbox::portaudio_stream_lock);
    return list_devices(false);
}

std::list<std::string> portaudio_operator_audioif::get_output_devices() {
    std::lock_guard<std::mutex> stream_guard(mailbox::portaudio_stream_lock);
    return list_devices(true);
}

// Returns 0 when both streams run, but also when no output device is chosen or a stream is already
// open. -1 means a lookup or a start failed, with neither stream left open; last_open_problem then
// holds the cause.
int portaudio_operator_audioif::open_device() {
    std::lock_guard<std::mutex> stream_guard(mailbox::portaudio_stream_lock);
    std::lock_guard<std::mutex> device_guard(device_mutex);
    last_open_problem.clear();
    if (output_device == "--" || output_device == "None") {
        bus::console_out_printf("No valid audio devices set yet.\n");
        return 0;
    }
    if (output_stream) {
        bus::console_err_printf("device already opened!\n");
        return 0;
    }

    const std::string signature = bus::log_signature(__PRETTY_FUNCTION__);
    // The device index of one direction, or -1 with its message written.
    auto find = [&](const std::string& name, const direction& dir) -> int {
        if (name == "Default") {
            const PaDeviceIndex index =
                dir.output ? Pa_GetDefaultOutputDevice() : Pa_GetDefaultInputDevice();
            if (index == paNoDevice) {
                bus::write_console_notice(dir.no_default, true);
                last_open_problem = dir.output ? "There is no default output device"
                                               : "There is no default input device";
            }
            return index == paNoDevice ? -1 : index;
        }
        bool exact = false;
        // list_devices is called directly: get_output_devices would lock portaudio_stream_lock
        // again, which this thread already holds and a std::mutex does not allow.
        const int index = audio::find_device(list_devices(dir.output), name, exact);
        if (index < 0) {
            bus::console_err_printf("%s%s\n", dir.missing, name.c_str());
            last_open_problem = (dir.output ? "No such output device: " : "No such input device: ") + name;
        } else {
            bus::console_err() << signature << ':' << dir.found_line << " found the device index ("
                               << index << ") for " << name;
        }
        return index;
    };

    PaError error = paNoError;
    bool started = false;
    do {
        const int output_index = find(output_device, output_direction);
        if (output_index < 0) break;
        const int input_index = find(input_device, input_direction);
        if (input_index < 0) break;

        // Must come before the streams start, as a callback may run before start_stream has
        // returned.
        empty_channel_ring();

        PaStreamParameters input{};
        input.device = input_index;
        input.channelCount = 1;
        input.sampleFormat = paFloat32;
        input.suggestedLatency = default_low_latency(input_index, false);
        input.hostApiSpecificStreamInfo = nullptr;
        PaStreamParameters output = input;
        output.device = output_index;
        output.suggestedLatency = default_low_latency(output_index, true);

        error = audio::start_stream(output_stream, nullptr, &output, stream_rate,
                                    frames_per_buffer, &portaudio_operator_audioif::output_callback,
                                    this);
        if (error != paNoError) {
            last_open_problem = Pa_GetErrorText(error);
            break;
        }
        error = audio::start_stream(input_stream, &input, nullptr, stream_rate, frames_per_buffer,
                                    &portaudio_operator_audioif::input_callback, this);
        if (error != paNoError) {
            last_open_problem = Pa_GetErrorText(error);
            // The output stream is already running here and has to be closed too; start_stream has
            // left input_stream null, so shut_stream passes over it.
            shut_stream();
            break;
        }
        started = true;
    } while (false);

    if (!started) {
        output_open = false;
        bus::console_err_printf(
            "portaudio_operator_audioif: An error occured while using the portaudio "
            "stream\n");
        bus::console_err_printf("Error number: %d\n", error);
        bus::console_err_printf("Error message: %s\n", Pa_GetErrorText(error));
        return -1;
    }
    output_open = true;
    callback_timer.start(watchdog_ms);
    return 0;
}

int portaudio_operator_audioif::close_device() {
    std::lock_guard<std::mutex> stream_guard(mailbox::portaudio_stream_lock);
    std::lock_guard<std::mutex> device_guard(device_mutex);
    // One pointer is enough to test: open_device leaves both streams open or neither.
    if (output_stream) {
        shut_stream();
        output_open = false;
    }
    return 0;
}

// Callers hold both locks. Clearing each pointer lets the destructor run this after a close
// without closing a stream twice.
void portaudio_operator_audioif::shut_stream() {
    for (PaStream** one : {&output_stream, &input_stream}) {
        if (!*one) continue;
        Pa_StopStream(*one);
        Pa_CloseStream(*one);
        *one = nullptr;
    }
}

// PortAudio passes the object back as user_data. When next_output_sample has nothing to give, the
// frame is filled with silence, so the buffer is written in full whatever the ring holds.
int portaudio_operator_audioif::output_callback(const void*, void* output, unsigned long frames,
                                                const PaStreamCallbackTimeInfo*,
                                                PaStreamCallbackFlags, void* user_data) {
    auto* self = static_cast<portaudio_operator_audioif*>(user_data);
    self->output_ran.store(true, std::memory_order_relaxed);
    auto* out = static_cast<float*>(output);
    for (unsigned long i = 0; i < frames; ++i) {
        float sample = 0.0f;
        out[i] = self->next_output_sample(&sample) ? sample : 0.0f;
    }
    return paContinue;
}

int portaudio_operator_audioif::input_callback(const void* input, void*, unsigned long frames,
                                               const PaStreamCallbackTimeInfo*,
                                               PaStreamCallbackFlags, void* user_data) {
    auto* self = static_cast<portaudio_operator_audioif*>(user_data);
    // Set before the null test, so that a run without input data still counts as a sign of life
    // for the watchdog.
    self->input_ran.store(true, std::memory_order_relaxed);
    const auto* in = static_cast<const float*>(input);
    if (in)
        for (unsigned long i = 0; i < frames; ++i) self->push_mic_sample(in[i]);
    return paContinue;
}

void portaudio_operator_audioif::timer_work() {
    callback_timer.stop();
    for (;;) {
        {
            // The watchdog's pass is a fixed pause: real time.
            std::unique_lock<std::mutex> lock(pause_mutex_);
            pause_cond_.wait_for(lock, watchdog_pass_, [this] { return !running.load(); });
        }
        if (!running.load()) return;
        watchdog_passes.fetch_add(1);
        if (closed_by_request.load()) continue;
        // Both flags must be seen before the timer is restarted, so one running stream cannot hide
        // a stall in the other. If output runs and input stops, input_ran stays false, the timer
        // is left to run out after watchdog_ms and the timeout is logged.
        if (output_ran.load() && input_ran.load()) {
            output_ran = false;
            input_ran = false;
            callback_timer.start(watchdog_ms);
        } else if (callback_timer.is_expired()) {
            // Stopped so that one stall is logged once, not on every pass.
            callback_timer.stop();
            ULOG_DEBUG_AT(95, "PA callback timeout!");
        }
    }
}
