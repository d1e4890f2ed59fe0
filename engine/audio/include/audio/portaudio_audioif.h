#pragma once
// portaudio_audioif: the sound-card interface the engine uses, on PortAudio.
//
// Two streams, one each way, on the two configured devices (input: the
// transceiver's receive audio; output: the transmit audio) at 48000 samples
// per second, mono, 32-bit float, 64 frames per buffer. Their callbacks
// move the samples between the streams and the rings of audioif. The
// receive side is a stream of its own so that nothing on the transmit side
// paces it: in one duplex stream, every time the machine held the callback
// up (the transmit side ran dry) the sound server kept what was recorded
// meanwhile, and the stream, taking as many samples in as it played out,
// never caught up; what the receiver heard came later by every such hold
// for as long as the stream ran, until the other station's answers missed
// this station's handshake waits. A watchdog thread closes the streams
// when either callback has not run for 5000 ms, reports a transmission in
// progress as complete and posts AUDIO_IF_ERROR, and reopens them at once;
// when that fails it tries again every reopen_retry_ms, quietly, until
// they open or the operator closes or opens the card. Once the reopened
// streams have run, AUDIO_IF_GOOD goes to the user interface and to the
// link controller (which resumes scanning). A reopened stream that stalls
// before it ever ran is the same fault: it is closed and reopened again
// without another AUDIO_IF_ERROR, so the operator is told once.
//
// The application shell initialises PortAudio before building this object
// and terminates it after deleting it. open_device and close_device come
// from the engine host at start-up, from the control thread and from the
// watchdog; they take portaudio_stream_lock, then device_mutex. The device
// lists take portaudio_stream_lock too: the audio service terminates and
// initialises PortAudio again under it.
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
    static constexpr int reopen_retry_ms = 2000;

    portaudio_audioif();
    ~portaudio_audioif() override;

    void close_device() override;
    // 0 when the stream runs, was already open, or no devices are
    // configured yet ("--"); -1 on failure (with three ERROR lines).
    int open_device() override;
    std::list<std::string> get_input_devices() override;
    std::list<std::string> get_output_devices() override;

    // The PortAudio callbacks of the two streams; user_data is the object.
    static int output_callback(const void* input, void* output, unsigned long frames,
                               const PaStreamCallbackTimeInfo* time_info,
                               PaStreamCallbackFlags status_flags, void* user_data);
    static int input_callback(const void* input, void* output, unsigned long frames,
                              const PaStreamCallbackTimeInfo* time_info,
                              PaStreamCallbackFlags status_flags, void* user_data);

    // The watchdog thread body.
    void timer_work();

protected:
    PaStream* output_stream = nullptr;
    PaStream* input_stream = nullptr;
    TimerMs callback_watchdog;
    // Each set by its stream's callback; the watchdog clears both once both
    // were seen.
    std::atomic<bool> output_seen{false};
    std::atomic<bool> input_seen{false};
    // Looks the watchdog has begun, so that a test can wait for a whole one.
    std::atomic<unsigned> watchdog_passes{0};
    // Streams lost to an error are to be reopened (cleared by any open that
    // succeeds and by the operator's close); the next attempt is due when
    // reopen_timer expires.
    std::atomic<bool> reopen_wanted{false};
    TimerMs reopen_timer;
    std::thread watchdog_thread;

private:
    // One attempt to reopen the streams after an error; `first` logs a
    // failure and says that attempts go on.
    void reopen_after_error(bool first);
    // The reopened streams have run: the user interface and the link
    // controller are told.
    void report_recovered();
    // From the error until the reopened streams have run.
    std::atomic<bool> recovering_{false};

    // Stops and closes both streams; the caller holds the locks (or is the
    // destructor).
    void shut_streams();
};
