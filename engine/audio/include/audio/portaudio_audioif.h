#pragma once
// portaudio_audioif: the sound-card interface the engine uses, on PortAudio.
//
// One duplex stream on the two configured devices (input: the transceiver's
// receive audio; output: the transmit audio) at 48000 samples per second,
// mono, 32-bit float, 64 frames per buffer. The stream callback moves the
// samples between the stream and the rings of audioif. A watchdog thread
// closes a stream whose callback has not run for 5000 ms, reports a
// transmission in progress as complete and posts AUDIO_IF_ERROR; reopening
// is left to the next STREAM_OPEN_DEVICE.
//
// The application shell initialises PortAudio before building this object
// and terminates it after deleting it. open_device and close_device come
// from the engine host at start-up, from the control thread and from the
// watchdog; they take portaudio_stream_lock, then device_mutex.
//
// Device names: a list with one entry per PortAudio device index, in index
// order, "NO" (output list) or "NI" (input list) for a device without
// channels in that direction. A configured name matches the first entry
// equal to it or equal to it plus one trailing character (names reported
// with a trailing blank).

#include <portaudio.h>

#include <atomic>
#include <list>
#include <string>
#include <thread>

#include "audio/audioif.h"
#include "bus/timer.h"

class portaudio_audioif : public audioif {
public:
    static constexpr double sample_rate = 48000.0;
    static constexpr unsigned long frames_per_buffer = 64;
    static constexpr int watchdog_ms = 5000;

    portaudio_audioif();
    ~portaudio_audioif() override;

    void close_device() override;
    // 0 when the stream runs, was already open, or no devices are
    // configured yet ("--"); -1 on failure (with three ERROR lines).
    int open_device() override;
    std::list<std::string> get_input_devices() override;
    std::list<std::string> get_output_devices() override;

    // The PortAudio callback; user_data is the object.
    static int stream_callback(const void* input, void* output, unsigned long frames,
                               const PaStreamCallbackTimeInfo* time_info,
                               PaStreamCallbackFlags status_flags, void* user_data);

    // The watchdog thread body.
    void timer_work();

protected:
    PaStream* stream = nullptr;
    TimerMs callback_watchdog;
    std::atomic<bool> callback_seen{false};
    // Looks the watchdog has begun, so that a test can wait for a whole one.
    std::atomic<unsigned> watchdog_passes{0};
    std::thread watchdog_thread;

private:
    // Stops and closes `stream`; the caller holds the locks (or is the
    // destructor).
    void shut_stream();
};
