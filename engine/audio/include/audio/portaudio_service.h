#pragma once
// portaudio_service: re-initialises PortAudio on request, so that devices
// plugged in or removed since start-up become visible, and reopens both
// audio paths afterwards.
//
// Its thread looks at audio_service_ctrl_req every 500 ms. AUDIO_IF_RESCAN
// (the settings pages' "Re-scan Devices") is answered OK on
// audio_service_ctrl_rep once the restart has run, whatever its outcome;
// any other kind is answered ERR. The restart never touches a stream
// itself: it asks the operator audio's control thread (ui_audio_ctrl_req)
// and then the sound card's (audio_ctrl_req) to close, terminates and
// initialises PortAudio under portaudio_stream_lock, and asks both to open
// again in the same order. Each of those exchanges waits up to 3000 ms
// (engine clock); a failed close leaves PortAudio alone.
//
// The application shell initialises PortAudio, then calls start(); at the
// very end of its shutdown, after PortAudio has been terminated, stop().
// Every message is an AudioControlMsg of which only the type is used.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class portaudio_service {
public:
    static constexpr int poll_ms = 500;
    static constexpr unsigned exchange_timeout_ms = 3000;
    static constexpr int reinit_pause_ms = 100;

    portaudio_service() = default;
    ~portaudio_service();

    portaudio_service(const portaudio_service&) = delete;
    portaudio_service& operator=(const portaudio_service&) = delete;

    // Sets the running flag and starts the service thread.
    void start();
    // Clears the running flag and joins the thread: a pass in progress (a
    // restart) is finished first, an exchange in progress gives up without
    // reading its answer.
    void stop();

    // The thread body.
    void run();
    // Closes both paths, re-initialises PortAudio, opens both paths.
    void restart();
    // The operator stream first, then the sound card; 0 when both answered
    // OK, -1 at the first that did not (the second is then not asked).
    int close_fe_be();
    int open_fe_be();
    // One exchange with the sound card's or the operator audio's control
    // thread; `reply` is left unchanged when no answer comes.
    void audio_ctrl(const std::string& request, std::string& reply);
    void ui_audio_ctrl(const std::string& request, std::string& reply);

    bool is_running() const { return running.load(); }

private:
    std::thread thread;
    std::atomic<bool> running{false};
    // Lets stop() cut the 500 ms pause short.
    std::mutex pause_mutex_;
    std::condition_variable pause_cond_;
};
