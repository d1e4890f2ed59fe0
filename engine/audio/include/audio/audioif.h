#pragma once
// audioif: the engine's interface to the sound card wired to the transceiver.
//
// It implements dataif for the modem with a transmit ring that the sound
// card drains and a receive queue that the sound card fills, and it runs
// three service threads:
//   - control   answers AudioControlMsg requests on audio_ctrl_req (device
//               lists, levels, open, close, abort of a transmission);
//   - monitor   every 10 ms while a transmission is queued or playing:
//               TX_ACTIVE when transmit samples are first queued,
//               TX_COMPLETE once the transmission has played out; both go
//               to sink_event_modem, sink_event_stub, sink_event_sc. With
//               nothing to transmit it sleeps until samples are written;
//   - cat_events follows the radio events on cat_events_ai: the frequency
//               of every CHANNEL event tags the samples captured after it,
//               and a PTT_ERROR cuts the transmission short.
//
// The device operations (open, close, list) belong to the subclass that
// drives real hardware (portaudio_audioif) or stands in for it
// (sdr_audioif). The subclass's stream moves samples with
// exchange_samples, once per buffer.
//
// Levels are plain multipliers: the transmit level is applied when samples
// are written, the receive level when they are read. The stored settings
// are percentages.
//
// Owner: the engine host builds one, calls load_config and open_device, and
// at shutdown calls stop before deleting it. A subclass's destructor calls
// stop() while `running` is still set, so that no service thread calls into
// a half-destroyed object.
//
// Lock order: portaudio_stream_lock, device_mutex; state_mutex before
// sink_mutex, never the other way round.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/dataif.h"

class AudioControlMsg;

// One transmit sample, already multiplied by the transmit level.
struct sink_entry {
    float sample = 0.0f;
    bool eom = false;  // last sample of a message
};

// One received sample as captured, with the radio frequency (Hz) it was
// captured on.
struct source_entry {
    double tag = 0.0;
    float sample = 0.0f;
};

class audioif : public dataif {
public:
    static constexpr int32_t ring_slots = 1'048'576;
    static constexpr std::size_t source_capacity = 1'048'576;

    explicit audioif(bool passive);
    ~audioif() override;

    audioif(const audioif&) = delete;
    audioif& operator=(const audioif&) = delete;

    // dataif
    int read(float* samples, double* tags, int* count, bool* muted) override;
    int write(const float* samples, std::size_t count, bool eom) override;
    int write_continuing(const float* samples, std::size_t count, bool eom) override;
    void number_transmission(uint64_t number) override;
    void mark_data_transmission(uint64_t number) override;
    void start_request() override;
    void abort_request() override;
    bool get_sink_sample(float* sample, bool* eom) override;
    int put_source_samples(const float* samples, double tag, unsigned count) override;
    void set_underrun() override;

    // Device operations of the subclass. open_device returns 0 when the
    // device runs (or nothing is configured yet), -1 on failure.
    virtual void close_device() = 0;
    virtual int open_device() = 0;

    // Stops the service threads and closes the device. A blocked read
    // returns -1. Called once by the owner before deleting the object.
    virtual void stop();

    // Reads audioOutputDevice, audioOutputLevel, audioInputDevice and
    // audioInputLevel from the settings store. Always 0.
    virtual int load_config();

    // Device names, one entry per device index (placeholders included).
    virtual std::list<std::string> get_input_devices() = 0;
    virtual std::list<std::string> get_output_devices() = 0;

    // One setting from the settings store: 0 and the value, or -1 with the
    // value unchanged.
    int get_setting(const std::string& key, std::string& value);

    // Queues captured samples tagged with the current radio frequency.
    // Never blocks beyond the queue's short lock.
    void put_input_samples(const float* input, unsigned count);

    // Posts an event on sink_event_modem, sink_event_stub and sink_event_sc.
    void post_sink_event(AudioControlMsg& msg);

protected:
    // One buffer of the sound-card stream: output[i] from the transmit ring
    // (0 once it runs dry, reporting the end of the transmission once), and
    // the input buffer onto the receive queue. Called on the stream's
    // thread; takes only short locks.
    void exchange_samples(const float* input, float* output, unsigned long frames);

    // Thread bodies.
    void control();
    void monitor();
    void cat_events();

    // Pauses a polling loop for `ms` of real time; returns early, false,
    // once `running` is clear.
    bool pause_while_running(int ms);
    // A service loop with nothing to watch sleeps until another thread
    // calls wake_service_loops (or stop): it takes services_woken() before
    // it looks at the state and hands that to sleep_until_woken, so a wake in
    // between is not lost. False once `running` is clear.
    uint64_t services_woken();
    bool sleep_until_woken(uint64_t seen);
    void wake_service_loops();
    // Discards every queued transmit sample.
    void empty_ring();
    // Wakes everything that waits in this object and joins the service
    // threads that still run. Safe to call more than once.
    void stop_services();

    std::atomic<bool> device_open{false};
    std::atomic<bool> closed_by_request{false};
    std::mutex device_mutex;
    std::string input_device;
    std::string output_device;

    std::vector<sink_entry> sink_ring;
    int32_t sink_write = 0;
    int32_t sink_read = 0;
    const int32_t sink_size = ring_slots;
    // Set, under sink_mutex, when the end of what was written is reported
    // (TX_COMPLETE follows); cleared by the next sample written.
    bool transmission_ended = true;
    // The writer's number of the transmission in the ring, and the one its
    // next write takes (0: none given); under sink_mutex.
    uint64_t transmission_number = 0;
    uint64_t next_transmission_number = 0;
    // The last transmission the writer marked as 110A data; under
    // sink_mutex.
    uint64_t data_transmission_number = 0;
    std::mutex sink_mutex;

    std::deque<source_entry> source_queue;
    std::atomic<bool> running{true};
    std::atomic<bool> tx_active{false};
    const bool passive;
    std::mutex state_mutex;
    std::mutex source_mutex;
    std::atomic<bool> underrun_reported{true};
    bool tx_complete_pending = false;
    // The number the pending TX_COMPLETE carries: that of the transmission
    // which ended last (ends closer together than one monitor pass are
    // reported once). Under state_mutex.
    uint64_t ended_transmission = 0;
    // The pending TX_COMPLETE reports a transmission the closed card
    // refused. Under state_mutex.
    bool ended_refused = false;
    // The pending TX_COMPLETE reports a transmission an abort cut short.
    // Under state_mutex.
    bool ended_aborted = false;
    std::atomic<bool> tx_abort{false};
    std::condition_variable source_cond;
    bool source_ready = false;
    std::atomic<float> source_level{0.75f};
    std::atomic<float> sink_level{0.75f};
    std::atomic<float> effective_source_level{0.75f};
    std::thread control_thread;
    std::thread monitor_thread;
    std::thread cat_events_thread;
    std::atomic<double> frequency_tag{0.0};

private:
    // Appends samples to the receive queue with one tag; returns how many
    // were dropped because the queue was full.
    unsigned queue_source(const float* samples, double tag, unsigned count);
    // SINK_TX_ABORT and a PTT error: the running write gives up, the ring
    // is emptied, further writes are refused until start_request and the
    // monitor reports TX_COMPLETE. A request already cut short is not
    // reported again.
    void abort_transmission();
    // The device is not open: nothing queued can play. Empties the ring,
    // has TX_COMPLETE reported as refused and returns -1.
    int refuse_write();
    // write and write_continuing; `continuing` refuses to start a new
    // transmission once the last one was reported played out.
    int queue_samples(const float* samples, std::size_t count, bool eom, bool continuing);
    // Has the monitor report TX_COMPLETE for the transmission numbered
    // `number`, `refused` when the closed card refused it.
    void report_played_out(uint64_t number, bool refused = false);
    void post_tx_event(int type, uint64_t transmission = 0, bool refused = false,
                       bool aborted = false);
    // Read one setting each for load_config; the lines carry its signature.
    std::string load_device_name(const std::string& signature, const char* key,
                                 int missing_line);
    float load_level(const std::string& signature, const char* key, int missing_line,
                     const char* level_text, int debug_line, int invalid_line);

    // Lets stop interrupt the periodic waits of the service threads.
    std::mutex pause_mutex_;
    std::condition_variable pause_cond_;
    uint64_t service_wakes_ = 0;  // under pause_mutex_
};
