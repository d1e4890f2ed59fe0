#pragma once
// operator_audioif: the operator's own loudspeaker and microphone, apart
// from the sound card wired to the transceiver.
//
// One mono output stream at 8000 samples per second carries three sources,
// summed sample by sample (no clipping):
//   - playback: alert and test sounds from WAV files (play), gain "beep";
//   - channel audio: the received or transmitted channel audio the engine
//     publishes (write_channel_audio), gain "channel";
//   - voice: decoded digital voice (write_voice_audio), gain "channel",
//     heard only while no channel audio is queued. Voice starts once more
//     than voice_start_samples are queued and, after running dry, waits for
//     that much again, so a jittery decoder does not stutter.
// The microphone fills a small ring that read_mic_samples drains, applying
// the microphone gain as it reads.
//
// Nothing is resampled: every producer hands in 8000 samples per second.
// While the output is closed, every writer drops what it is given and
// empties its buffer, and play does nothing.
//
// The stream itself (device lookup, the stream callback, its watchdog) is
// the concrete subclass's (portaudio_operator_audioif); the callback calls
// next_output_sample and push_mic_sample once per frame.
//
// A control thread answers UI_STREAM_CLOSE_DEVICE and UI_STREAM_OPEN_DEVICE
// on ui_audio_ctrl_req (the audio service's rescan). The concrete class
// starts it as the last step of its constructor (start_control) and stops
// it as the first step of its destructor (stop_control), so the thread
// never calls a device operation of a half-built or half-destroyed object.
//
// Threads: the GUI thread (play, setters, device names, direct open and
// close), the stream callback (next_output_sample, push_mic_sample), the
// user-interface proxy's event thread (write_channel_audio,
// write_voice_audio) and its microphone thread (read_mic_samples), the
// control thread and the subclass's watchdog. The output mutex guards the
// playback ring, the channel ring, the voice queue and the starved flag; the
// microphone mutex guards the microphone ring and its data flag; they are
// never held together.
//
// Exactly one instance exists: the application shell creates it, hands it
// to the user-interface proxy, calls stop() at shutdown and deletes it
// before PortAudio is terminated.

#include <QAudioFormat>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class operator_audioif : public QObject {
    Q_OBJECT

public:
    static constexpr int sample_rate = 8000;
    static constexpr int32_t channel_ring_slots = 2000;
    static constexpr int32_t mic_ring_slots = 2000;
    static constexpr int32_t playback_ring_slots = 1'048'576;
    // Voice plays once more than this many samples are queued.
    static constexpr std::size_t voice_start_samples = 2000;
    // At most four seconds of voice wait; beyond that the oldest go, so a
    // stalled output cannot grow the queue without limit.
    static constexpr std::size_t voice_queue_limit = 4 * sample_rate;

    ~operator_audioif() override;

    // Device names, one entry per device index ("NI" / "NO" for a device
    // without channels in that direction).
    virtual std::list<std::string> get_input_devices() = 0;
    virtual std::list<std::string> get_output_devices() = 0;
    // Stops and closes the stream; 0.
    virtual int close_device() = 0;
    // Opens and starts the stream on the stored device names; 0 when it
    // runs or nothing was done, -1 on failure.
    virtual int open_device() = 0;
    // Why the last open_device failed, in one line for the operator (the
    // device missing, or the audio system's own words); empty after an
    // open that did not fail.
    std::string open_problem();

    // Gains and mute apply to samples queued (microphone: read) afterwards.
    // Each returns 0.
    //
    // These four, write_channel_audio and read_mic_samples are virtual so
    // that the user-interface proxy's tests can stand a recording double in
    // for the device (the operations that log keep their plain signature).
    virtual int set_channel_level(float level);
    virtual int set_beep_level(float level);
    virtual int set_mic_level(float level);
    virtual int set_channel_mute(bool mute);
    // The gain and mute channel audio is queued with now.
    float channel_gain() const { return channel_level.load(); }
    bool channel_muted() const { return channel_mute.load(); }

    // Store the device name for the next open_device; the rate is not used
    // (always 8000). An open stream is not reopened. Return 0.
    int set_output_device(const std::string& name, int rate);
    int set_input_device(const std::string& name, int rate);

    // Plays a 16-bit little-endian PCM WAV file (a path or a Qt resource
    // such as ":/touch_tone_500hz.wav") once, cutting off the sound still
    // playing. Files above playback_ring_slots bytes are refused.
    void play(const QString& fileName);

    virtual void write_channel_audio(const float* samples, std::size_t count);
    void write_voice_audio(const float* samples, std::size_t count);

    // Blocks until *count microphone samples have been captured and copies
    // them, scaled by the microphone gain. *count becomes 0xFFFFFFFF (-1)
    // when the object is stopping.
    virtual void read_mic_samples(float* samples, uint32_t* count);

    // Replaces the queued WAV samples with these, scaled by the beep gain;
    // waits (10 ms at a time) while the playback ring is full.
    void write_play_samples(const float* samples, int count);

    // 16-bit signed little-endian PCM; rate and channels are not checked.
    bool is_format_supported(const QAudioFormat& format);
    // "8000 Hz 16 bit signed LE mono"; empty for a default format, the
    // codec's name for one that is not PCM.
    QString format_to_string(const QAudioFormat& format);

    // The stream callback's two calls, once per frame: the mixed output
    // sample (true when any source delivered one) and a captured sample.
    bool next_output_sample(float* out);
    void push_mic_sample(float sample);

    // Shutdown: clears `running`, closes the stream and wakes a blocked
    // microphone reader, which returns -1. The application shell calls it
    // before deleting the object.
    void stop();

    bool is_output_open() const { return output_open.load(); }

protected:
    // A ring of samples. Overwriting writers drop the oldest sample when
    // full (at most size - 1 held).
    struct sample_ring {
        explicit sample_ring(int32_t capacity) : samples(capacity, 0.0f), size(capacity) {}
        bool empty() const { return write == read; }
        bool full() const { return (write + 1) % size == read; }
        void put(float sample) {
            samples[write] = sample;
            write = (write + 1) % size;
        }
        void put_overwrite(float sample) {
            put(sample);
            if (write == read) read = (read + 1) % size;
        }
        bool take(float& sample) {
            if (empty()) return false;
            sample = samples[read];
            read = (read + 1) % size;
            return true;
        }
        // Discards what is queued.
        void clear();

        std::vector<float> samples;
        int32_t write = 0;
        int32_t read = 0;
        const int32_t size;
    };

    operator_audioif();

    // The concrete class's constructor calls start_control last, its
    // destructor stop_control first.
    void start_control();
    void stop_control();

    // Empties the channel ring (open_device does it before starting).
    void empty_channel_ring();

    // The control thread body.
    void control();

    std::atomic<bool> running{true};
    std::atomic<bool> output_open{false};
    std::atomic<bool> closed_by_request{false};
    std::mutex device_mutex;
    std::string input_device;
    std::string output_device;
    // Under device_mutex: open_problem's text.
    std::string last_open_problem;

    sample_ring channel_ring{channel_ring_slots};
    std::deque<float> voice_queue;
    std::mutex output_mutex;
    bool voice_starved = true;
    std::thread control_thread;

    std::mutex mic_mutex;
    sample_ring playback_ring{playback_ring_slots};
    sample_ring mic_ring{mic_ring_slots};
    std::condition_variable mic_cond;
    bool mic_data = false;

    std::atomic<float> channel_level{0.75f};
    std::atomic<float> beep_level{0.5f};
    std::atomic<float> mic_level{0.75f};
    std::atomic<bool> channel_mute{false};

private:
    // Wakes every microphone reader; they return -1 once `running` is
    // clear.
    void wake_mic_readers();
};
