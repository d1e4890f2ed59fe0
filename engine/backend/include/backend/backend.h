#pragma once
// backend: the engine host.
//
// The program's start-up builds exactly one, with its option map; the
// constructor builds the whole engine in a fixed order and returns when it
// runs:
//
//   the GPS receiver (closed); the debug log stream
//   "db_path" checked ("Empty DB path given": the process ends, code -1)
//   debug.log opened in the working directory (else the database directory)
//   database(db_path), its default settings, the two log-level flags; one
//   STORE_DAMAGED event (StoreNoticeMsg) on evt_be_pub per store file the
//   database found damaged and set aside, waiting there for the window
//   sound card (load_config, open_device), modem(sound card, 0),
//   link controller(options), radio controller
//   host threads: control, heartbeat, raw data, constellation, microphone, GPS
//   the GPS receiver opened when enabled
//
// The control thread is the single funnel between the user interface and the
// engine: it takes each BackendMsg request from ctl_be_req, hands the inner
// message to its owner's request mailbox (request_routing.h), waits for the
// reply and posts it, under the request's type, on ctl_be_rep. After each
// pass over ctl_be_req it publishes the components' events on evt_be_pub
// (link-controller events, radio events, decodes, sound-card events, then log
// lines, which it also writes to debug.log) and follows setting changes.
// The heartbeat, raw-data, constellation and GPS threads publish there too;
// the microphone thread passes the operator's voice to the encoder.
//
// stop() (once, on the thread that built the host, after the user interface
// has closed its control connection) stops the components and joins the
// host's threads; the destructor then deletes the components. The host owns
// every part it builds.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "backend/debug_log.h"
#include "backend/engine_parts.h"
#include "backend/request_routing.h"

class database;
class voice_pacer;

class backend {
public:
    using option_map = engine_factory::option_map;

    // Builds the engine from the program's parts.
    explicit backend(option_map& options);
    // Builds the engine from the parts that `factory` makes.
    backend(option_map& options, engine_factory& factory);
    // Runs stop() first if the caller has not.
    ~backend();

    backend(const backend&) = delete;
    backend& operator=(const backend&) = delete;

    void stop();

    // Called, on the constructing thread, with the log lines that say why
    // the engine cannot start (a database that cannot be initialised), just
    // before the process ends with -1: the program shows them in a window.
    // The lines go to standard error either way. Null: nothing more.
    using start_failure_handler = std::function<void(const std::string& lines)>;
    static void set_start_failure_handler(start_failure_handler handler);

private:
    void common_init(option_map& options, engine_factory& factory);
    [[noreturn]] static void exit_with_pending_log();

    // ---- request routing (control thread) ----
    void run_ctl();
    void dispatch(const std::string& request, std::string& reply);
    void forward(request_route route, const std::string& request, std::string& reply);
    void addressdb_ctrl(const std::string& request, std::string& reply);
    void alenetdb_ctrl(const std::string& request, std::string& reply);
    void channeldb_ctrl(const std::string& request, std::string& reply);
    void lqadb_ctrl(const std::string& request, std::string& reply);
    void networkdb_ctrl(const std::string& request, std::string& reply);
    void settingsdb_ctrl(const std::string& request, std::string& reply);
    void audio_ctrl(const std::string& request, std::string& reply);
    void encoder_ctrl(const std::string& request, std::string& reply);
    void decoder_ctrl(const std::string& request, std::string& reply);
    void cat_ctrl(const std::string& request, std::string& reply);
    void lc_ctrl(const std::string& request, std::string& reply);
    void selcall_txmsg_ctrl(const std::string& request, std::string& reply);
    void audio_service_ctrl(const std::string& request, std::string& reply);
    void tx_abort(const std::string& request, std::string& reply);

    // ---- event pump and publication ----
    void event_msg(int type, const std::string& payload);
    // The mailboxes of the event pump in the order it empties them, each
    // with its handler; the control thread is woken by each of them.
    struct event_source {
        mailbox::mailbox* box;
        void (backend::*handle)(const std::string&);
    };
    static std::span<const event_source> event_sources();
    void poll_events();
    void selcall_rx_events(const std::string& entry);
    void rc_events(const std::string& entry);
    void decoder_events(const std::string& entry);
    void sink_events(const std::string& entry);
    void log_events(const std::string& line);
    void settingsdb_events(const std::string& entry);

    // ---- stream relays and heartbeat ----
    void run_heartbeat();
    void raw_data_loop();
    void constellation_data_loop();
    void mic_audio_loop();
    // True when the loop ended after handling entries, false right after a wake.
    bool relay_loop(mailbox::mailbox& box, void (backend::*handle)(const std::string&));
    void raw_data_entry(const std::string& entry);
    void constellation_entry(const std::string& entry);
    // The operator's voice goes on the air paced as one transmission
    // (voice_pacer); voice for a remote site goes there as it comes.
    void mic_audio_entry(const std::string& entry, voice_pacer& pacer);
    // Sleeps `ms` on the engine clock; false when stop cut it short.
    bool pause_unless_stopped(unsigned ms);

    // ---- GPS and settings ----
    // One setting through the settings store: 0 and the value, or -1.
    int get_setting(const std::string& name, std::string& value);
    // Opens the receiver from its settings when it is enabled: 0 when opened,
    // disabled or without a device; -1 after the failure's log line.
    int open_gps();
    int close_gps();
    // Hands a fix to the link controller: 0 when it answered OK.
    int set_gps_location(double latitude, double longitude, double altitude,
                         std::string gps_time);
    void gps_loop();

    std::thread gps_thread_;
    std::unique_ptr<gps_part> gps_;
    std::atomic<bool> running_{true};
    std::thread raw_data_thread_;
    std::thread constellation_thread_;
    std::thread ctl_thread_;
    std::thread heartbeat_thread_;
    std::thread mic_thread_;
    std::optional<debug_log> debug_log_;
    std::unique_ptr<database> database_;
    std::unique_ptr<link_controller_part> link_controller_;
    std::unique_ptr<radio_controller_part> radio_controller_;
    std::mutex publish_lock_;
    std::unique_ptr<sound_card_part> sound_card_;
    std::unique_ptr<modem_part> modem_;

    bool stopped_ = false;
    // Host threads inside a request exchange (stop waits for them to leave).
    std::atomic<int> exchanges_{0};
    // Opens and closes of the receiver under way (the GPS thread reads on
    // until none is left).
    std::atomic<int> gps_commands_{0};
    // Cuts the heartbeat's sleep short on stop.
    std::mutex stop_lock_;
    std::condition_variable stop_signal_;
};
