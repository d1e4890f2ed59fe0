#pragma once
// portaudio_operator_audioif: the operator's loudspeaker and microphone on
// two PortAudio streams, one each way: one channel, 32-bit float, 8000
// samples per second, 64 frames per buffer, clipping off, each at its
// device's default low latency. Two streams rather than one duplex stream
// on two devices: a duplex stream is paced by both devices, and on two
// sound-server devices it stalled for seconds at a time, so the microphone
// gave the push-to-talk its samples in bursts, late, or not at all.
//
// Device names (set_output_device / set_input_device): "--" or "None" as
// the output name means "not configured" (open_device does nothing);
// "Default" is PortAudio's default device of that direction; any other name
// matches the first list entry equal to it or longer by one trailing
// character. Its messages go to the console (standard output for "not
// configured", standard error for the rest), not to the log.
//
// A watchdog thread looks every second whether both callbacks ran; when one
// has not for 1000 ms (engine clock) it posts one DEBUG line "PA callback
// timeout!" and nothing else. After a close requested through
// ui_audio_ctrl_req it stays idle for good.
//
// The application shell builds the single instance after Pa_Initialize and
// deletes it before Pa_Terminate. open_device and close_device take
// portaudio_stream_lock, then the device mutex; the device lists take
// portaudio_stream_lock.

#include <portaudio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <string>
#include <thread>

#include "audio/operator_audioif.h"
#include "bus/timer.h"

class portaudio_operator_audioif : public operator_audioif {
    Q_OBJECT

public:
    static constexpr double stream_rate = 8000.0;
    static constexpr unsigned long frames_per_buffer = 64;
    static constexpr int watchdog_ms = 1000;

    portaudio_operator_audioif();
    ~portaudio_operator_audioif() override;

    std::list<std::string> get_input_devices() override;
    std::list<std::string> get_output_devices() override;
    int close_device() override;
    int open_device() override;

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
    // Tests shorten the real-time pause between the watchdog's looks.
    explicit portaudio_operator_audioif(std::chrono::milliseconds watchdog_pass);

    PaStream* output_stream = nullptr;
    PaStream* input_stream = nullptr;
    TimerMs callback_timer;
    // Each set by its stream's callback; the watchdog clears both once both
    // were seen.
    std::atomic<bool> output_ran{false};
    std::atomic<bool> input_ran{false};
    // Looks the watchdog has begun, so that a test can wait for a whole one.
    std::atomic<unsigned> watchdog_passes{0};
    std::thread watchdog_thread;

private:
    // Stops and closes both streams; the caller holds the locks (or is the
    // destructor).
    void shut_stream();

    const std::chrono::milliseconds watchdog_pass_;
    std::mutex pause_mutex_;
    std::condition_variable pause_cond_;
};
